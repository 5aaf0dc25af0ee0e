// The session state on a manual clock against the fake back end: loading after a restart, when
// a token is due, single-flight renewal, refused and stale renewals, sign-in and sign-out.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "konto_fixture.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using fakes::token_json;
using konto_test::run;
using konto_test::refused;
using konto_test::token_reply;

// Each test drives state_ while the fake back end and the simulated store record what it does. The
// helpers read those two sides, so a check on memory can be set against what was sent and what was
// saved.
class Session : public konto_test::AccountTest {
 protected:
  // Reads through an entry of its own and not through state_, so the result shows what was written
  // and not what memory holds. An empty optional means that no record is stored.
  std::optional<StoredSession> stored() {
    auto entry = account_credential_store(&system_);
    return load_stored_session(*entry).value();
  }
  // Leaves the state as a new process finds it: the refresh token comes from the store, and there
  // is no access token yet.
  void restart_with(std::string refresh) {
    store(std::move(refresh));
    state_->ensure_session_loaded(clock_.wall());
  }
  // Without an argument this asks for a usable token, and one that is kept and not due is returned
  // without a request. With an argument the caller reports that token as refused, which can force
  // a renewal before the due time.
  std::optional<std::string> fresh(std::optional<std::string> stale = std::nullopt) {
    return run(rt_, fresh_access_token(*state_, hooks(), std::move(stale)));
  }
  // Tests compare this count around a call, because a token served from memory and a renewed one
  // can look the same to the caller.
  std::size_t renewals() const { return backend_.count("/auth/v1/token", "refresh_token"); }
  // Gives the whole JSON body of renewal i, counted from 0. at() throws if fewer than i + 1
  // renewals were sent, so a missing request fails the test.
  std::string sent_refresh_token(std::size_t i) const {
    std::vector<fakes::RecordedRequest> sent;
    for (auto& r : backend_.requests())
      if (r.query == "grant_type=refresh_token") sent.push_back(r);
    return sent.at(i).body;
  }
};

TEST_F(Session, AfterARestartTheAccountHasNoTokenAndTheFirstCallRenewsAtOnce) {
  // The manual clock stands still during the load, so the planned time can be compared exactly.
  const auto loaded_at = clock_.wall();
  restart_with("s3cr-refresh-1");
  auto account = state_->current_account();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->user_id, "user-1");
  EXPECT_FALSE(account->access_token);
  // The planned renewal lies 10 s ahead, but a caller need not wait for it: with no access token
  // the session already counts as due.
  EXPECT_EQ(state_->session()->next_refresh_at, loaded_at + 10s);
  EXPECT_TRUE(state_->access_token_due(clock_.wall()));
  // Loaded once per process: a later store change is not read by another load.
  store("s3cr-refresh-other", "user-2");
  // The record now in the store belongs to user-2, so a second load that took effect would show in
  // the user id.
  state_->ensure_session_loaded(clock_.wall());
  EXPECT_EQ(state_->current_account()->user_id, "user-1");
  // The renewal looks at the store again before it sends, so the first account's record has to be
  // back in place.
  store("s3cr-refresh-1");

  // One answer is scripted for two calls. The second must get its token from memory.
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2")});
  EXPECT_EQ(fresh(), "s3cr-A");
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(sent_refresh_token(0), R"({"refresh_token":"s3cr-refresh-1"})");
  EXPECT_EQ(fresh(), "s3cr-A");
  EXPECT_EQ(renewals(), 1u);
  // The answer rotated the refresh token. If the new one were not saved, the next start would load
  // one that is already used.
  EXPECT_EQ(stored()->refresh_token, "s3cr-refresh-2");
  EXPECT_EQ(state_->last_refresh_outcome(), RefreshOutcome::Refreshed);
  EXPECT_EQ(requeued_, std::vector<std::string>{"konto"});
}

