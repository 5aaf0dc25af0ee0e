#pragma once
// Time as the application reads it: a monotonic clock (stops in system sleep), a boot-time clock
// (keeps counting through sleep, for sleep detection) and the wall clock in UTC. Timers and
// deadlines take a Clock so tests run them in test time with a ManualClock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace base {

using Nanos = std::chrono::nanoseconds;
// Points on the monotonic and boot-time clocks, as time since an arbitrary origin.
struct Instant {
  Nanos since_origin{0};
  friend auto operator<=>(const Instant&, const Instant&) = default;
  Instant operator+(Nanos d) const { return Instant{since_origin + d}; }
  Instant operator-(Nanos d) const { return Instant{since_origin - d}; }
  Nanos operator-(Instant o) const { return since_origin - o.since_origin; }
};
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant monotonic() const = 0;
  virtual Instant boot_time() const = 0;
  virtual WallTime wall() const = 0;
  // Sleeps for d on this clock (a ManualClock wakes the sleeper when the test advances past it).
  virtual void sleep_for(Nanos d) const = 0;
  // Waits on cv until pred holds or the monotonic clock reaches deadline; true when pred holds.
  // The lock must hold the mutex that guards pred's state.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                          const std::function<bool()>& pred) const = 0;
};

// The process's real clocks; usable until the process ends, exit handlers included.
const Clock& system_clock();

// Whole milliseconds from start to now on the steady clock, for the durations the logs report.
std::int64_t ms_since(std::chrono::steady_clock::time_point start);
// Milliseconds since the Unix epoch on the system's wall clock.
std::uint64_t wall_clock_ms();
// The calling thread's processor time: what a piece of work costs, which a busy machine that
// preempts the thread does not stretch as it does the wall time.
Nanos thread_cpu_time();

// A clock that moves only when a test says so. Sleepers and waiters wake when it passes their deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wall_start = WallTime{std::chrono::seconds(1'700'000'000)});
  Instant monotonic() const override;
  Instant boot_time() const override;
  WallTime wall() const override;
  void sleep_for(Nanos d) const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                  const std::function<bool()>& pred) const override;

  // Moves every clock forward.
  void advance(Nanos d);
  // A system sleep: boot time and wall time move, the monotonic clock does not.
  void sleep_system(Nanos d);
  // Blocks until at least n threads sleep or wait on this clock.
  void wait_for_waiters(int n) const;
  int waiters() const;

 private:
  void notify_all() const;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Nanos mono_{0};
  Nanos boot_{0};
  WallTime wall_;
  mutable int waiters_ = 0;
  mutable std::uint64_t epoch_ = 0;
  // Waiters on foreign condition variables are woken through this list.
  mutable std::vector<std::pair<std::condition_variable*, std::mutex*>> foreign_;
};

}  // namespace base
