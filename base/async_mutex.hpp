#pragma once
// A mutex for tasks of the runtime: held across awaits, its waiters queue in arrival order and
// hold no worker while they wait. An aborted waiter leaves the queue; one that was handed the lock
// as it was aborted passes it on to the next.
//
//   base::AsyncMutex refresh;
//   base::Task<void> renew() {
//     auto held = co_await refresh.lock();   // suspends behind the holder and earlier waiters
//     co_await rt.spawn_blocking(...);       // still held
//   }                                        // released when `held` goes
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/runtime.hpp"

namespace base {

class AsyncMutex;

// Holds the mutex until destroyed or moved from.
class [[nodiscard]] AsyncLockGuard {
 public:
  AsyncLockGuard() = default;
  AsyncLockGuard(AsyncLockGuard&& o) noexcept : mutex_(std::exchange(o.mutex_, nullptr)) {}
  AsyncLockGuard& operator=(AsyncLockGuard&& o) noexcept;
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() { unlock(); }
  bool owns_lock() const { return mutex_ != nullptr; }
  // Releases early; later calls do nothing.
  void unlock();

 private:
  friend class AsyncMutex;
  explicit AsyncLockGuard(AsyncMutex* mutex) : mutex_(mutex) {}
  AsyncMutex* mutex_ = nullptr;
};

class AsyncMutex {
  struct Waiter {
    detail::SuspensionPtr suspension;
    bool granted = false;  // the lock was handed over; under the mutex's own lock
  };

 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  struct LockAwaiter {
    AsyncMutex* mutex;
    std::shared_ptr<Waiter> waiter;
    bool acquired = false;
    bool await_ready() noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h);
    AsyncLockGuard await_resume();
  };
  // Inside a task only.
  LockAwaiter lock() { return LockAwaiter{this, nullptr, false}; }
  // The lock when nobody holds it or waits for it.
  std::optional<AsyncLockGuard> try_lock();

  bool is_locked() const;
  // Tasks queued behind the holder, for tests that wait for a waiter to arrive.
  std::size_t waiting() const;

 private:
  friend class AsyncLockGuard;
  void unlock();

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace base