TEST_F(Session, ATokenIsDueThirtySecondsBeforeItExpires) {
  restart_with("s3cr-refresh-1");
  // The clock does not move during the renewal, so t0 is also the moment the token's lifetime
  // starts.
  const auto t0 = clock_.wall();
  // A lifetime of 100 s ends at t0 + 100 s. Less the 30 s margin, the token is due from t0 + 70 s,
  // that second included.
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2", 100)});
  ASSERT_EQ(fresh(), "s3cr-A");
  EXPECT_FALSE(state_->access_token_due(t0 + 69s));  // expires in 31 s
  EXPECT_TRUE(state_->access_token_due(t0 + 70s));   // expires in 30 s
  // Moves to the exact boundary, so the renewal itself is tested there and not just the predicate.
  clock_.advance(70s);
  backend_.script_token("refresh_token", {token_reply("s3cr-B", "s3cr-refresh-3", 100)});
  EXPECT_EQ(fresh(), "s3cr-B");
  EXPECT_EQ(renewals(), 2u);
}

TEST_F(Session, TwoCallersWhileDueShareOneRequestAndOneToken) {
  restart_with("s3cr-refresh-1");
  // The gate holds back the head of the answer, which keeps the first renewal in flight for as
  // long as the test needs.
  auto hold = std::make_shared<fakes::Gate>();
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2").with_head_held(hold)});
  auto first = rt_.spawn(fresh_access_token(*state_, hooks(), std::nullopt));
  // The first caller must have its request out before the second starts, or it would be open which
  // of them renews.
  hold->wait_reached();
  auto second = rt_.spawn(fresh_access_token(*state_, hooks(), std::nullopt));
  while (state_->refresh_lock().waiting() < 1) std::this_thread::yield();
  // Opened once the second caller waits for the refresh lock. Opened earlier, that caller could
  // arrive after the renewal and simply read the kept token, and the sharing would go untested.
  hold->open();
  EXPECT_EQ(std::move(first).wait().value(), "s3cr-A");
  EXPECT_EQ(std::move(second).wait().value(), "s3cr-A");
  // The second caller has to look at the session again after it gets the lock. If it relied on
  // what it saw before waiting, it would send a second request with a used token.
  EXPECT_EQ(renewals(), 1u);
}

// Several callers can be refused with the same token. Comparing it with the current one lets the
// first of them renew and the others take the result.
TEST_F(Session, AStaleTokenForcesARenewalOnlyWhileItIsTheCurrentOne) {
  restart_with("s3cr-refresh-1");
  // Three answers serve four calls. A request too many would take an answer early and shift the
  // tokens that the later checks expect.
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2"), token_reply("s3cr-B", "s3cr-refresh-3"),
                                          token_reply("s3cr-C", "s3cr-refresh-4")});
  ASSERT_EQ(fresh(), "s3cr-A");
  EXPECT_EQ(fresh("s3cr-A"), "s3cr-B");  // refused and current: renewed though not due
  EXPECT_EQ(renewals(), 2u);
  EXPECT_EQ(fresh("s3cr-A"), "s3cr-B");  // already replaced: no request
  EXPECT_EQ(renewals(), 2u);
  EXPECT_EQ(fresh("s3cr-B"), "s3cr-C");
  EXPECT_EQ(renewals(), 3u);
}

TEST_F(Session, ATokenAlreadyUsedIsTakenFromTheStoreWhenAnotherProcessRotatedIt) {
  restart_with("s3cr-refresh-1");
  auto hold = std::make_shared<fakes::Gate>();
  // The refusal is for the held request. The second answer waits for the next call to fresh().
  backend_.script_token("refresh_token", {refused(400, "refresh_token_already_used").with_head_held(hold),
                                          token_reply("s3cr-A", "s3cr-refresh-3")});
  base::log::ScopedCapture capture;
  auto h = rt_.spawn(fresh_access_token(*state_, hooks(), std::nullopt));
  hold->wait_reached();
  // The store must change after the request has left. Changed before, the renewal would have
  // picked up the newer token itself and the refusal would not fit the case.
  store("s3cr-refresh-2");  // the other process renewed meanwhile
  hold->open();
  // The newer token is taken into the session but not tried within the same call, so this caller
  // gets nothing.
  EXPECT_EQ(std::move(h).wait().value(), std::nullopt);
  EXPECT_EQ(state_->last_refresh_outcome(), RefreshOutcome::Failed);
  EXPECT_EQ(state_->session()->stored.refresh_token, "s3cr-refresh-2");
  // Although a newer token was found, the attempt counts as a failure and moves the planned
  // renewal back.
  EXPECT_EQ(state_->session()->failures, 1u);
  EXPECT_TRUE(capture.contains("konto: refresh token rotated elsewhere; trying the Keychain's"));
  // The clock has not moved since the failure, so the back-off delays the planned renewal but does
  // not hold up a caller that asks for a token.
  EXPECT_EQ(fresh(), "s3cr-A");
  EXPECT_EQ(sent_refresh_token(1), R"({"refresh_token":"s3cr-refresh-2"})");
  EXPECT_TRUE(announced().empty());
}

