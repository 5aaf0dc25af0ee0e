/*
 * Feeds JSON text to the row readers and compares the resulting records. Folder rows are written
 * out case by case, while minutes rows start from one sound sample in which a case replaces single
 * members. So each expectation shows what one odd value does: the row is dropped, or the field
 * falls back, is capped or ends up empty.
 */
#include "4_product/mcp/team/records/team_rows.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

namespace kvisl::mcp {
namespace {

using base::json::Value;

// 36 characters with both cases of a and f, so the checks cover the ends of both letter ranges.
constexpr std::string_view kUuid = "0b9f3c1e-1111-2222-3333-44445555aAfF";

Value rows_json(std::string_view text) { return base::json::parse(text).value(); }

TEST(TeamRows, TeamFolderIds) {
  const std::string id = "team:" + std::string(kUuid);
  EXPECT_EQ(team_folder_uuid(id), kUuid);
  // Hyphen positions are not checked, so hyphens alone make an id.
  EXPECT_EQ(team_folder_uuid("team:" + std::string(36, '-')), std::string(36, '-'));
  // The first two are 42 and 40 bytes long, one off on either side. "mappe" has five letters like
  // "team:", so that text has the right length and falls on its prefix alone; the one ending in g
  // has the right length and falls on its last letter.
  for (const std::string& bad : std::vector<std::string>{id + "0", id.substr(0, 40), "Team:" + std::string(kUuid), "mappe" + std::string(kUuid),
                                "team:0b9f3c1e-1111-2222-3333-44445555aAfg", "team:0b9f3c1e-1111-2222-3333-4444555\xc3\xa6"})
    EXPECT_EQ(team_folder_uuid(bad), std::nullopt) << bad;
}

TEST(TeamRows, FolderRows) {
  struct Case {
    const char* what;
    std::string row;
    std::optional<TeamMappe> folder;
  };
  const std::string id = "team:" + std::string(kUuid);
  // `rest` begins with its own comma, so an empty one would still leave valid JSON. The doubled
  // braces are fmt's escape for single ones.
  const auto row = [](std::string_view rest) { return fmt::format(R"({{"id":"{}","navn":"Salg"{}}})", kUuid, rest); };
  // A bad id or an empty name drops the folder; a bad role or count leaves the field unset, 0 or
  // capped, and the folder stays.
  const std::vector<Case> cases = {
      {"spaces around id and name", fmt::format(R"({{"id":"  {}\t","navn":"  Salg øst ","rolle":"skriv","antall":3}})", kUuid),
       TeamMappe{id, "Salg øst", "skriv", 3}},
      {"36 hyphens", R"({"id":"------------------------------------","navn":"x"})",
       TeamMappe{"team:------------------------------------", "x", std::nullopt, 0}},
      {"35 characters", R"({"id":"0b9f3c1e-1111-2222-3333-44445555aAf","navn":"x"})", std::nullopt},
      {"37 characters", R"({"id":"0b9f3c1e-1111-2222-3333-44445555aAfF0","navn":"x"})", std::nullopt},
      {"a letter after f", R"({"id":"0b9f3c1e-1111-2222-3333-44445555aAfg","navn":"x"})", std::nullopt},
      {"a non-ASCII character", R"({"id":"0b9f3c1e-1111-2222-3333-4444555æ","navn":"x"})", std::nullopt},
      {"an id that is a number", R"({"id":5,"navn":"x"})", std::nullopt},
      {"a name of spaces", fmt::format(R"({{"id":"{}","navn":"   "}})", kUuid), std::nullopt},
      {"a name that is a number", fmt::format(R"({{"id":"{}","navn":5}})", kUuid), std::nullopt},
      {"not an object", "[1]", std::nullopt},
      {"role Skriv", row(R"(,"rolle":"Skriv")"), TeamMappe{id, "Salg", std::nullopt, 0}},
      {"role with a space", row(R"(,"rolle":" les")"), TeamMappe{id, "Salg", std::nullopt, 0}},
      {"another role", row(R"(,"rolle":"admin")"), TeamMappe{id, "Salg", std::nullopt, 0}},
      {"role les", row(R"(,"rolle":"les")"), TeamMappe{id, "Salg", "les", 0}},
      {"antall above the range", row(R"(,"antall":5000000000)"), TeamMappe{id, "Salg", std::nullopt, 4294967295u}},
      {"antall negative", row(R"(,"antall":-2)"), TeamMappe{id, "Salg", std::nullopt, 0}},
      {"antall a fraction", row(R"(,"antall":2.5)"), TeamMappe{id, "Salg", std::nullopt, 0}},
      {"antall a string", row(R"(,"antall":"2")"), TeamMappe{id, "Salg", std::nullopt, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(team_folder_from_row(rows_json(c.row)), c.folder) << c.what;
}

// A minutes row with everything sound; `extra` members replace the sample's.
std::string minutes_row(std::string_view extra = {}) {
  // Many texts carry outer spaces, so the plain sample already tests trimming. The title and the
  // summary each differ between row and note, which shows the source that was taken.
  auto row = rows_json(fmt::format(
      R"({{"egen":false,"mappe_id":" {} ","forfatter_id":" u2 ","mote_id":" 20250601-101500 ",
          "startet":"2025-06-01T10:15:00.250Z","tittel":" Budsjett ","sammendrag":"Radens","forfatter":" Kari ",
          "varighet_min":45,"deltakere":["Kari"],
          "notat":{{"title":"Notatets","summary":" Kort ","decisions":[{{"text":"Kjøpe"}}],
                   "tasks":[{{"text":"Ringe","owner":"Ola","due":"fredag"}}],"main_points":[]}}}})",
      kUuid));
  if (!extra.empty()) {
    const Value changes = rows_json(extra);
    // Replacement works on whole top-level members: a changed `notat` loses the sample's title,
    // summary and lists unless the case gives them again.
    for (const auto& m : changes.as_object()) row.set(m.key, m.value);
  }
  return base::json::to_string(row);
}

TEST(TeamRows, MinutesRows) {
  // Goes through text and back, so the reader sees a parsed row as it would from an answer.
  auto read = [](std::string_view extra) { return team_minutes_from_row(rows_json(minutes_row(extra))); };
  const auto whole = read({});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->id, "team:u2:20250601-101500");
  EXPECT_EQ(whole->mappe, "team:" + std::string(kUuid));
  EXPECT_EQ(whole->forfatter, "Kari");
  // The row's title wins over the note's "Notatets".
  EXPECT_EQ(whole->tittel, "Budsjett");
  // 2025-06-01T10:15:00 UTC is 1748772900 s after 1970; the .250 adds 250 ms.
  EXPECT_EQ(whole->startet, 1748772900250);
  EXPECT_EQ(whole->varighet_min, 45u);
  EXPECT_EQ(whole->deltakere, std::vector<std::string>{"Kari"});
  // Here the note wins over the row's "Radens", the reverse of the title.
  EXPECT_EQ(whole->sammendrag, "Kort");
  EXPECT_EQ(whole->beslutninger, (std::vector<TeamPunkt>{{"Kjøpe", "", ""}}));
  EXPECT_EQ(whole->oppgaver, (std::vector<TeamPunkt>{{"Ringe", "Ola", "fredag"}}));
  EXPECT_TRUE(whole->hovedpunkter.empty());

