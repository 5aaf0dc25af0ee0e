#pragma once
// A wake-up that one thread waits on and any thread rings: lets a thread wait on several sources
// at once (each rings it after handing something over). A ring while nobody waits is kept for
// the next wait.
#include <condition_variable>
#include <mutex>

#include "base/clock.hpp"

namespace base {

class Wakeup {
 public:
  void ring() {
    {
      std::lock_guard lock(mutex_);
      rung_ = true;
    }
    cv_.notify_all();
  }
  // True when rung since the last wait returned; false at the deadline on `clock`.
  bool wait_until(const Clock& clock, Instant deadline) {
    std::unique_lock lock(mutex_);
    const bool rung = clock.wait_until(lock, cv_, deadline, [&] { return rung_; });
    rung_ = false;
    return rung;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool rung_ = false;
};

}  // namespace base