// The store still holds the token that was just refused. No other process can have rotated it, so
// the refusal is final here.
TEST_F(Session, ATokenAlreadyUsedWithNothingNewerEndsTheSession) {
  restart_with("s3cr-refresh-1");
  backend_.script_token("refresh_token", {refused(400, "refresh_token_already_used")});
  const auto before = state_->generation();
  base::log::ScopedCapture capture;
  EXPECT_EQ(fresh(), std::nullopt);
  EXPECT_EQ(state_->last_refresh_outcome(), RefreshOutcome::Ended);
  EXPECT_FALSE(state_->current_account());
  EXPECT_FALSE(stored());
  // The step in generation makes the answer to any renewal begun before it stale.
  EXPECT_EQ(state_->generation(), before + 1);
  EXPECT_EQ(announced(), std::vector<AuthStatus>{AuthStatus{}});
  EXPECT_TRUE(capture.contains("konto: the server ended the session; signed out"));
}

TEST_F(Session, OtherRefusalsFailAndKeepTheSession) {
  struct Case {
    BackendReply reply;
    std::string debug;
  };
  // The code of the first case ends a session when it comes with status 400, as the test above
  // shows. With status 500 the answer reads as Unavailable, the code is not considered and the
  // session stays.
  std::vector<Case> cases = {
      {refused(500, "refresh_token_already_used"), "konto: refresh failed (Unavailable { status: 500 }); trying again later"},
      {refused(422, "session_not_found"),
       "konto: refresh failed (Rejected { status: 422, code: Some(\"session_not_found\") }); trying again later"},
      {refused(400, "Invalid_Grant"),
       "konto: refresh failed (Rejected { status: 400, code: Some(\"Invalid_Grant\") }); trying again later"},
  };
  // The session is loaded once for all cases, so their failures add up: 1, 2, 3.
  restart_with("s3cr-refresh-1");
  std::uint32_t failures = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.debug);
    backend_.script_token("refresh_token", {c.reply});
    base::log::ScopedCapture capture;
    EXPECT_EQ(fresh(), std::nullopt);
    EXPECT_EQ(state_->last_refresh_outcome(), RefreshOutcome::Failed);
    ASSERT_TRUE(state_->session());
    EXPECT_EQ(state_->session()->failures, ++failures);
    // The refresh token must stay in the store, since the later try needs it.
    EXPECT_EQ(stored()->refresh_token, "s3cr-refresh-1");
    EXPECT_TRUE(capture.contains(c.debug));
  }
}

TEST_F(Session, ASignOutWhileTheAnswerIsHeldMakesTheRenewalStale) {
  restart_with("s3cr-refresh-1");
  auto hold = std::make_shared<fakes::Gate>();
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2").with_head_held(hold)});
  auto h = rt_.spawn(fresh_access_token(*state_, hooks(), std::nullopt));
  hold->wait_reached();
  // No access token comes back because the held renewal has not delivered one, so there is none to
  // log out at the server.
  const ForgetOutcome forgot = state_->forget_session(clock_.wall());
  EXPECT_FALSE(forgot.error);
  EXPECT_FALSE(forgot.access_token);
  // Drops the calls made by the load and the sign-out, so the loop at the end sees what the late
  // answer caused.
  system_.clear_calls();
  hold->open();
  EXPECT_EQ(std::move(h).wait().value(), std::nullopt);
  EXPECT_EQ(state_->last_refresh_outcome(), RefreshOutcome::Stale);
  EXPECT_FALSE(state_->current_account());
  EXPECT_FALSE(stored());
  // Checking that the store is empty would miss a write that was deleted again. A write at this
  // point could bring the signed-out session back at the next start.
  for (const auto& call : system_.calls()) EXPECT_NE(call.op, platform::SimulatedCredentialStore::Op::Write);
}

