#pragma once
// Inside a task: waiting for a spawned work or a time limit, whichever comes first, without
// holding a worker. For a task that must look at something else now and then while the work runs
// and still take the work's result the moment it is there.
#include <algorithm>

#include "base/runtime.hpp"

namespace base {

namespace detail {
// Wakes the suspension (if nothing else has) once `d` has passed on its runtime's clock.
void wake_after(const SuspensionPtr& suspension, Nanos d);

template <class T>
struct TimedJoinAwaiter {
  std::shared_ptr<JoinState<T>> state;
  Nanos limit;
  SuspensionPtr suspension;

  bool await_ready() {
    std::lock_guard lock(state->mutex);
    return state->done;
  }
  bool await_suspend(std::coroutine_handle<> h) {
    // Once the suspension is published the end of the work may resume the task and free this
    // awaiter with its frame: what the timer needs is copied first.
    const Nanos wait = limit;
    SuspensionPtr s;
    {
      auto keep = state;
      std::lock_guard lock(keep->mutex);
      if (keep->done) return false;
      s = begin_suspend(h);
      if (!s) return false;
      suspension = s;
      keep->waiters.push_back(s);
    }
    // The end of the work may already have resumed the task: only locals from here on.
    wake_after(s, wait);
    return true;
  }
  bool await_resume() {
    if (suspension) {
      {
        std::lock_guard lock(state->mutex);
        auto& w = state->waiters;
        w.erase(std::remove(w.begin(), w.end(), suspension), w.end());
      }
      end_suspend(suspension);  // throws when an abort of the task woke it
    }
    std::lock_guard lock(state->mutex);
    if (!state->done && !suspension) end_suspend(nullptr);  // aborted before it could wait
    return state->done;
  }
};
}  // namespace detail

// Waits until the handle's work has ended or `limit` has passed on the runtime's clock; true when
// it has ended. The handle stays usable (co_await it for the result).
template <class T>
detail::TimedJoinAwaiter<T> ended_within(JoinHandle<T>& handle, Nanos limit) {
  auto state = std::move(handle).operator co_await().state;
  handle = JoinHandle<T>(state);
  return detail::TimedJoinAwaiter<T>{std::move(state), limit, nullptr};
}

}  // namespace base
