// The providers' pages: their reading rules, their times, the titles, and the mapping of an event
// with its participants.
#include <gtest/gtest.h>

#include "4_product/kalender/hendelser.hpp"
#include "base/time_text.hpp"

namespace kvisl::kalender {
namespace {

constexpr std::int64_t k0930 = 1'772'703'000'000;  // 2026-03-05T09:30:00Z

TEST(CalendarPages, TimesOfBothProvidersAndTheWindowBounds) {
  struct GraphCase {
    std::string date_time, zone;
    std::optional<std::int64_t> ms;
  };
  // Only these four zone names count as UTC, in this spelling: "utc" and an empty zone are
  // refused. The time must have the T and no Z, and the date must exist, so 30 February fails.
  // Fractions are cut to milliseconds: .5 adds 500 and .123456789123 adds 123.
  const GraphCase graph[] = {
      {"2026-03-05T09:30:00.0000000", "UTC", k0930},
      {"2026-03-05T09:30:00", "Etc/UTC", k0930},
      {"2026-03-05T09:30:00.5", "tzone://Microsoft/Utc", k0930 + 500},
      {"2026-03-05T09:30:00.123456789123", "Coordinated Universal Time", k0930 + 123},
      {"2026-03-05T09:30:00", "W. Europe Standard Time", std::nullopt},
      {"2026-03-05T09:30:00", "utc", std::nullopt},
      {"2026-03-05T09:30:00", "", std::nullopt},
      {"2026-03-05T09:30:00Z", "UTC", std::nullopt},
      {"2026-03-05 09:30:00", "UTC", std::nullopt},
      {"2026-02-30T09:30:00", "UTC", std::nullopt},
  };
  for (const auto& c : graph) {
    SCOPED_TRACE(c.date_time + " " + c.zone);
    EXPECT_EQ(graph_time_ms({c.date_time, c.zone}), c.ms);
  }
  // Google's times carry their own offset: 10:30 at +01:00 is 09:30 UTC. The same text without an
  // offset, further down, has no fixed moment and gives nothing.
  GoogleTid plus_one{"2026-03-05T10:30:00+01:00"};
  EXPECT_EQ(google_time_ms(&plus_one), k0930);
  // An all-day event has a start without a time of day, which reads the same as no start at all.
  GoogleTid all_day{std::nullopt};
  EXPECT_EQ(google_time_ms(&all_day), std::nullopt);
  EXPECT_EQ(google_time_ms(nullptr), std::nullopt);
  GoogleTid broken{"2026-03-05T10:30:00"};
  EXPECT_EQ(google_time_ms(&broken), std::nullopt);

  // Milliseconds are cut downwards: 999 ms past the second still shows that second, and -1 ms
  // falls in the last second of 1969. A time past the last representable one is written as the
  // epoch.
  EXPECT_EQ(format_utc_time(k0930 + 999), "2026-03-05T09:30:00Z");
  EXPECT_EQ(format_utc_time(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_time(base::kLastRepresentableMs + 1), "1970-01-01T00:00:00Z");
}

TEST(CalendarPages, TitlesAreCollapsedAndCut) {
  EXPECT_EQ(clean_title(std::nullopt), "");
  // Each run of white space, the no-break space included, becomes one space, and the ends are
  // trimmed.
  EXPECT_EQ(clean_title(std::string(" \t Weekly\n\n sync \u00a0 call\r\n")), "Weekly sync call");
  EXPECT_EQ(clean_title(std::string(200, 'a')), std::string(120, 'a'));
  // The cut to 120 characters comes after the trimming, so a space that lands on place 120 stays
  // at the end.
  EXPECT_EQ(clean_title(std::string(119, 'a') + " b"), std::string(119, 'a') + " ");
  EXPECT_EQ(clean_title(std::string(119, 'a') + "øbc"), std::string(119, 'a') + "ø");  // characters, not bytes
  // A title on one line, as a typed one: no direction override, no NUL.
  EXPECT_EQ(clean_title(std::string("Styre \u202Em\u00f8te Q1")), "Styre m\u00f8te Q1");
  // The length 11 is needed because a string built from the bare literal would stop at the NUL.
  // The NUL becomes a space, so the two words stay apart.
  EXPECT_EQ(clean_title(std::string("Styre\0m\u00f8te", 11)), "Styre m\u00f8te");
}

TEST(CalendarPages, APageFollowsTheReadingRules) {
  // A missing list reads as an empty page, but a list given as null fails. A single bad event,
  // with a doubled key, a null flag or a numeric subject, fails the whole page.
  EXPECT_TRUE(read_graph_page("{}")->value.empty());
  EXPECT_FALSE(read_graph_page(R"({"value":null})"));
  EXPECT_FALSE(read_graph_page(R"({"value":[]} x)"));
  EXPECT_TRUE(read_graph_page(" {\"value\":[]} \n"));
  EXPECT_FALSE(read_graph_page(R"({"value":[{"id":"a","id":"b"}]})"));
  EXPECT_FALSE(read_graph_page(R"({"value":[{"isAllDay":null}]})"));
  EXPECT_FALSE(read_graph_page(R"({"value":[{"subject":3}]})"));
  // The keys that may be null are subject and the next link, and both then read as absent. Unknown
  // keys such as status and @odata.context are skipped.
  auto page = read_graph_page(
      R"({"value":[{"id":"a","subject":null,"attendees":[{"type":"required","status":{"response":"none"}}]}],"@odata.nextLink":null,"@odata.context":"x"})");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->value.size(), 1u);
  EXPECT_FALSE(page->value[0].subject);
  EXPECT_FALSE(page->next_link);
  EXPECT_EQ(page->value[0].attendees.size(), 1u);
  auto google = read_google_page(R"({"items":[{"id":"g","start":{"date":"2026-03-05"}}],"nextPageToken":null})");
  ASSERT_TRUE(google);
  EXPECT_FALSE(google->nextPageToken);
  // The start is there but holds only a date, so it has no time in milliseconds.
  EXPECT_FALSE(google_time_ms(&*google->items[0].start));
}

TEST(CalendarPages, EventsSortByStartThenEndAndKeepTheirOrderOtherwise) {
  // d starts first, at 5. The others start at 10: a and b end at 20, before c at 30. As a and b
  // tie on both times, they must stay in the order they came.
  std::vector<Hendelse> events{{"c", "", 10, 30, {}, 0}, {"a", "", 10, 20, {}, 0}, {"b", "", 10, 20, {}, 0},
                               {"d", "", 5, 50, {}, 0}};
  sort_events(events);
  std::string order;
  for (const auto& e : events) order += e.id;
  EXPECT_EQ(order, "dabc");
}

// Takes the name first, while GraphAdresse holds the address first.
GraphDeltaker person(std::string name, std::string address, std::string type = "required") {
  return GraphDeltaker{std::move(type), GraphAdresse{std::move(address), std::move(name)}};
}

// Builds a meeting from 09:30 to 10:00 UTC that is kept as it stands, so a test needs to change
// only the part it is about.
GraphEvent graph_at(std::vector<GraphDeltaker> attendees, std::optional<GraphDeltaker> organizer = std::nullopt) {
  GraphEvent e;
  e.id = "e";
  e.subject = "Møte";
  e.start = GraphTid{"2026-03-05T09:30:00", "UTC"};
  e.end = GraphTid{"2026-03-05T10:00:00", "UTC"};
  e.attendees = std::move(attendees);
  e.organizer = std::move(organizer);
  return e;
}

TEST(CalendarPages, ParticipantsLeaveOutTheUserRoomsAndRepeats) {
  const std::optional<std::string> me = "me@example.no";
  // The user is recognised despite capitals and a trailing space, the resource is left out, and
  // repeats are found by address without regard to case. The organizer is taken before the
  // attendees, so the name shown is "Ada" and not "Ada Lovelace". Bo has no name and appears as
  // his address in lower case.
  auto meeting = map_graph_event(graph_at({person("Me", "ME@example.no "), person("Ada  Lovelace", "ada@example.no"),
                                           person("", "Bo@Example.no"), person("Room 1", "room@example.no", "resource"),
                                           person("Ada again", "ADA@example.no")},
                                          person("Ada", "ada@example.no")),
                                 me);
  ASSERT_TRUE(meeting);
  EXPECT_EQ(meeting->deltakere, (std::vector<std::string>{"Ada", "bo@example.no"}));
  // The count includes the user, who is not in the list: two others and the user make 3. With no
  // others it is 0, not 1, as the next meeting shows.
  EXPECT_EQ(meeting->antall_deltakere, 3u);
  EXPECT_EQ(meeting->tittel, "Møte");

  auto own = map_graph_event(graph_at({}), me);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->deltakere.empty());
  EXPECT_EQ(own->antall_deltakere, 0u);