  // The meeting ids fail by length at 9 and 41 characters, or by an underscore or non-ASCII
  // letters. The starts fail as a bare date, a number, a text with a leading space and a time
  // without a zone.
  for (const char* dropped : {R"({"egen":true})", R"({"mappe_id":"x"})", R"({"forfatter_id":"   "})",
                              R"({"forfatter_id":7})", R"({"mote_id":"123456789"})",
                              R"({"mote_id":"12345678901234567890123456789012345678901"})",
                              R"({"mote_id":"2025_06_01_1015"})", R"({"mote_id":"2025-06-01-æøå"})",
                              R"({"startet":"2025-06-01"})", R"({"startet":1748772900})",
                              R"({"startet":" 2025-06-01T10:15:00Z"})", R"({"startet":"2025-06-01T10:15:00"})"})
    EXPECT_EQ(read(dropped), std::nullopt) << dropped;
  // `egen` drops a row just when it is the boolean true. The two meeting ids have the shortest and
  // longest accepted lengths, 10 and 40.
  for (const char* kept : {R"({"egen":"true"})", R"({"egen":null})", R"({"mote_id":"abcdefghij"})",
                           R"({"mote_id":"1234567890123456789012345678901234567890"})"})
    EXPECT_TRUE(read(kept)) << kept;
  // `minutes_row` can replace a member but not remove one, so the missing key is made here.
  auto no_egen = rows_json(minutes_row());
  no_egen.erase("egen");
  EXPECT_TRUE(team_minutes_from_row(no_egen));

