/*
 * Reads the kernel's clocks for real time and keeps hand-moved times for tests. Both wait_until()
 * versions check the caller's condition before the deadline, so a condition that already holds
 * wins even when the time has passed. In ManualClock, mutex_ guards the times, the waiter count
 * and the list of foreign condition variables; moving the time wakes everyone to look again.
 */
#include "base/clock.hpp"

#include <time.h>

#include <algorithm>
#include <thread>

namespace base {
namespace {

Nanos read_clock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  Instant monotonic() const override { return Instant{read_clock(CLOCK_MONOTONIC)}; }
  Instant boot_time() const override { return Instant{read_clock(CLOCK_BOOTTIME)}; }
  WallTime wall() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Nanos d) const override { std::this_thread::sleep_for(d); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                  const std::function<bool()>& pred) const override {
    while (!pred()) {
      // Worked out anew on each round, since a wake-up may come early or for another reason.
      Nanos left = deadline - monotonic();
      if (left <= Nanos::zero()) return pred();
      cv.wait_for(lock, left);
    }
    return true;
  }
};

}  // namespace

const Clock& system_clock() {
  // Never destroyed: threads that outlive main's return (the stores' saver waiting for a due save)
  // still read it while the process ends.
  static const SystemClock* clock = new SystemClock;
  return *clock;
}

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  // Cut to whole milliseconds: 1.9 ms gives 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t wall_clock_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Useful as the difference between two readings on the same thread.
Nanos thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

ManualClock::ManualClock(WallTime wall_start) : wall_(wall_start) {}

Instant ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return Instant{mono_};
}
Instant ManualClock::boot_time() const {
  std::lock_guard lock(mutex_);
  return Instant{boot_};
}
WallTime ManualClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::sleep_for(Nanos d) const {
  std::unique_lock lock(mutex_);
  // Fixed before waiting: at 10 s, a sleep of 5 s ends once the clock reads 15 s. sleep_system()
  // leaves mono_ alone and so does not shorten it.
  Nanos until = mono_ + d;
  ++waiters_;
  // Tells wait_for_waiters() that the count has risen.
  changed_.notify_all();
  changed_.wait(lock, [&] { return mono_ >= until; });
  --waiters_;
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                             const std::function<bool()>& pred) const {
  {
    std::lock_guard g(mutex_);
    ++waiters_;
    // Listed before the first check, so an advance from now on notifies this condition variable.
    foreign_.emplace_back(&cv, lock.mutex());
    changed_.notify_all();
  }
  bool ok = false;
  while (true) {
    if (pred()) {
      ok = true;
      break;
    }
    // monotonic() takes mutex_ itself, so it must not be held in this loop.
    if (monotonic() >= deadline) break;
    // Woken by the owner's notify or by advance(); the short bound covers a notify that raced.
    cv.wait_for(lock, std::chrono::milliseconds(5));
  }
  std::lock_guard g(mutex_);
  --waiters_;
  // Several threads may wait with the same pair; one entry is removed and theirs stay.
  auto it = std::find(foreign_.begin(), foreign_.end(), std::make_pair(&cv, lock.mutex()));
  if (it != foreign_.end()) foreign_.erase(it);
  return ok;
}

void ManualClock::notify_all() const {
  changed_.notify_all();
  // The caller holds mutex_, which guards the list. The waiters' own mutexes are not taken: a
  // waiter locks its own first and then mutex_, and the reverse order here could deadlock.
  for (auto& [cv, m] : foreign_) cv->notify_all();
}

void ManualClock::advance(Nanos d) {
  std::lock_guard lock(mutex_);
  mono_ += d;
  boot_ += d;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  ++epoch_;
  notify_all();
}

void ManualClock::sleep_system(Nanos d) {
  std::lock_guard lock(mutex_);
  boot_ += d;
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  ++epoch_;
  notify_all();
}

// Call this before advance(): a thread that starts its sleep afterwards would count from the time
// already moved.
void ManualClock::wait_for_waiters(int n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiters_ >= n; });
}

int ManualClock::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

}  // namespace base