  // Without the user's address the user is listed like anyone else.
  auto unknown = map_graph_event(graph_at({person("Me", "me@example.no"), person("Ada", "ada@example.no")}), std::nullopt);
  EXPECT_EQ(unknown->deltakere.size(), 2u);
  // Nobody can be recognised as the user here, so no extra one is added: two listed, two counted.
  EXPECT_EQ(unknown->antall_deltakere, 2u);

  std::vector<GraphDeltaker> many;
  for (int i = 0; i < 60; ++i) many.push_back(person("P" + std::to_string(i), "p" + std::to_string(i) + "@example.no"));
  auto crowd = map_graph_event(graph_at(many), me);
  EXPECT_EQ(crowd->deltakere.size(), 50u);
  // The list stops at 50 of the 60, and the count follows the cut list: 50 and the user make 51.
  EXPECT_EQ(crowd->antall_deltakere, 51u);

  GoogleEvent g;
  g.id = "g";
  g.start = GoogleTid{"2026-03-05T10:30:00+01:00"};
  g.end = GoogleTid{"2026-03-05T11:00:00+01:00"};
  // Google marks the user's own entry with a flag, the first of the two booleans, so the user is
  // left out even though no address is passed. The second boolean marks a room.
  g.attendees = {{"me@example.no", "Me", true, false, "accepted"}};
  auto alone = map_google_event(g, std::nullopt);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->deltakere.empty());
  EXPECT_EQ(alone->antall_deltakere, 0u);
  g.attendees.push_back({"ada@example.no", "", false, false, ""});
  g.attendees.push_back({"room@example.no", "Room", false, true, ""});
  auto two = map_google_event(g, std::nullopt);
  EXPECT_EQ(two->deltakere, std::vector<std::string>{"ada@example.no"});
  // Ada and the user make 2; the room is neither listed nor counted.
  EXPECT_EQ(two->antall_deltakere, 2u);
}

