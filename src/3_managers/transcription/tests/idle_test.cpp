// Idle unload and background preload, in test time on a stand-in manager; and the real manager's
// end, which stops its watcher at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "manager_fixture.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {
namespace idle_testing {

using namespace std::chrono_literals;

// Offers the calls that the watcher and the preload make on a manager. The two free functions
// after it complete the set; they share its namespace, so argument-dependent lookup finds them
// from the code in idle.hpp.
struct StandInManager {
  // Returns a copy made under the lock, since the watcher reads the settings on a thread of its
  // own.
  AppSettings read_settings() const {
    std::lock_guard lock(mutex);
    return settings;
  }
  void set_timeout(ModelUnloadTimeout t) {
    std::lock_guard lock(mutex);
    settings.model_unload_timeout = t;
  }
  std::atomic<std::uint64_t>& last_activity_ms() { return last; }
  std::atomic<bool>& background_jobs_pending() { return jobs; }
  std::atomic<bool>& reload_wanted() { return reload; }
  LoadGate& load_gate() { return gate; }
  base::Result<void, std::string> load_transcription_model(std::string_view) {
    // Counted before the wait and before the outcome is known, so loads gives attempts, failed
    // ones included.
    ++loads;
    base::Result<void, std::string> outcome;
    // A test holds the load open here until it fulfils the promise. A promise hands out its future
    // only once, so the pointer must be cleared before another load gets this far.
    if (load_may_finish) load_may_finish->get_future().wait();
    if (!load_succeeds) return base::err(std::string("no such model"));
    loaded = true;
    return outcome;
  }

  mutable std::mutex mutex;
  AppSettings settings;
  std::atomic<std::uint64_t> last{0};
  std::atomic<bool> jobs{false};
  std::atomic<bool> reload{false};
  LoadGate gate;
  // Starts as loaded, so the watcher tests have a model to unload; the preload tests clear it
  // first.
  std::atomic<bool> loaded{true};
  std::atomic<int> unloads{0};
  std::atomic<int> loads{0};
  bool load_succeeds = true;
  std::promise<void>* load_may_finish = nullptr;
};
bool idle_model_loaded(const StandInManager& m) { return m.loaded.load(); }
// Clears the loaded flag as well as counting, so a second unload in a later cycle would be a real
// error of the watcher.
void unload_idle_model(StandInManager& m) {
  ++m.unloads;
  m.loaded = false;
}

// A watcher over a stand-in, moved on by whole cycles of test time.
class Watcher : public ::testing::Test {
 protected:
  void start(bool recording = false) {
    recording_ = recording;
    IdleWatcherOptions options;
    options.clock = &clock_;
    options.is_recording = [this] { return recording_.load(); };
    // Runs on the watcher's thread at the end of a cycle and wakes run_cycle, which waits for the
    // count to rise.
    options.after_cycle = [this] {
      std::lock_guard lock(mutex_);
      ++cycles_;
      cycled_.notify_all();
    };
    start_idle_watcher(manager_, control_, options);
  }
  // The watcher's callbacks use this fixture and its clock, so the thread has to be joined before
  // the members are destroyed.
  void TearDown() override { control_->stop_and_join(); }
  void run_cycle() {
    int expected = 0;
    {
      std::lock_guard lock(mutex_);
      // The target is read before the clock moves. Read afterwards, it could already include the
      // new cycle, and the wait would be for one cycle too many.
      expected = cycles_ + 1;
    }
    // The clock may move only once the watcher sleeps on it. Moved earlier, the 10 s would pass
    // before the sleep began, and the watcher would wait for a further step.
    clock_.wait_for_waiters(1);
    clock_.advance(10s);
    std::unique_lock lock(mutex_);
    // These 60 s are real time, a limit for a watcher that hangs; a normal cycle ends as soon as
    // it is counted.
    ASSERT_TRUE(cycled_.wait_for(lock, 60s, [&] { return cycles_ >= expected; }));
  }
  std::uint64_t now_ms() const { return unix_ms(clock_); }

