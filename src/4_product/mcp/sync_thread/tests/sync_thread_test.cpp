// The sync thread's cycles on a manual clock: when they come, how wake-ups fold into them, and
// what the upload step leaves in the last-run record and the log for each way it can end.
#include "4_product/mcp/sync_thread/sync_thread.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_backend.hpp"
#include "gate.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/state.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real upload step against the fake back end, with the team step replaced by a counter. A
// cycle ends with the team step whatever the upload did, so cycles_ counts cycles. The clock moves
// only when a test advances it, which makes the recorded times exact.
class SyncThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_before_ = mcp_sync_record_for_tests();
    dir_ = base::testing::scratch_test_dir("kvisl-mcp");
    backend_.add_user("tok-1", "u1");
    backend_.add_minutes_table();
    env_.data_folder = [this] { return base::Result<fs::path, std::string>(dir_); };
    // The upload step's first call, so refreshes_ tells whether that step was entered.
    env_.refresh_token = [this] {
      std::lock_guard lock(mutex_);
      ++refreshes_;
    };
    env_.account = [this] { return account_; };
    env_.upload.backend = konto::BackendConfig{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
    env_.team_step = [this] { return team_step(this); };
    env_.runtime = &runtime_;
    env_.clock = &clock_;
  }
  void TearDown() override {
    // A test that left early may have a team step blocked at the gate, which would hold a runtime
    // worker for good.
    if (hold_) hold_->open();
    (void)vimse::testing::remove_scratch_data(dir_);
    // The record belongs to the process, so the next test must find it as this one did.
    restore_mcp_sync_record_for_tests(std::move(record_before_));
  }
  std::optional<SynkInfo> record_before_;

  // A static function given the fixture as a parameter: the pointer is copied into the coroutine's
  // frame, so it does not depend on the lambda that made the task.
  static base::Task<void> team_step(SyncThreadTest* self) {
    std::shared_ptr<fakes::Gate> hold;
    {
      std::lock_guard lock(self->mutex_);
      ++self->cycles_;
      // Copied under the lock but passed after it is released; otherwise cycles() would block for
      // as long as the gate is shut.
      hold = self->hold_;
    }
    self->changed_.notify_all();
    // Blocks the cycle too, since it waits for this task. The count is already up by then.
    if (hold) hold->pass();
    co_return;
  }
  int cycles() {
    std::lock_guard lock(mutex_);
    return cycles_;
  }
  void wait_cycles(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cycles_ >= n; });
  }
  void sync_on() {
    McpTilstand on;
    on.synk = true;
    ASSERT_TRUE(write_mcp_tilstand(dir_, on));
  }

  fakes::FakeBackend backend_;
  base::Runtime runtime_{base::RuntimeOptions{.workers = 2}};
  base::ManualClock clock_{base::WallTime{std::chrono::milliseconds(1'750'000'000'000)}};
  McpSyncEnv env_;
  std::optional<CurrentAccount> account_ = CurrentAccount{"u1", "tok-1"};
  fs::path dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int cycles_ = 0;
  int refreshes_ = 0;
  std::shared_ptr<fakes::Gate> hold_;
};

TEST_F(SyncThreadTest, TheFirstCycleAt20sAndEachNextOne600sAfterTheLastEnded) {
  auto [sender, receiver] = base::make_channel<McpSyncWake>();
  std::thread worker([&, r = std::move(receiver)] { mcp_sync_loop_in(env_, r); });
  // The loop must be waiting on the clock before it is moved; an advance made earlier would not
  // count towards the 20 s.
  clock_.wait_for_waiters(1);
  clock_.advance(19s);
  clock_.wait_for_waiters(1);
  EXPECT_EQ(cycles(), 0);
  hold_ = std::make_shared<fakes::Gate>();
  clock_.advance(1s);
  hold_->wait_reached();
  // The cycle takes 100 s; the wait is counted from its end.
  clock_.advance(100s);
  hold_->open();
  // The cycle ended at 120 s, so the next is due at 720 s: none at 719 s, one a second later.
  clock_.wait_for_waiters(1);
  clock_.advance(599s);
  clock_.wait_for_waiters(1);
  EXPECT_EQ(cycles(), 1);
  clock_.advance(1s);
  wait_cycles(2);
  clock_.wait_for_waiters(1);
  { auto gone = std::move(sender); }
  // Ends because the last sending end is gone; closing the channel gives no extra cycle, as the
  // count shows.
  worker.join();
  EXPECT_EQ(cycles(), 2);
}

TEST_F(SyncThreadTest, QueuedNudgesGiveOneCycleAndANudgeDuringACycleOneMore) {
  auto [sender, receiver] = base::make_channel<McpSyncWake>();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.send(McpSyncWake{}));
  hold_ = std::make_shared<fakes::Gate>();
  std::thread worker([&, r = std::move(receiver)] { mcp_sync_loop_in(env_, r); });
  hold_->wait_reached();
  EXPECT_EQ(cycles(), 1);  // at once, long before 20 s
  ASSERT_TRUE(sender.send(McpSyncWake{}));
  hold_->open();
  // The clock has not moved, so the nudge alone brings this cycle.
  wait_cycles(2);
  clock_.wait_for_waiters(1);
  clock_.advance(599s);
  clock_.wait_for_waiters(1);
  // The 600 s count anew from the second cycle, and no leftover nudge brings a third.
  EXPECT_EQ(cycles(), 2);
  { auto gone = std::move(sender); }
  worker.join();
}