TEST(CalendarPages, AttendeeNamesKeepTheOneLineRuleOfBothProviders) {
  // What a name may carry that no typed name keeps: a direction override, a NUL, a line break.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ada \u202ELovelace", "Ada Lovelace"},
      {std::string("Bo\0Berg", 7), "Bo Berg"},
      {"Eli\r\nNord\u2066", "Eli Nord"},
      {"\u202E\u2069", ""},  // nothing left of it: its address stands in
  };
  // Both providers must give the same name for the same raw text, so each case goes through both
  // mappings.
  for (const auto& [raw, shown] : cases) {
    const std::string expected = shown.empty() ? "ada@example.no" : shown;
    auto graph = map_graph_event(graph_at({person(raw, "ada@example.no")}), std::nullopt);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->deltakere, std::vector<std::string>{expected}) << raw;
    GoogleEvent g;
    g.id = "g";
    g.start = GoogleTid{"2026-03-05T10:30:00+01:00"};
    g.end = GoogleTid{"2026-03-05T11:00:00+01:00"};
    g.attendees = {{"ada@example.no", raw, false, false, ""}};
    auto google = map_google_event(g, std::nullopt);
    ASSERT_TRUE(google);
    EXPECT_EQ(google->deltakere, std::vector<std::string>{expected}) << raw;
  }
}

TEST(CalendarPages, EventsThatAreNotKept) {
  auto graph = graph_at({});
  // The unchanged event is kept, so each refusal below comes from the one thing changed in its
  // copy.
  EXPECT_TRUE(map_graph_event(graph, std::nullopt));
  auto declined = graph;
  declined.responseStatus = GraphSvar{"declined"};
  auto cancelled = graph;
  cancelled.isCancelled = true;
  auto all_day = graph;
  all_day.isAllDay = true;
  auto local = graph;
  local.start->timeZone = "W. Europe Standard Time";
  for (const auto& e : {declined, cancelled, all_day, local}) EXPECT_FALSE(map_graph_event(e, std::nullopt));
  auto backwards = graph;
  backwards.end = GraphTid{"2026-03-05T09:00:00", "UTC"};
  // An event that ends before it starts is not dropped: its end is moved up to its start, 09:30,
  // and it lasts no time.
  EXPECT_EQ(map_graph_event(backwards, std::nullopt)->slutt, k0930);

  GoogleEvent g;
  g.start = GoogleTid{"2026-03-05T09:30:00Z"};
  g.end = GoogleTid{"2026-03-05T10:00:00Z"};
  EXPECT_TRUE(map_google_event(g, std::nullopt));
  auto g_cancelled = g;
  g_cancelled.status = "cancelled";
  auto away = g;
  away.eventType = "outOfOffice";
  auto working = g;
  working.eventType = "workingLocation";
  auto g_declined = g;
  // The user's own declined answer drops the event; in Graph the same answer lies in
  // responseStatus on the event itself.
  g_declined.attendees = {{"me@example.no", "", true, false, "declined"}};
  auto g_all_day = g;
  // A start without a time of day is how an all-day event looks here, as Google events have no
  // flag for it in this test.
  g_all_day.start = GoogleTid{std::nullopt};
  for (const auto& e : {g_cancelled, away, working, g_declined, g_all_day}) EXPECT_FALSE(map_google_event(e, std::nullopt));
}

}  // namespace
}  // namespace kvisl::kalender
