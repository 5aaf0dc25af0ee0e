#pragma once
// A wake-up for one task of the runtime that waits for it or for a time limit, whichever comes
// first, without holding a worker. A notification while nobody waits is kept as one permit, and
// the next wait ends at once; further notifications before it is used merge into it.
//
//   base::AsyncSignal wake;
//   bool woken = co_await wake.wait_for(std::chrono::seconds(30));  // false: the time passed
//   wake.notify();                                                  // from any thread
#include <coroutine>
#include <memory>
#include <mutex>

#include "base/runtime.hpp"
#include "base/timed_join.hpp"

namespace base {

class AsyncSignal {
 public:
  AsyncSignal() = default;
  AsyncSignal(const AsyncSignal&) = delete;
  AsyncSignal& operator=(const AsyncSignal&) = delete;

  void notify() {
    detail::SuspensionPtr waiter;
    {
      std::lock_guard lock(mutex_);
      if (!waiter_) {
        permit_ = true;
        return;
      }
      waiter = std::move(waiter_);
      waiter_.reset();
    }
    detail::wake(waiter);
  }

  struct Awaiter {
    AsyncSignal* signal;
    Nanos limit;
    detail::SuspensionPtr suspension;
    bool taken = false;

    bool await_ready() {
      std::lock_guard lock(signal->mutex_);
      taken = std::exchange(signal->permit_, false);
      return taken;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      const Nanos wait = limit;
      detail::SuspensionPtr s;
      {
        std::lock_guard lock(signal->mutex_);
        if (std::exchange(signal->permit_, false)) {
          taken = true;
          return false;
        }
        s = detail::begin_suspend(h);
        if (!s) return false;
        suspension = s;
        signal->waiter_ = s;
      }
      // A notification may already have resumed the task: only locals from here on.
      detail::wake_after(s, wait);
      return true;
    }
    bool await_resume() {
      if (taken) return true;
      if (!suspension) detail::end_suspend(nullptr);  // aborted before it could wait
      bool notified = true;
      {
        std::lock_guard lock(signal->mutex_);
        // Still registered: the time limit woke it, and a later notification becomes a permit.
        if (signal->waiter_ == suspension) {
          signal->waiter_.reset();
          notified = false;
        }
      }
      detail::end_suspend(suspension);  // throws when an abort of the task woke it
      return notified;
    }
  };

  // Inside a task: true when notified (or a permit was kept), false when `limit` passed.
  Awaiter wait_for(Nanos limit) { return Awaiter{this, limit, nullptr}; }

 private:
  std::mutex mutex_;
  bool permit_ = false;
  detail::SuspensionPtr waiter_;
};

}  // namespace base