  // A space may stand for the T, and the offset is subtracted: 10:15 at +01:00 is 09:15 UTC,
  // 3600000 ms before the sample's time without its fraction.
  EXPECT_EQ(read(R"({"startet":"2025-06-01 10:15:00+01:00"})")->startet, 1748769300000);
  // Lower-case t and z are accepted, and .9999 is cut to 999 ms, not rounded up to the next
  // second.
  EXPECT_EQ(read(R"({"startet":"2025-06-01t10:15:00.9999z"})")->startet, 1748772900999);
  EXPECT_EQ(read(R"({"tittel":""})")->tittel, "Notatets");
  EXPECT_EQ(read(R"({"tittel":"","notat":{"title":"  Notatets  "}})")->tittel, "Notatets");
  // With no title in either place the row is still kept, its title empty.
  EXPECT_EQ(read(R"({"tittel":null,"notat":null})")->tittel, "");
  EXPECT_EQ(read(R"({"notat":{"summary":""}})")->sammendrag, "Radens");
  // A note that is a string has no members, and a numeric summary in the row is no text, so both
  // sources fail.
  EXPECT_EQ(read(R"({"notat":"tekst","sammendrag":7})")->sammendrag, "");
  EXPECT_EQ(read(R"({"varighet_min":250000})")->varighet_min, 100000u);
  // 45.0 is not a JSON integer to the parser and reads as 0, though its value is whole.
  EXPECT_EQ(read(R"({"varighet_min":45.0})")->varighet_min, 0u);
  EXPECT_EQ(read(R"({"varighet_min":-1})")->varighet_min, 0u);
  EXPECT_EQ(read(R"({"forfatter":null})")->forfatter, "");
  // Blank and non-text names are left out while the rest keep their order.
  EXPECT_EQ(read(R"({"deltakere":["Kari","   ",5," Ola "]})")->deltakere, (std::vector<std::string>{"Kari", "Ola"}));
  EXPECT_TRUE(read(R"({"deltakere":"Kari"})")->deltakere.empty());
}

TEST(TeamRows, Points) {
  // A point stands or falls with its text: an owner alone, a bare string and a numeric text are
  // dropped, while a wrong owner or due date just becomes empty.
  EXPECT_EQ(team_points_from_value(rows_json(R"([{"owner":"Ola"},"bare",{"text":" Kjøpe ","due":" fredag "},
                                             {"text":5},{"text":"Ringe","owner":3,"due":null}])")),
            (std::vector<TeamPunkt>{{"Kjøpe", "", "fredag"}, {"Ringe", "", ""}}));
  // An object is not taken as a list of one.
  EXPECT_TRUE(team_points_from_value(rows_json(R"({"text":"x"})")).empty());
  EXPECT_TRUE(team_points_from_value(Value()).empty());
}

}  // namespace
}  // namespace kvisl::mcp