TEST_F(Session, ACallerThatLeavesDoesNotCutTheRenewal) {
  restart_with("s3cr-refresh-1");
  auto hold = std::make_shared<fakes::Gate>();
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2").with_head_held(hold)});
  auto h = rt_.spawn(fresh_access_token(*state_, hooks(), std::nullopt));
  hold->wait_reached();
  // Ends the caller's task while the request is in flight. The renewal must not belong to that
  // task.
  h.abort();
  EXPECT_FALSE(std::move(h).wait());
  hold->open();
  // The renewal's own task saves the rotated token and keeps its outcome.
  while (state_->last_refresh_outcome() != RefreshOutcome::Refreshed) std::this_thread::yield();
  // By now the server has replaced the first refresh token. If the answer were lost with the
  // caller, the store would keep a used token and the next renewal could end the session.
  EXPECT_EQ(stored()->refresh_token, "s3cr-refresh-2");
  EXPECT_EQ(state_->current_account()->access_token, "s3cr-A");
}

TEST_F(Session, BackOffsAfterOneToSevenFailures) {
  // The wait starts at 60 s and doubles with each failure. The sixth would be 60 * 32 = 1920 s, so
  // it is cut to 1800 s and stays there.
  const std::int64_t want[] = {60, 120, 240, 480, 960, 1800, 1800};
  for (std::uint32_t n = 1; n <= 7; ++n) EXPECT_EQ(refresh_backoff(n), std::chrono::seconds(want[n - 1])) << n;
  restart_with("s3cr-refresh-1");
  for (std::uint32_t n = 1; n <= 7; ++n) {
    const auto now = clock_.wall();
    // Hands the failure straight to the state without a request, so the counting and planning are
    // tested by themselves.
    EXPECT_EQ(state_->apply_refresh_result(state_->generation(), base::err(BackendError::network()), now),
              RefreshOutcome::Failed);
    EXPECT_EQ(state_->session()->failures, n);
    EXPECT_EQ(state_->session()->next_refresh_at, now + std::chrono::seconds(want[n - 1]));
    // From the sixth failure on the wait no longer grows. Moving the clock makes the seventh
    // planned time differ from the sixth, which shows that it was set anew.
    clock_.advance(1s);
  }
  // A generation above the current one is as stale as one below it: the numbers have to be equal.
  EXPECT_EQ(state_->apply_refresh_result(state_->generation() + 1, base::err(BackendError::network()), clock_.wall()),
            RefreshOutcome::Stale);
}

TEST_F(Session, ExpiriesFromTheAnswer) {
  restart_with("s3cr-refresh-1");
  const auto now = clock_.wall();
  // Takes expires_at before expires_in, while TokenResponse is filled in the opposite order. The
  // session is returned as a copy, so a later call does not change it.
  const auto apply = [&](std::optional<std::int64_t> at, std::optional<std::int64_t> in) {
    TokenResponse answer{"s3cr-A", in, at, "s3cr-refresh-2", std::nullopt};
    EXPECT_EQ(state_->apply_refresh_result(state_->generation(), answer, now), RefreshOutcome::Refreshed);
    return *state_->session();
  };
  auto s = apply(0, 0);
  // Zero in both fields counts as no expiry given, and an hour is assumed. The planned renewal
  // comes 300 s before the end: 3600 - 300 = 3300 s.
  EXPECT_EQ(s.expires_at, now + 3600s);
  EXPECT_EQ(s.next_refresh_at, now + 3300s);
  s = apply(std::nullopt, 120);
  EXPECT_EQ(s.expires_at, now + 120s);
  // 120 - 300 would lie in the past, so the plan falls back to its lower limit of 60 s from now.
  EXPECT_EQ(s.next_refresh_at, now + 60s);
  // expires_at counts seconds since the Unix epoch, while expires_in counts from the moment of the
  // answer.
  const std::int64_t unix_now = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  s = apply(unix_now + 7200, 60);  // expires_at wins
  EXPECT_EQ(s.expires_at, now + 7200s);
  s = apply(unix_now - 100, 3600);  // in the past: due at once
  // The lower limit holds for an expired token too, so a server that keeps sending past times does
  // not cause renewals without a pause.
  EXPECT_EQ(s.next_refresh_at, now + 60s);
  EXPECT_TRUE(state_->access_token_due(now));
  // Far beyond any real expiry: saturated, not overflowed.
  s = apply(std::numeric_limits<std::int64_t>::max(), std::nullopt);
  EXPECT_FALSE(state_->access_token_due(now));
  s = apply(std::nullopt, std::numeric_limits<std::int64_t>::max());
  // Adding the largest lifetime to the present time would overflow, and a wrapped sum would lie
  // before now.
  EXPECT_GT(*s.expires_at, now);
  EXPECT_EQ(stored()->refresh_token, "s3cr-refresh-2");
}

