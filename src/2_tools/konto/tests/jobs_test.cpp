// The periodic account jobs on a manual clock against the fake back end: the restore at start,
// the background refresher (its naps, a sign-out, a clock that jumps, a refused renewal) and the
// network loop's cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "konto_fixture.hpp"
#include "2_tools/konto/mod.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using fakes::token_json;
using konto_test::run;
using konto_test::token_reply;

class AccountJobs : public konto_test::AccountTest {
 protected:
  void SetUp() override { run_refreshers_ = true; }

  void sign_in(std::int64_t expires_in) {
    TokenResponse answer = parse_token_response(token_json({.access_token = "s3cr-A0",
                                                            .refresh_token = "s3cr-refresh-0",
                                                            .expires_in = expires_in,
                                                            .email = "s3cr-ada@example.no"}))
                               .value();
    ASSERT_TRUE(run(rt_, adopt_session(*state_, hooks(), AuthProvider::Email, std::move(answer))));
  }
  std::size_t renewals() const { return backend_.count("/auth/v1/token", "refresh_token"); }
  // Moves the clock on by `d` once the refresher naps, and waits for its next nap or its end.
  void nap_through(base::Nanos d) {
    rt_.wait_for_sleeps(1);
    clock_.advance(d);
  }
  // Waits (in real time, at most 10 s) until no task of the runtime is left.
  void wait_for_no_tasks() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (rt_.live_tasks() > 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(rt_.live_tasks(), 0u);
  }
};

TEST_F(AccountJobs, ARestoredSessionIsRenewedAboutTenSecondsAfterStart) {
  store("s3cr-refresh-1");
  backend_.script_token("refresh_token", {token_reply("s3cr-A1", "s3cr-refresh-2")});
  run(rt_, restore_account_at_start(*state_, hooks()));
  ASSERT_EQ(announced().size(), 1u);
  EXPECT_TRUE(announced()[0].signed_in);
  EXPECT_EQ(migrations_, 0) << "the announcement runs the migration";

  nap_through(5s);
  rt_.wait_for_sleeps(1);
  EXPECT_EQ(renewals(), 0u) << "5 s after start";
  clock_.advance(5s);
  backend_.wait_requests(1);
  rt_.wait_for_sleeps(1);  // back to its naps
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(state_->current_account()->access_token, "s3cr-A1");
  EXPECT_EQ(requeued(), std::vector<std::string>{"konto"});
}

TEST_F(AccountJobs, AStartWithoutASessionRunsTheMigrationOnceAndAnnouncesNothing) {
  run(rt_, restore_account_at_start(*state_, hooks()));
  EXPECT_EQ(migrations_, 1);
  EXPECT_TRUE(announced().empty());
  EXPECT_EQ(rt_.pending_sleeps(), 0u) << "no refresher";
}

TEST_F(AccountJobs, ASignOutTwoSecondsAfterASignInEndsTheRefresherWithoutARequest) {
  sign_in(3600);
  rt_.wait_for_sleeps(1);
  clock_.advance(2s);
  (void)state_->forget_session(clock_.wall());
  clock_.advance(3s);
  wait_for_no_tasks();
  EXPECT_EQ(backend_.requests().size(), 0u);
}

TEST_F(AccountJobs, AWallClockAheadOfTheMonotonicOneRenewsADueTokenAtOnce) {
  // Expires 80 s after the sign-in: the renewal is planned at 60 s, but from 50 s it is due.
  sign_in(80);
  backend_.script_token("refresh_token", {token_reply("s3cr-A1", "s3cr-refresh-1")});
  rt_.wait_for_sleeps(1);
  clock_.sleep_system(48s);  // the computer sleeps: only the wall clock moves
  clock_.advance(5s);        // 53 s on the wall clock, 7 s before the planned renewal
  backend_.wait_requests(1);
  EXPECT_EQ(renewals(), 1u);

  // An hour of sleep with a token that is due: renewed on the first wake-up.
  rt_.wait_for_sleeps(1);
  backend_.script_token("refresh_token", {token_reply("s3cr-A2", "s3cr-refresh-2")});
  clock_.sleep_system(1h);
  clock_.advance(5s);
  backend_.wait_requests(2);
  EXPECT_EQ(renewals(), 2u);
}

TEST_F(AccountJobs, ARefusedRenewalAnnouncesTheSignOutAndNoRefresherStays) {
  store("s3cr-refresh-1");
  backend_.script_token("refresh_token",
                        {konto_test::refused(400, "refresh_token_not_found")});
  run(rt_, restore_account_at_start(*state_, hooks()));
  nap_through(5s);
  nap_through(5s);
  backend_.wait_requests(1);
  wait_for_no_tasks();
  const auto heard = announced();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[0].signed_in);
  EXPECT_EQ(heard[1], AuthStatus{});
  EXPECT_FALSE(state_->current_account());
}

TEST_F(AccountJobs, EveryTenthNetworkCycleAsksForTheAccountsMeetingsWhileSignedIn) {
  EXPECT_EQ(network_cycle_jobs(1), std::vector<std::string_view>{"nett"});
  EXPECT_EQ(network_cycle_jobs(10), (std::vector<std::string_view>{"nett", "konto"}));
  EXPECT_EQ(network_cycle_jobs(21), std::vector<std::string_view>{"nett"});

  const auto cycles = [&](std::uint64_t n) {
    std::thread loop([&] { account_network_loop(*state_, hooks(), n); });
    for (std::uint64_t i = 1; i <= n; ++i) {
      clock_.wait_for_waiters(1);
      clock_.advance(60s);
      // The cycle has begun once its "nett" is heard; it sleeps again after its last job.
      std::unique_lock lock(mutex_);
      heard_.wait(lock, [&] { return std::count(requeued_.begin(), requeued_.end(), "nett") == std::ptrdiff_t(i); });
    }
    loop.join();
    std::lock_guard lock(mutex_);
    return std::exchange(requeued_, {});
  };
  store("s3cr-refresh-1");
  std::vector<std::string> expected(20, "nett");
  expected.insert(expected.begin() + 10, "konto");
  expected.push_back("konto");
  EXPECT_EQ(cycles(20), expected) << "signed in";
  (void)state_->forget_session(clock_.wall());
  EXPECT_EQ(cycles(10), std::vector<std::string>(10, "nett")) << "signed out";
}

}  // namespace
}  // namespace kvisl::konto
