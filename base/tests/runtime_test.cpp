// The task runtime: tasks and their results, failures with the withheld message, sleeps in test
// time, aborts that unwind, blocking work that holds no worker, shutdown; and cancellation tokens
// with children.
#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>

#include "base/cancel.hpp"
#include "base/thread.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

Task<int> add_later(int a, int b) {
  co_await sleep_for(10s);
  co_return a + b;
}

Task<int> twice(int a) {
  int first = co_await add_later(a, 0);
  int second = co_await add_later(0, a);
  co_return first + second;
}

// Records the panics reported while it lives.
class PanicRecorder {
 public:
  PanicRecorder() {
    previous_ = set_panic_hook([this](const PanicInfo& info) {
      std::lock_guard lock(mutex_);
      seen_.push_back(info);
    });
  }
  ~PanicRecorder() { set_panic_hook(std::move(previous_)); }
  std::vector<PanicInfo> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PanicInfo> seen_;
  PanicHook previous_;
};

TEST(Runtime, TasksRunOnNamedWorkersAndSleepInTestTime) {
  ManualClock clock;
  Runtime rt({.workers = 2, .clock = &clock});
  auto plain = rt.spawn([] { return current_thread_name(); });
  EXPECT_EQ(std::move(plain).wait().value(), "task-worker");

  auto h = rt.spawn(twice(21));
  rt.wait_for_sleeps(1);  // the first sleep
  EXPECT_FALSE(h.is_finished());
  clock.advance(10s);
  rt.wait_for_sleeps(1);  // the second
  EXPECT_FALSE(h.is_finished());
  clock.advance(10s);
  EXPECT_EQ(std::move(h).wait().value(), 42);
}

TEST(Runtime, AFailingTaskJoinsWithTheFixedTextAndTheCrashHookSeesNoMessage) {
  PanicRecorder panics;
  Runtime rt({.workers = 1});
  auto h = rt.spawn([]() -> int { throw std::runtime_error("secret detail 123"); });
  auto r = std::move(h).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JoinError::Kind::Failed);
  EXPECT_EQ(r.error().text(), "internal error in a task");
  ASSERT_EQ(panics.seen().size(), 1u);
  EXPECT_EQ(panics.seen()[0].thread, "task-worker");
  // What the crash hook's own line prints: the length, never the text.
  EXPECT_EQ(panic_log_line(panics.seen()[0]).find("secret"), std::string::npos);

  auto job = rt.spawn_blocking([]() -> int { throw std::logic_error("x"); });
  auto j = std::move(job).wait();
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().text(), kTaskFailedText);
}

TEST(Runtime, AnAbortedTaskUnwindsAtItsAwaitAndADroppedHandleLeavesTheTaskRunning) {
  ManualClock clock;
  Runtime rt({.workers = 2, .clock = &clock});
  auto unwound = std::make_shared<std::promise<void>>();
  struct Guard {
    std::shared_ptr<std::promise<void>> p;
    ~Guard() { p->set_value(); }
  };
  auto h = rt.spawn([unwound]() -> Task<int> {
    Guard guard{unwound};
    co_await sleep_for(1h);
    co_return 1;
  });
  rt.wait_for_sleeps(1);
  h.abort();
  auto r = std::move(h).wait();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JoinError::Kind::Aborted);
  EXPECT_EQ(unwound->get_future().wait_for(0s), std::future_status::ready);

  std::promise<int> done;
  {
    auto dropped = rt.spawn([&done]() -> Task<void> {
      co_await sleep_for(1s);
      done.set_value(7);
    });
  }
  rt.wait_for_sleeps(1);
  clock.advance(1s);
  EXPECT_EQ(done.get_future().get(), 7);
}

TEST(Runtime, AwaitedBlockingWorkHoldsNoWorker) {
  Runtime rt({.workers = 1});
  std::latch release(1);
  auto slow = rt.spawn([&]() -> Task<std::string> {
    auto r = co_await rt.spawn_blocking([&] {
      release.wait();
      return current_thread_name();
    });
    co_return r.value();
  });
  // The one worker is free while the job blocks: another task runs to its end meanwhile.
  EXPECT_EQ(std::move(rt.spawn([] { return 5; })).wait().value(), 5);
  EXPECT_FALSE(slow.is_finished());
  release.count_down();
  EXPECT_EQ(std::move(slow).wait().value(), "task-blocking");

  // A task awaiting another task's handle.
  auto inner = rt.spawn([] { return 3; });
  auto outer = rt.spawn([inner = std::move(inner)]() mutable -> Task<int> {
    auto r = co_await std::move(inner);
    co_return r.value() * 2;
  });
  EXPECT_EQ(std::move(outer).wait().value(), 6);
}

TEST(Runtime, ShutdownAbortsWaitingTasksAndRefusesNewOnes) {
  ManualClock clock;
  auto rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .clock = &clock});
  auto sleeping = rt->spawn([]() -> Task<void> { co_await sleep_for(1h); });
  std::latch started(1);
  std::latch release(1);
  auto job = rt->spawn_blocking([&] {
    started.count_down();
    release.wait();
  });
  auto queued = rt->spawn_blocking([] { return 1; });
  started.wait();
  rt->wait_for_sleeps(1);
  std::thread releaser([&] {
    // The running job is waited for, not stopped.
    while (rt->live_tasks() != 0) std::this_thread::yield();
    release.count_down();
  });
  rt->shutdown();
  releaser.join();
  EXPECT_EQ(std::move(sleeping).wait().error().kind, JoinError::Kind::Aborted);
  EXPECT_TRUE(std::move(job).wait().has_value());
  auto late = rt->spawn([] { return 1; });
  EXPECT_EQ(std::move(late).wait().error().kind, JoinError::Kind::Aborted);
  EXPECT_EQ(std::move(rt->spawn_blocking([] { return 1; })).wait().error().kind, JoinError::Kind::Aborted);
  // Queued behind the running job: it either ran before shutdown took the queue, or was dropped.
  auto q = std::move(queued).wait();
  EXPECT_TRUE(q.has_value() || q.error().kind == JoinError::Kind::Aborted);
}

// The shared runtime's timer thread reads the system clock while the process exits; a clock
// destroyed with the other statics made that a call of a pure virtual function and the exit an
// abort. A handler registered before the clock's first use runs after the statics made later go.
TEST(Runtime, TheSystemClockOutlivesTheExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the clock not yet made
  EXPECT_EXIT(
      {
        std::atexit([] {
          if (system_clock().monotonic() > Instant{}) std::_Exit(7);
          std::_Exit(8);
        });
        (void)system_clock().monotonic();
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(CancelToken, ChildrenFollowTheirParentButNotTheOtherWay) {
  CancelToken root;
  CancelToken child = root.child();
  CancelToken grandchild = child.child();
  CancelToken sibling = root.child();
  int calls = 0;
  grandchild.on_trigger([&] { ++calls; });

  sibling.trigger();
  EXPECT_FALSE(root.is_triggered());
  EXPECT_FALSE(grandchild.is_triggered());

  root.trigger();
  root.trigger();
  EXPECT_TRUE(child.is_triggered());
  EXPECT_TRUE(grandchild.is_triggered());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(root.child().is_triggered());  // born after the trigger
  const CancelToken copy = child;
  copy.on_trigger([&] { ++calls; });  // already triggered: runs at once
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace base