  base::ManualClock clock_;
  std::shared_ptr<StandInManager> manager_ = std::make_shared<StandInManager>();
  std::shared_ptr<IdleWatcherControl> control_ = std::make_shared<IdleWatcherControl>();
  std::atomic<bool> recording_{false};
  std::mutex mutex_;
  std::condition_variable cycled_;
  int cycles_ = 0;
};

TEST_F(Watcher, FifteenSecondsUnloadsAtTheFirstCycleAfterTheLimitNotAtIt) {
  manager_->set_timeout(ModelUnloadTimeout::Sec15);
  manager_->last = now_ms() - 6000;  // 16 s idle at the first cycle
  start();
  run_cycle();
  EXPECT_EQ(manager_->unloads, 1);
}

TEST_F(Watcher, ExactlyFifteenSecondsIsNotIdleEnough) {
  manager_->set_timeout(ModelUnloadTimeout::Sec15);
  manager_->last = now_ms() - 5000;  // 15 000 ms at the first cycle, 25 000 at the second
  start();
  run_cycle();
  EXPECT_EQ(manager_->unloads, 0);
  run_cycle();
  EXPECT_EQ(manager_->unloads, 1);
  run_cycle();
  EXPECT_EQ(manager_->unloads, 1) << "nothing loaded any more";
}

TEST_F(Watcher, ARecordingOrAQueuedJobKeepsTheModelInUse) {
  for (const bool recording : {true, false}) {
    // Each round needs a new manager and a new control, as the round before has stopped its own.
    manager_ = std::make_shared<StandInManager>();
    control_ = std::make_shared<IdleWatcherControl>();
    manager_->set_timeout(ModelUnloadTimeout::Sec15);
    // Exactly one of the two reasons holds in each round, so neither can hide a failure of the
    // other.
    manager_->jobs = !recording;
    // Three cycles move the clock 30 s, twice the limit, so with no activity since 0 only the use
    // of the model can prevent the unload.
    manager_->last = 0;
    start(recording);
    for (int i = 0; i < 3; ++i) run_cycle();
    EXPECT_EQ(manager_->unloads, 0);
    EXPECT_EQ(manager_->last.load(), now_ms()) << "moved forward at every cycle";
    // Joined before the next round, because a watcher left running would share the clock and the
    // cycle count with the new one.
    control_->stop_and_join();
  }
}

TEST_F(Watcher, NeverAndImmediatelyNeverUnload) {
  for (const auto timeout : {ModelUnloadTimeout::Never, ModelUnloadTimeout::Immediately}) {
    manager_ = std::make_shared<StandInManager>();
    control_ = std::make_shared<IdleWatcherControl>();
    manager_->set_timeout(timeout);
    start();
    for (int i = 0; i < 3; ++i) run_cycle();
    // The last activity stays at 0 while the clock moves 30 s, so the timeout setting alone keeps
    // the model loaded.
    EXPECT_EQ(manager_->unloads, 0);
    control_->stop_and_join();
  }
}

TEST_F(Watcher, EndsWhenItsManagerIsGone) {
  start();
  std::weak_ptr<StandInManager> weak = manager_;
  // Drops the only strong reference while the watcher still runs; a shared_ptr held by its thread
  // would keep the manager alive and fail the next check.
  manager_.reset();
  EXPECT_TRUE(weak.expired()) << "the watcher holds no strong reference";
  clock_.wait_for_waiters(1);
  // Ends the watcher's sleep in test time, so that it wakes to a manager that no longer exists.
  clock_.advance(10s);
  control_->stop_and_join();
}

TEST(Preload, TwoQuickPreloadsLoadOnce) {
  auto manager = std::make_shared<StandInManager>();
  manager->loaded = false;
  std::promise<void> finish;
  // The first load is held open, so the second preload meets a load in progress, not a model
  // already loaded.
  manager->load_may_finish = &finish;
  preload_model_in_background(manager);
  preload_model_in_background(manager);
  finish.set_value();
  manager->gate.wait();
  EXPECT_EQ(manager->loads, 1);
  EXPECT_TRUE(manager->loaded);

  // The promise has already given out its future, so the next load must not ask it again.
  manager->load_may_finish = nullptr;
  preload_model_in_background(manager);  // a model is loaded: nothing to do
  manager->gate.wait();
  EXPECT_EQ(manager->loads, 1);

  // A wanted reload overrides the check for a loaded model: loaded is still true, yet the count
  // goes from 1 to 2.
  manager->reload = true;
  preload_model_in_background(manager);
  EXPECT_TRUE(test::eventually([&] { return manager->loads == 2 && !manager->gate.is_loading(); }));
  EXPECT_FALSE(manager->reload) << "the preload clears a wanted reload";
}

TEST(Preload, AFailedPreloadStillWakesItsWaiters) {
  auto manager = std::make_shared<StandInManager>();
  manager->loaded = false;
  manager->load_succeeds = false;
  std::promise<void> finish;
  manager->load_may_finish = &finish;
  preload_model_in_background(manager);
  // The gate is closed before the preload call returns, so a caller that waits right after it
  // cannot slip past the load.
  ASSERT_TRUE(manager->gate.is_loading());
  auto waiter = std::async(std::launch::async, [&] { manager->gate.wait(); });
  finish.set_value();
  EXPECT_EQ(waiter.wait_for(60s), std::future_status::ready);
  // The waiter is released by the end of the load, not by its success, so it must look for itself
  // whether there is a model.
  EXPECT_FALSE(manager->loaded);
  // The next preload tries again.
  manager->load_may_finish = nullptr;
  preload_model_in_background(manager);
  manager->gate.wait();
  // The second load fails too, so the attempts are counted: a gate left closed by the first
  // failure would keep the count at 1.
  EXPECT_TRUE(test::eventually([&] { return manager->loads == 2 && !manager->gate.is_loading(); }));
}

}  // namespace idle_testing

namespace transcription_testing {

class IdleWatcherOfTheManager : public TranscriptionFixture {};

TEST_F(IdleWatcherOfTheManager, DroppingTheLastManagerJoinsTheWatcherAtOnce) {
  start_manager({}, test::real_workers());
  // Takes the reference out of the fixture, so that the reset below drops the last one and the
  // manager's end falls inside the measured time.
  auto manager = std::exchange(tm_, nullptr);
  const auto started = std::chrono::steady_clock::now();
  manager.reset();
  // The watcher sleeps 10 s between cycles; the manager's end must not wait for the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace transcription_testing
}  // namespace vimse