TEST_F(SyncThreadTest, SyncOffLeavesTheRecordAndTheTeamStepStillRuns) {
  const SynkInfo before = mcp_sync_info();
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(mcp_sync_info(), before);
  EXPECT_EQ(cycles(), 1);
  EXPECT_EQ(refreshes_, 0);
  EXPECT_TRUE(backend_.requests().empty());
  // Without a data folder only the team step runs too.
  env_.data_folder = [] { return base::Result<fs::path, std::string>(base::err(std::string("none"))); };
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(cycles(), 2);
  EXPECT_EQ(mcp_sync_info(), before);
}

TEST_F(SyncThreadTest, TheLastRunRecordForEachWayTheUploadEnds) {
  base::log::ScopedCapture logs;
  sync_on();
  ASSERT_TRUE(fixture::write_meeting(dir_, {.id = "mote-ferdig-001", .tittel = "A", .startet = 1000, .eier = "u1",
                                            .referat = fixture::Minutes{.sammendrag = "Kort"}}));
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(refreshes_, 1);
  const SynkInfo done{1'750'000'000'000, 1, std::nullopt};
  EXPECT_EQ(mcp_sync_info(), done);
  EXPECT_EQ(backend_.table_rows("mote_referat", "u1").size(), 1u);

  // Offline: the earlier success stays, the code is kept and logged.
  clock_.advance(60s);
  fakes::FakeBackend gone;
  env_.upload.backend.base = gone.base_url();
  // Its address is kept but nothing listens there any more, so the connection fails and the code
  // is "nett".
  gone.stop();
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{done.sist, 1, "nett"}));
  EXPECT_TRUE(logs.contains("Minutes upload: run failed (nett)"));

  // Signed out, or no token yet: "ikke_innlogget", nothing logged for it.
  for (auto account : {std::optional<CurrentAccount>(), std::optional(CurrentAccount{"u1", std::nullopt})}) {
    account_ = account;
    // The address still leads to the stopped back end, so a code other than "nett" shows that no
    // upload was tried.
    run_mcp_sync_cycle(env_);
    EXPECT_EQ(mcp_sync_info(), (SynkInfo{done.sist, 1, "ikke_innlogget"}));
  }
  EXPECT_FALSE(logs.contains("run failed (ikke_innlogget)"));

  // A success after the failures: the code is gone.
  account_ = CurrentAccount{"u1", "tok-1"};
  env_.upload.backend.base = backend_.base_url();
  // The row is unchanged and already up, so nothing is sent: 0 sent and 0 refused still makes a
  // clean run, with 1 row counted.
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{1'750'000'060'000, 1, std::nullopt}));
  EXPECT_EQ(cycles(), 5);
}

// A run whose rows the back end refused is no clean run: wholly refused, it keeps the last good
// time and count; partly refused, the count moves on and the code stays.
TEST_F(SyncThreadTest, RefusedRowsSetTheCodeAndAWhollyRefusedRunIsNoSuccess) {
  sync_on();
  ASSERT_TRUE(fixture::write_meeting(dir_, {.id = "mote-ferdig-001", .tittel = "A", .startet = 1000, .eier = "u1",
                                            .referat = fixture::Minutes{.sammendrag = "Kort"}}));
  run_mcp_sync_cycle(env_);
  const SynkInfo done{1'750'000'000'000, 1, std::nullopt};
  ASSERT_EQ(mcp_sync_info(), done);

  clock_.advance(60s);
  for (const char* id : {"mote-ferdig-002", "mote-ferdig-003"})
    ASSERT_TRUE(fixture::write_meeting(dir_, {.id = id, .tittel = "B", .startet = 2000, .eier = "u1",
                                              .referat = fixture::Minutes{.sammendrag = "Kort"}}));
  backend_.intercept("POST", "/rest/v1/mote_referat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  // The first meeting is unchanged, so 2 rows are sent and both refused; 2 < 2 fails and no
  // success is recorded.
  run_mcp_sync_cycle(env_);
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{done.sist, 1, "server"}));

  clock_.advance(60s);
  // Refuses a body that names the third meeting, also one holding both rows; the second then gets
  // through when the run retries row by row.
  backend_.intercept("POST", "/rest/v1/mote_referat", [](const fakes::RecordedRequest& r, std::size_t) {
    return r.body.find("mote-ferdig-003") != std::string::npos ? std::optional(fakes::BackendReply::json(500, "{}"))
                                                               : std::nullopt;
  });
  run_mcp_sync_cycle(env_);
  // 3 rows less 1 refused gives the count 2, at two advances of 60 s past the start.
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{1'750'000'120'000, 2, "server"}));
}

}  // namespace
}  // namespace kvisl::mcp
