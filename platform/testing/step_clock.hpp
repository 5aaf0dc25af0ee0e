#pragma once
// A manual clock that also counts, per thread name, how often each thread began to wait or sleep
// on it, so a test knows that a thread has finished one pass and waits for the next before it
// moves time on: no real sleeps, no guessing.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/thread.hpp"

namespace platform::testing {

class StepClock final : public base::Clock {
 public:
  base::Instant monotonic() const override { return inner_.monotonic(); }
  base::Instant boot_time() const override { return inner_.boot_time(); }
  base::WallTime wall() const override { return inner_.wall(); }
  // The end is fixed before the sleep is counted, so a test's advance cannot postpone it.
  void sleep_for(base::Nanos d) const override {
    const base::Instant until = inner_.monotonic() + d;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    note();
    inner_.wait_until(lock, cv, until, [] { return false; });
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    note();
    return inner_.wait_until(lock, cv, deadline, pred);
  }

  void advance(base::Nanos d) { inner_.advance(d); }

  // Blocks until the named thread has begun its n-th wait (counted from 1).
  void await_waits(const std::string& thread, int n) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_locked(thread) >= n; });
  }
  int waits(const std::string& thread) const {
    std::lock_guard lock(mutex_);
    return count_locked(thread);
  }

 private:
  void note() const {
    {
      std::lock_guard lock(mutex_);
      ++counts_[base::current_thread_name()];
    }
    changed_.notify_all();
  }
  int count_locked(const std::string& thread) const {
    auto it = counts_.find(thread);
    return it == counts_.end() ? 0 : it->second;
  }

  base::ManualClock inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::map<std::string, int> counts_;
};

}  // namespace platform::testing
