// The reads against the providers' fake, one fetch with its renewals and generation checks, and
// the refresh task's timing on a manual clock.
#include <gtest/gtest.h>

#include "gate.hpp"
#include "kalender_fixture.hpp"
#include "4_product/kalender/commands.hpp"
#include "4_product/kalender/fetch.hpp"
#include "4_product/kalender/hendelser.hpp"
#include "base/time_text.hpp"

namespace kalender_test {
namespace {

using kal::FetchOutcome;
using kal::RequestError;

// The Graph form of an instant (UTC, no zone).
std::string graph_time(std::int64_t ms) {
  // pop_back drops the trailing Z. The zone is left out of the text because the read asks for UTC
  // in its Prefer header.
  std::string t = base::format_rfc3339_utc_ms(ms);
  t.pop_back();
  return t;
}

std::string graph_at(std::string_view id, std::int64_t start, std::int64_t end) {
  return fakes::graph_event(id, std::string("Event ") + std::string(id), graph_time(start), graph_time(end));
}

std::vector<std::string> ids(const std::vector<kal::Hendelse>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

TEST_F(Calendar, AGraphReadKeepsTheWindowSortsAndDropsRepeatedIds) {
  auto& state = make_state();
  // From the start at 09:00 on 5 March the window reaches back 12 hours to 21:00 on 4 March and
  // ahead 7 days to 09:00 on 12 March, as the expected query below spells out.
  const std::int64_t s = kStartMs - kal::kWindowBeforeMs, e = kStartMs + kal::kWindowAfterMs;
  cal_.accept_token("s3cr-a");
  // The events sit on the window's edges: one ending exactly at s is dropped, one ending a
  // millisecond later is kept, and one starting exactly at e is dropped. The id "late" occurs
  // twice, with the later start listed first.
  cal_.set_graph_events({graph_at("ends-at-start", s - 3'600'000, s), graph_at("ends-after", s - 3'600'000, s + 1),
                         graph_at("late", kStartMs + 7'200'000, kStartMs + 9'000'000),
                         graph_at("starts-at-end", e, e + 1000), graph_at("early", kStartMs, kStartMs + 1800'000),
                         graph_at("late", kStartMs + 3'600'000, kStartMs + 5'400'000)},
                        2);
  auto read = run(rt_, kal::read_events(state.config().endpoints, kal::Leverandor::Microsoft, "s3cr-a", s, e,
                                        std::string("me@example.no")));
  ASSERT_TRUE(read) << read.error().debug_text();
  EXPECT_EQ(ids(*read), (std::vector<std::string>{"ends-after", "early", "late"}));
  // Sorting comes before the removal of repeated ids, so the copy starting one hour in wins over
  // the one at two hours, although the provider sent that one earlier.
  EXPECT_EQ(read->at(2).start, kStartMs + 3'600'000) << "the first after sorting of each id";
  // Six events at two per page take three requests.
  ASSERT_EQ(cal_.count("/v1.0/me/calendarView"), 3u);
  const auto first = cal_.requests().at(0);
  EXPECT_EQ(first.query,
            "startDateTime=2026-03-04T21%3A00%3A00Z&endDateTime=2026-03-12T09%3A00%3A00Z&%24select=id%2Csubject%2Cstart"
            "%2Cend%2CisAllDay%2CisCancelled%2CresponseStatus%2Cattendees%2Corganizer&%24orderby=start%2FdateTime&%24top=100");
  EXPECT_EQ(first.header("authorization"), "Bearer s3cr-a");
  // The header asks Graph for times in UTC, which is what lets the reader take times without a
  // zone as UTC.
  EXPECT_EQ(first.header("prefer"), "outlook.timezone=\"UTC\"");
  EXPECT_EQ(first.header("accept"), "application/json");
}

TEST_F(Calendar, PagingStopsAtFivePagesAndAtAForeignNextLink) {
  auto& state = make_state();
  cal_.accept_token("s3cr-a");
  std::vector<std::string> many;
  for (int i = 0; i < 8; ++i) many.push_back(graph_at("g" + std::to_string(i), kStartMs + i, kStartMs + 1000));
  // One event per page makes eight pages, of which five are read; the remaining three events are
  // left out without an error.
  cal_.set_graph_events(many, 1);
  const auto read = [&](kal::Leverandor l) {
    return run(rt_, kal::read_events(state.config().endpoints, l, "s3cr-a", kStartMs - 1000, kStartMs + 100'000,
                                     std::nullopt));
  };
  EXPECT_EQ(read(kal::Leverandor::Microsoft)->size(), 5u);
  EXPECT_EQ(cal_.count("/v1.0/me/calendarView"), 5u);

  // The first address differs in scheme and the second in host name, both with the fake's own
  // port. Following such a link would send the bearer token to another origin.
  for (const std::string& origin : {std::string("https://127.0.0.1:") + std::to_string(cal_.http().port()),
                                   std::string("http://localhost:") + std::to_string(cal_.http().port())}) {
    cal_.set_graph_next_link_origin(origin);
    const auto before = cal_.count("/v1.0/me/calendarView");
    // A foreign link ends the paging but does not fail the read: the event from the first page is
    // kept.
    EXPECT_EQ(read(kal::Leverandor::Microsoft)->size(), 1u);
    EXPECT_EQ(cal_.count("/v1.0/me/calendarView"), before + 1);
  }

  std::vector<std::string> google;
  for (int i = 0; i < 7; ++i)
    google.push_back(fakes::google_event("n" + std::to_string(i), "G", base::format_rfc3339_utc_ms(kStartMs + i),
                                         base::format_rfc3339_utc_ms(kStartMs + 1000)));
  // Seven events at three per page give pages of 3, 3 and 1.
  cal_.set_google_events(google, 3);
  EXPECT_EQ(read(kal::Leverandor::Google)->size(), 7u);
  std::vector<std::string> queries;
  for (const auto& r : cal_.requests())
    if (r.target == "/calendar/v3/calendars/primary/events") queries.push_back(r.query);
  ASSERT_EQ(queries.size(), 3u) << "a page without a token is the last";
  // A follow-up request repeats the first query unchanged and appends the page token.
  EXPECT_EQ(queries[1], queries[0] + "&pageToken=page-1");

  // With one event per page the limit of five pages shows for Google too.
  cal_.set_google_events(google, 1);
  EXPECT_EQ(read(kal::Leverandor::Google)->size(), 5u);

  cal_.fail_reads({503});
  EXPECT_EQ(read(kal::Leverandor::Google).error(), RequestError::unavailable(503));
  // An event that cannot be read as expected makes the whole read fail instead of being skipped.
  // The link origin is put back to the fake's own, since the loop above left it foreign.
  cal_.set_graph_events({R"({"id":"x","isAllDay":null})"});
  cal_.set_graph_next_link_origin(cal_.origin());
  EXPECT_EQ(read(kal::Leverandor::Microsoft).error(), RequestError::bad_response());
}

class Fetch : public Calendar {
 protected:
  // The connection is placed in memory without an access token, so the first fetch has to ask for
  // one before it can read.
  kal::KalenderTilstand& connected(kal::Leverandor l = kal::Leverandor::Microsoft) {
    auto& state = make_state();
    connect_in_memory(l);
    return state;
  }
  FetchOutcome fetch() { return run(rt_, kal::fetch_calendar(*state_, links())); }
  // Returns a copy taken under the state's lock, so a test can look through it while the calendar
  // works on.
  std::vector<kal::Hendelse> events() { return state_->lock()->hendelser; }
};

TEST_F(Fetch, AReadRenewsTheTokenStoresTheEventsAndAnnouncesOnlyChanges) {
  auto& state = connected();
  // This one scripted reply serves both renewals in the test.
  cal_.script_tokens({fakes::CalendarTokenReply::tokens({.access_token = "s3cr-a1", .refresh_token = "s3cr-rotated"})});
  cal_.set_graph_events({graph_at("e1", kStartMs + 60'000, kStartMs + 120'000)});
  EXPECT_EQ(fetch(), FetchOutcome::Read);
  EXPECT_EQ(ids(events()), std::vector<std::string>{"e1"});
  EXPECT_EQ(state.lock()->hentet, kStartMs);
  EXPECT_EQ(emitted().size(), 1u) << "the first read always announces";
  EXPECT_EQ(state.lock()->lagret->refresh_token, "s3cr-rotated");
  // The rotated refresh token has to replace the old one in the credential store as well as in
  // memory, or a later start would load a token the provider has already replaced.
  EXPECT_NE(system_.peek(kTarget)->blob.find("s3cr-rotated"), std::string::npos);

  // The same events again: only hentet moves; the token is reused while it has 120 s left.
  clock_.advance(900s);
  EXPECT_EQ(fetch(), FetchOutcome::Read);
  EXPECT_EQ(state.lock()->hentet, kStartMs + 900'000);
  // The time of the read has moved but the events have not changed, so nothing new is announced.
  EXPECT_EQ(emitted().size(), 1u);
  EXPECT_EQ(cal_.token_forms().size(), 1u);

  // The clock has then moved 900 + 2580 = 3480 s since the token was issued. Of 3600 s exactly 120
  // s remain, so this tests the limit itself.
  clock_.advance(3600s - 900s - 120s);
  EXPECT_EQ(fetch(), FetchOutcome::Read);
  EXPECT_EQ(cal_.token_forms().size(), 2u) << "120 s or less left: renewed";
}

TEST_F(Fetch, ARefused401IsRetriedOnceWithARenewedToken) {
  auto& state = connected();
  cal_.script_tokens({fakes::CalendarTokenReply::tokens({.access_token = "s3cr-a1"}),
                      fakes::CalendarTokenReply::tokens({.access_token = "s3cr-a2"})});
  cal_.set_graph_events({graph_at("e1", kStartMs, kStartMs + 60'000)});
  cal_.fail_reads({401});
  EXPECT_EQ(fetch(), FetchOutcome::Read);
  // The first token came before the read and the second after the 401; the repeated read then
  // succeeded.
  EXPECT_EQ(cal_.token_forms().size(), 2u);
  EXPECT_EQ(state.lock()->access_token, "s3cr-a2");

  cal_.fail_reads({401, 401});
  // Without an access token this fetch begins with a renewal. Both its first read and the one
  // retry are refused, and there is no third try.
  state.lock()->access_token.reset();
  EXPECT_EQ(fetch(), FetchOutcome::Failed);
  EXPECT_TRUE(log_->contains("kalender: read failed (Rejected { status: 401, code: Some(\"scripted\") })"));
  EXPECT_EQ(state.lock()->failures, 1u);
  EXPECT_EQ(ids(events()), std::vector<std::string>{"e1"}) << "the last success stays";
}

TEST_F(Fetch, TheProviderEndsTheConnectionOnlyWithItsCodesOn400And401) {
  struct Case {
    int status;
    std::string code;
    FetchOutcome outcome;
  };
  // Ending a connection takes both a known code and a status of 400 or 401. The same invalid_grant
  // with 403 or 503 counts as a passing failure that keeps the connection.
  const Case cases[] = {{400, "invalid_grant", FetchOutcome::Ended},      {401, "invalid_client", FetchOutcome::Ended},
                        {400, "unauthorized_client", FetchOutcome::Ended}, {403, "invalid_grant", FetchOutcome::Failed},
                        {400, "invalid_request", FetchOutcome::Failed},    {503, "invalid_grant", FetchOutcome::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    store_record(R"({"v":1,"leverandor":"google","refresh_token":"s3cr-r","epost":null})");
    auto& state = make_state();
    ensure_connection_loaded(state);
    // An old event and an old read time are planted so that the checks can tell whether the fetch
    // cleared them or left them alone.
    state.lock()->hendelser.push_back({"old", "", kStartMs, kStartMs + 1, {}, 0});
    state.lock()->hentet = 1;
    emitted_.clear();
    cal_.script_tokens({fakes::CalendarTokenReply::error(c.status, c.code)});
    EXPECT_EQ(fetch(), c.outcome);
    const auto status = kal::build_kalender_status(state);
    if (c.outcome == FetchOutcome::Ended) {
      EXPECT_FALSE(status.tilkoblet);
      EXPECT_TRUE(status.utlopt);
      EXPECT_EQ(status.hentet, std::nullopt);
      EXPECT_TRUE(kal::coming_events(state, 10, kStartMs).empty());
      EXPECT_FALSE(system_.peek(kTarget));
      EXPECT_EQ(emitted().size(), 1u);
      EXPECT_TRUE(log_->contains("kalender: the provider ended the connection"));
      // Once ended, the connection is gone, so a further fetch has nothing to do.
      EXPECT_EQ(fetch(), FetchOutcome::Nothing);
    } else {
      EXPECT_TRUE(status.tilkoblet);
      EXPECT_EQ(state.lock()->failures, 1u);
      EXPECT_EQ(events().size(), 1u);
      EXPECT_TRUE(emitted().empty());
    }
    // The log is emptied for the next round, or a message about an ended connection from this one
    // would satisfy its check.
    log_->clear();
    (void)system_.remove(kTarget);
  }
}

TEST_F(Fetch, ADisconnectDuringAReadStoresNothing) {
  auto& state = connected();
  cal_.set_graph_events({graph_at("e1", kStartMs, kStartMs + 60'000)});
  auto hold = std::make_shared<fakes::Gate>();
  cal_.hold_reads(hold);
  auto running = rt_.spawn(kal::fetch_calendar(state, links()));
  // Returns once the read has reached the fake and is being held there, so the disconnect falls
  // between the request and its answer.
  hold->wait_reached();
  auto gone = run(rt_, kal::disconnect_calendar(state, links()));
  ASSERT_TRUE(gone);
  // Removes the disconnect's own announcement, so that anything seen later must come from the late
  // read.
  emitted_.clear();
  hold->open();
  // The outcome is still Read because the provider answered properly, but the result belongs to a
  // connection that no longer exists and is dropped.
  EXPECT_EQ(std::move(running).wait().value(), FetchOutcome::Read);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(state.lock()->hentet, std::nullopt);
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(fetch(), FetchOutcome::Nothing);
}

TEST_F(Fetch, NothingWithoutAConnectionOrAClientId) {
  make_state();
  EXPECT_EQ(fetch(), FetchOutcome::Nothing);
  // There is a Microsoft connection here, but just Google has a client id; that does not help, and
  // no request goes out.
  auto& state = make_state(false, true);
  connect_in_memory(kal::Leverandor::Microsoft);
  EXPECT_EQ(fetch(), FetchOutcome::Nothing);
  EXPECT_TRUE(cal_.requests().empty());
  (void)state;
}

TEST(CalendarFetch, TheFailureDelays) {
  // The delay starts at 60 s and doubles with each failure: the fifth gives 960 s, and the sixth
  // would give 1920 s but is capped at 1800 s. Zero is treated like one, and the largest count
  // checks that the doubling does not overflow.
  const std::pair<std::uint32_t, std::int64_t> table[] = {{0, 60},  {1, 60},   {2, 120},  {3, 240},
                                                         {4, 480}, {5, 960},  {6, 1800}, {7, 1800}, {~0u, 1800}};
  for (const auto& [n, seconds] : table) EXPECT_EQ(kal::failure_delay(n), std::chrono::seconds(seconds)) << n;
}

// The refresh task on the manual clock: each step moves 30 s on and waits until the task sleeps
// again; a fetch shows as new requests at the fake.
class RefreshTask : public Calendar {
 protected:
  std::int64_t step() {
    clock_.advance(30s);
    elapsed_ += 30;
    // Waiting until the task sleeps again means that its work for this step, a whole fetch
    // included, is finished before the clock moves on.
    rt_.wait_for_sleeps(1);
    return elapsed_;
  }
  // Seconds from now until the next fetch begins.
  std::int64_t until_next_fetch() {
    // The count is taken before the clock moves, and the answer is exact to 30 s, so expected
    // delays have to be multiples of 30. The limit of 4000 s is more than twice the longest delay
    // and keeps a task that never fetches from looping forever.
    const auto before = cal_.requests().size();
    const std::int64_t from = elapsed_;
    while (cal_.requests().size() == before) {
      step();
      if (elapsed_ - from > 4000) ADD_FAILURE() << "no fetch";
      if (elapsed_ - from > 4000) break;
    }
    return elapsed_ - from;
  }
  std::int64_t elapsed_ = 0;
};

TEST_F(RefreshTask, FetchesAfter15SThenBacksOffAndReturnsTo900S) {
  store_record(R"({"v":1,"leverandor":"microsoft","refresh_token":"s3cr-r","epost":null})");
  auto& state = make_state();
  cal_.script_tokens({fakes::CalendarTokenReply::error(503, "busy")});
  // The event lies a day ahead, well beyond the roughly two hours the test moves through, so it
  // does not begin during the run.
  cal_.set_graph_events({graph_at("e1", kStartMs + 86'400'000, kStartMs + 86'460'000)});
  (void)rt_.spawn(kal::calendar_refresh_task(state, links()));
  rt_.wait_for_sleeps(1);
  EXPECT_EQ(emitted().size(), 1u) << "a stored connection is announced at start";
  // The clock is moved directly here, so elapsed_ leaves out these 15 s; that does no harm, as
  // until_next_fetch() works with differences.
  clock_.advance(15s);
  rt_.wait_for_sleeps(1);
  ASSERT_EQ(cal_.token_forms().size(), 1u) << "the first fetch 15 s after the start";
  for (std::int64_t expected : {60, 120, 240, 480, 960, 1800, 1800}) {
    // The list holds 1800 twice. At the first one six token requests have been made and the
    // failures go on; at the second there are seven, so the good reply is scripted and that fetch
    // succeeds.
    if (expected == 1800 && cal_.token_forms().size() == 7) {
      cal_.script_tokens({fakes::CalendarTokenReply::tokens({.access_token = "s3cr-ok"})});
    }
    EXPECT_EQ(until_next_fetch(), expected);
  }
  EXPECT_EQ(state.lock()->failures, 0u);
  EXPECT_EQ(state.lock()->hendelser.size(), 1u);
  // A success sets the failure count back to zero, and the task returns to its regular interval.
  EXPECT_EQ(until_next_fetch(), 900);

  // A wake-up reads at once.
  std::size_t before = cal_.count("/v1.0/me/calendarView");
  kal::wake_calendar_reader(state);
  // The clock has not moved, so the extra read can come from the wake-up alone.
  rt_.wait_for_sleeps(1);
  EXPECT_EQ(cal_.count("/v1.0/me/calendarView"), before + 1);

  // Wake-ups during a read: exactly one more read right after it.
  auto hold = std::make_shared<fakes::Gate>();
  cal_.hold_reads(hold);
  kal::wake_calendar_reader(state);
  hold->wait_reached();
  for (int i = 0; i < 3; ++i) kal::wake_calendar_reader(state);
  hold->open();
  rt_.wait_for_sleeps(1);
  // Counted from before the first wake-up: one read for that, one held at the gate, and one for
  // the three wake-ups together.
  EXPECT_EQ(cal_.count("/v1.0/me/calendarView"), before + 3);
  EXPECT_EQ(until_next_fetch(), 900);
}

TEST_F(RefreshTask, WithoutAConnectionNothingIsAnnouncedOrAsked) {
  auto& state = make_state();
  (void)rt_.spawn(kal::calendar_refresh_task(state, links()));
  rt_.wait_for_sleeps(1);
  // 40 steps of 30 s make 1200 s, past both the 15 s start delay and a full 900 s interval.
  for (int i = 0; i < 40; ++i) step();
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(cal_.requests().empty());
}

}  // namespace
}  // namespace kalender_test
