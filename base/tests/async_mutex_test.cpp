// The tasks' mutex: held across awaits, waiters served in arrival order without holding a
// worker, aborted waiters leave the queue and never keep the lock.
#include "base/async_mutex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

// The tasks add lines from worker threads while the test reads them from its own, hence the lock.
// It is a plain thread mutex, held for one copy or push and not across an await.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// The mutex and the journal are taken by reference, so they must outlive the task, while the name
// is copied into it. The guard lives to the end of the body: "out" is written before the unlock,
// so no other task's "in" can come between a pair.
Task<void> hold_for(AsyncMutex& m, Journal& j, std::string name, Nanos d) {
  auto held = co_await m.lock();
  j.add(name + " in");
  co_await sleep_for(d);
  j.add(name + " out");
}

TEST(AsyncMutex, HeldAcrossAwaitsWaitersInArrivalOrderOnOneWorker) {
  ManualClock clock;
  // One worker: a waiter that held it would stop the holder from ever waking.
  Runtime rt({.workers = 1, .clock = &clock});
  AsyncMutex m;
  Journal j;
  // The first task must be asleep with the lock held before the others start, or one of them could
  // take it first.
  auto a = rt.spawn(hold_for(m, j, "a", 10s));
  rt.wait_for_sleeps(1);
  std::vector<JoinHandle<void>> rest;
  for (std::string name : {"b", "c", "d"}) {
    // The queue must have grown by this task before the next is spawned; that fixes the arrival
    // order the journal is compared with.
    rest.push_back(rt.spawn(hold_for(m, j, name, 10s)));
    while (m.waiting() < rest.size()) std::this_thread::yield();
  }
  EXPECT_FALSE(m.try_lock().has_value());
  // Four holders sleep one after the other, so the clock moves four times, each time after the
  // next holder has gone to sleep.
  for (int i = 0; i < 4; ++i) {
    rt.wait_for_sleeps(1);
    clock.advance(10s);
  }
  ASSERT_TRUE(std::move(a).wait().has_value());
  for (auto& h : rest) ASSERT_TRUE(std::move(h).wait().has_value());
  EXPECT_EQ(j.get(), (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
  EXPECT_FALSE(m.is_locked());
  EXPECT_TRUE(m.try_lock().has_value());
}

TEST(AsyncMutex, AnAbortedWaiterLeavesTheQueueAndTheNextOneGetsTheLock) {
  ManualClock clock;
  Runtime rt({.workers = 2, .clock = &clock});
  AsyncMutex m;
  Journal j;
  auto a = rt.spawn(hold_for(m, j, "a", 10s));
  rt.wait_for_sleeps(1);
  auto b = rt.spawn(hold_for(m, j, "b", 10s));
  while (m.waiting() < 1) std::this_thread::yield();
  auto c = rt.spawn(hold_for(m, j, "c", 10s));
  while (m.waiting() < 2) std::this_thread::yield();
  // The abort hits b while it stands first in the queue: the count falls from two to one, and a's
  // unlock must pass on to c.
  b.abort();
  EXPECT_EQ(std::move(b).wait().error().kind, JoinError::Kind::Aborted);
  EXPECT_EQ(m.waiting(), 1u);
  clock.advance(10s);
  rt.wait_for_sleeps(1);
  clock.advance(10s);
  ASSERT_TRUE(std::move(c).wait().has_value());
  ASSERT_TRUE(std::move(a).wait().has_value());
  EXPECT_EQ(j.get(), (std::vector<std::string>{"a in", "a out", "c in", "c out"}));
  EXPECT_FALSE(m.is_locked());
}

TEST(AsyncMutex, AGuardReleasedEarlyOrMovedUnlocksOnce) {
  AsyncMutex m;
  auto g = m.try_lock();
  ASSERT_TRUE(g.has_value());
  AsyncLockGuard moved = std::move(*g);
  EXPECT_FALSE(g->owns_lock());
  EXPECT_TRUE(moved.owns_lock());
  moved.unlock();
  // A second unlock of the same guard does nothing.
  moved.unlock();
  EXPECT_FALSE(m.is_locked());
}

}  // namespace
}  // namespace base
