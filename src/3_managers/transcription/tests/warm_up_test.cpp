// The warm-up after a long idle time, on the manager's manual clock: the idle threshold, a take
// that ends within the first second, and the runs with and without a loaded model.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/transcription/live/warm_up.hpp"
#include "base/thread.hpp"

namespace vimse::transcription_testing {
namespace {

using namespace std::chrono_literals;

TEST(WarmUpThreshold, StartsOnlyBeyondAMinute) {
  EXPECT_FALSE(warm_up_wanted(0));
  EXPECT_FALSE(warm_up_wanted(60'000));
  EXPECT_TRUE(warm_up_wanted(60'001));
}

class WarmUp : public TranscriptionFixture {
 protected:
  void SetUp() override {
    TranscriptionFixture::SetUp();
    clock_ = &manual_;
    ModelMap map;
    // The warm-up runs in Norwegian.
    map.emplace("tone", tone_model("tone", "tone", std::vector<std::string>{"no", "en"}));
    start_manager(std::move(map));
    manual_.wait_for_waiters(1);  // the manager's idle watcher, asleep on the same clock
  }
  void TearDown() override {
    if (tm_) tm_->live_slots().clear_live_feed();
    TranscriptionFixture::TearDown();
  }

  // Runs the warm-up on a thread and lets the manual clock pass its first second; `during` runs
  // while it sleeps.
  std::optional<WarmUpOutcome> run(const std::function<void()>& during = {}) {
    std::optional<WarmUpOutcome> outcome;
    // The idle watcher already waits on this clock; the warm-up is the one waiter more.
    const int others = manual_.waiters();
    auto thread = base::spawn_thread("warm-up-test", 0, [&] { outcome = run_idle_warm_up(tm_, stop_, 61'000); });
    EXPECT_TRUE(thread);
    manual_.wait_for_waiters(others + 1);
    if (during) during();
    manual_.advance(1s);
    thread->join();
    return outcome;
  }

  base::ManualClock manual_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(WarmUp, ATakeEndedWithinTheFirstSecondRunsNothing) {
  base::log::ScopedCapture logs;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  tm_->live_slots().live_active().store(true);
  EXPECT_FALSE(run([&] { stop_->store(true); }));
  stop_->store(false);
  EXPECT_FALSE(run([&] { tm_->live_slots().live_active().store(false); }));
  EXPECT_FALSE(logs.contains("Warm-up after"));
}

TEST_F(WarmUp, RunsTheEngineWithoutAPartner) {
  base::log::ScopedCapture logs;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  tm_->live_slots().live_active().store(true);
  auto outcome = run();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->ran);
  EXPECT_FALSE(outcome->marks);
  EXPECT_TRUE(logs.contains("Warm-up after 61s idle took "));
  EXPECT_TRUE(logs.contains("(marks: false)"));
}

TEST_F(WarmUp, AFailingRunOnlyReportsItself) {
  tm_->live_slots().live_active().store(true);  // no model loaded: the run fails
  auto outcome = run();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ran);
  EXPECT_FALSE(outcome->marks);
  EXPECT_TRUE(tm_->live_slots().live_active().load()) << "the take goes on";
}

}  // namespace
}  // namespace vimse::transcription_testing
