/*
 * Gives the lock out in two ways: at once when it is free and nobody queues, or by handover from
 * unlock() to the first waiter. mutex_ guards locked_, the queue and each waiter's granted flag. A
 * waiting task is queued in await_suspend and turns its grant into a guard in await_resume, and
 * that guard's release starts the next handover.
 */
#include "base/async_mutex.hpp"

#include <algorithm>

#include "base/thread.hpp"

namespace base {

AsyncLockGuard& AsyncLockGuard::operator=(AsyncLockGuard&& o) noexcept {
  if (this != &o) {
    // The lock held so far goes first; overwriting the pointer would leave that mutex locked for
    // good.
    unlock();
    mutex_ = std::exchange(o.mutex_, nullptr);
  }
  return *this;
}

void AsyncLockGuard::unlock() {
  if (auto* m = std::exchange(mutex_, nullptr)) m->unlock();
}

bool AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> h) {
  std::lock_guard lock(mutex->mutex_);
  if (!mutex->locked_ && mutex->queue_.empty()) {
    mutex->locked_ = true;
    acquired = true;
    return false;
  }
  auto s = detail::begin_suspend(h);
  if (!s) return false;  // aborted already: await_resume unwinds
  waiter = std::make_shared<Waiter>();
  waiter->suspension = std::move(s);
  // Queued before mutex_ is released, so an unlock() on another thread finds this waiter.
  mutex->queue_.push_back(waiter);
  return true;
}

AsyncLockGuard AsyncMutex::LockAwaiter::await_resume() {
  if (acquired) return AsyncLockGuard(mutex);
  if (!waiter) detail::end_suspend(nullptr);  // throws TaskAborted
  bool granted = false;
  {
    std::lock_guard lock(mutex->mutex_);
    granted = waiter->granted;
    if (!granted) {
      // Woken without a grant, it must leave the queue, or a later unlock() would hand the lock to
      // a task that no longer waits.
      auto& q = mutex->queue_;
      q.erase(std::remove(q.begin(), q.end(), waiter), q.end());
    }
  }
  // A lock handed over together with an abort is released as the task unwinds.
  AsyncLockGuard guard = granted ? AsyncLockGuard(mutex) : AsyncLockGuard();
  detail::end_suspend(waiter->suspension);
  if (!granted) panic("a waiter of an AsyncMutex woke without the lock");
  return guard;
}

std::optional<AsyncLockGuard> AsyncMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_ || !queue_.empty()) return std::nullopt;
  locked_ = true;
  return AsyncLockGuard(this);
}

bool AsyncMutex::is_locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

std::size_t AsyncMutex::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void AsyncMutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      locked_ = false;
      return;
    }
    // Handed over: the mutex stays locked for the next in line.
    next = std::move(queue_.front());
    queue_.pop_front();
    next->granted = true;
  }
  // Woken after mutex_ is released, because the resumed task takes it in await_resume.
  detail::wake(next->suspension);
}

}  // namespace base