TEST(FirstName, TheFirstCandidateLeftGivesTheName) {
  struct Case {
    UserMetadata metadata;
    std::optional<std::string> want;
  };
  // In the first case fornavn is blank and given_name is an address, so both are passed over and
  // name gives its first word. fornavn and given_name keep several words, as with Kari Nordmann,
  // while name and full_name are cut at the first space, a no-break space included.
  const Case cases[] = {
      {{.fornavn = "   ", .given_name = "s3cr-ada@example.no", .name = "Ada  Lovelace"}, "Ada"},
      {{.fornavn = "  Anne   Marie \t", .given_name = "Ada"}, "Anne Marie"},
      {{.fornavn = std::string(50, 'x')}, std::string(40, 'x')},
      {{.given_name = "Kari Nordmann"}, "Kari Nordmann"},
      {{.full_name = "\u00c5se\u00a0Berg"}, "\u00c5se"},
      {{.name = "", .full_name = "Ola"}, "Ola"},
      {{}, std::nullopt},
      {{.fornavn = "a@b"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_name_from(c.metadata), c.want);
  std::string long_name;
  // This letter takes two bytes in UTF-8, so the text has 45 characters in 90 bytes. The cut at 40
  // characters leaves 80 bytes; a cut at 40 bytes would leave 20 letters.
  for (int i = 0; i < 45; ++i) long_name += "\u00f8";
  EXPECT_EQ(first_name_from({.fornavn = long_name}), long_name.substr(0, 80));
}

TEST_F(Session, WhileDeletingNothingIsSent) {
  restart_with("s3cr-refresh-1");
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2")});
  // Set before the first call, while the token is due, so the flag alone keeps the scripted answer
  // from being fetched.
  state_->set_deleting(true);
  EXPECT_EQ(fresh(), std::nullopt);
  EXPECT_EQ(fresh("s3cr-A"), std::nullopt);
  EXPECT_EQ(renewals(), 0u);
  state_->set_deleting(false);
  // The session was kept while the flag was set, so the same refresh token serves as soon as it is
  // lifted.
  EXPECT_EQ(fresh(), "s3cr-A");
}

// A sign-out has to stop work in progress even when nobody is signed in, so neither counter may
// depend on a stored session.
TEST_F(Session, ForgettingWithNothingStoredStillMovesTheCounters) {
  const auto generation = state_->generation();
  const auto attempts = state_->sign_in_generation();
  *state_->recovery_hold().lock() = RecoveryHold{{"s3cr-A", {}, {}, "s3cr-r", std::nullopt}, clock_.wall()};
  const ForgetOutcome forgot = state_->forget_session(clock_.wall());
  EXPECT_FALSE(forgot.error);
  EXPECT_FALSE(forgot.access_token);
  EXPECT_EQ(state_->generation(), generation + 1);
  EXPECT_EQ(state_->sign_in_generation(), attempts + 1);
  // The hold carries a token that can still set a password, so it must not outlive a sign-out.
  EXPECT_FALSE(*state_->recovery_hold().lock());
  // A delete that fails still signs out in memory, and says Keychain.
  restart_with("s3cr-refresh-1");
  system_.fail(platform::SimulatedCredentialStore::Op::Remove, platform::kErrorAccessDenied, 1);
  EXPECT_EQ(state_->forget_session(clock_.wall()).error, AuthError::Keychain);
  // The record is still in the store, so the error tells the caller that the sign-out did not
  // reach it, although memory is already empty.
  EXPECT_FALSE(state_->current_account());
}

TEST_F(Session, ASignInIsStoredKeptStartedAndAnnounced) {
  auto answer = parse_token_response(token_json({.access_token = "s3cr-A",
                                                 .refresh_token = "s3cr-refresh-1",
                                                 .email = "s3cr-ada@example.no",
                                                 .metadata = R"({"given_name":"Ada","name":"Ada L"})"}))
                    .value();
  auto status = run(rt_, adopt_session(*state_, hooks(), AuthProvider::Google, answer));
  ASSERT_TRUE(status);
  const AuthStatus want{true, "s3cr-ada@example.no", AuthProvider::Google};
  EXPECT_EQ(*status, want);
  EXPECT_EQ(announced(), std::vector<AuthStatus>{want});
  // The refresher is started with the generation of the session it serves, which ties it to this
  // sign-in.
  EXPECT_EQ(refreshers_, std::vector<std::uint64_t>{state_->generation()});
  EXPECT_EQ(state_->session()->first_name, "Ada");
  EXPECT_EQ(state_->current_account()->access_token, "s3cr-A");
  EXPECT_EQ(stored(), (StoredSession{1, "s3cr-refresh-1", "user-1", "s3cr-ada@example.no", AuthProvider::Google}));
  EXPECT_EQ(fresh(), "s3cr-A");  // kept with its expiry: not due
  EXPECT_EQ(renewals(), 0u);

  // A store that refuses: Keychain, and memory keeps the session it had.
  system_.fail(platform::SimulatedCredentialStore::Op::Write, platform::kErrorAccessDenied, 1);
  auto other = answer;
  // A different user makes it visible if memory were changed although the store refused the
  // record.
  other.user->id = "user-2";
  EXPECT_EQ(run(rt_, adopt_session(*state_, hooks(), AuthProvider::Email, other)).error(), AuthError::Keychain);
  EXPECT_EQ(state_->current_account()->user_id, "user-1");
  other.user.reset();
  // Without a user the answer names no account, so there is nothing to store and the fault counts
  // as the server's.
  EXPECT_EQ(run(rt_, adopt_session(*state_, hooks(), AuthProvider::Email, other)).error(), AuthError::Server);
  EXPECT_EQ(announced().size(), 1u);
}

TEST_F(Session, APlainThreadBlocksForTheRenewalAndATaskIsRefused) {
  store("s3cr-refresh-1");
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-2")});
  base::log::ScopedCapture capture;
  // A task that blocked its worker could hold up the very runtime the renewal needs, so the call
  // returns at once and logs a line instead.
  auto from_task = rt_.spawn([this] { refresh_access_token_blocking(*state_, hooks()); });
  ASSERT_TRUE(std::move(from_task).wait());
  EXPECT_EQ(renewals(), 0u);
  EXPECT_FALSE(capture.messages(kKontoLogTarget).empty());
  // The same call from the test's own thread may wait. It also loads the stored session first,
  // since nothing here has done so.
  refresh_access_token_blocking(*state_, hooks());  // loads, renews
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(state_->current_account()->access_token, "s3cr-A");
  refresh_access_token_blocking(*state_, hooks());  // not due: nothing
  EXPECT_EQ(renewals(), 1u);
}

TEST_F(Session, ANewerStoredTokenIsTakenBeforeTheRenewal) {
  restart_with("s3cr-refresh-1");
  store("s3cr-refresh-9");
  store("s3cr-refresh-9");
  base::log::ScopedCapture capture;
  backend_.script_token("refresh_token", {token_reply("s3cr-A", "s3cr-refresh-10")});
  EXPECT_EQ(fresh(), "s3cr-A");
  // The token sent is the one from the store and not the one loaded at the start, which another
  // process may have used up.
  EXPECT_EQ(sent_refresh_token(0), R"({"refresh_token":"s3cr-refresh-9"})");
  EXPECT_TRUE(capture.contains("konto: a newer refresh token is in the Keychain; using it"));
  // Another account's record is never taken over.
  store("s3cr-refresh-x", "user-2");
  // The store now holds user-2's token. The account ids differ, so the token in memory is kept,
  // the one from the last renewal.
  EXPECT_EQ(state_->pick_refresh_token(state_->generation())->second, "s3cr-refresh-10");
}

}  // namespace
}  // namespace kvisl::konto
