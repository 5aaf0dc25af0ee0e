/*
 * Passes values through one deque under one mutex, with receivers waiting on not_empty_ and
 * blocked senders on not_full_. Values enter by send() or try_send() and leave through
 * pop_locked(), which the receiving calls share. make_channel() puts one Channel behind a Sender
 * and a Receiver; the senders also share an atomic count, which tells the last of them to close
 * the channel.
 */
#pragma once
// Multi-producer channel between threads. Unbounded or bounded; either side may close it. The
// receiving side sees the channel closed once every Sender is gone (or close() was called) and
// the queue is drained; a failed send hands the value back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace base {

// Timeout also stands for an open channel that try_recv() finds empty.
enum class RecvError { Timeout, Closed };
enum class SendError { Full, Closed };

// Carries the refused value back to the caller, who would otherwise lose it, as send() takes it by
// value.
template <class T>
struct SendFailure {
  SendError reason;
  T value;
};

template <class T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}

  // Blocks while a bounded channel is full; fails only when the channel is closed.
  Result<void, SendFailure<T>> send(T value) {
    std::unique_lock lock(mutex_);
    // Closing ends the wait too, or a sender blocked on a full queue would stay there for good.
    not_full_.wait(lock, [&] { return closed_ || capacity_ == 0 || queue_.size() < capacity_; });
    // Tested before the push, so nothing enters after close(), even when there is room.
    if (closed_) return err(SendFailure<T>{SendError::Closed, std::move(value)});
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return {};
  }

  Result<void, SendFailure<T>> try_send(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return err(SendFailure<T>{SendError::Closed, std::move(value)});
    // With capacity 2 and nothing received, the third value comes back as Full.
    if (capacity_ != 0 && queue_.size() >= capacity_)
      return err(SendFailure<T>{SendError::Full, std::move(value)});
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return {};
  }

  // The next value, or nullopt once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // After a close the queue may be empty here, which gives nullopt.
    return pop_locked();
  }

  template <class Rep, class Period>
  Result<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    // The result is the condition's last value, so a value that arrives just as the time runs out
    // is still received.
    if (!not_empty_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); }))
      return err(RecvError::Timeout);
    // Values still queued come first; Closed is reported only when none is left.
    if (auto v = pop_locked()) return std::move(*v);
    return err(RecvError::Closed);
  }

  // As recv_timeout, with the deadline on `clock`, so a ManualClock's test time ends the wait.
  Result<T, RecvError> recv_until(const Clock& clock, Instant deadline) {
    std::unique_lock lock(mutex_);
    // The clock waits on this channel's own condition variable and lock, so an ordinary send or
    // close wakes it as well.
    if (!clock.wait_until(lock, not_empty_, deadline, [&] { return closed_ || !queue_.empty(); }))
      return err(RecvError::Timeout);
    if (auto v = pop_locked()) return std::move(*v);
    return err(RecvError::Closed);
  }

  Result<T, RecvError> try_recv() {
    std::lock_guard lock(mutex_);
    if (auto v = pop_locked()) return std::move(*v);
    return err(closed_ ? RecvError::Closed : RecvError::Timeout);
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Everyone must learn of a close, while a single value or free place serves just one waiter.
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // A snapshot: other threads may change the size as soon as the lock is released.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  // The caller holds mutex_. Each value taken frees one place, so one blocked sender is woken.
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return v;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// Handles with ownership: the channel closes when the last Sender or the Receiver goes away.
template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  // Belongs to no channel: it counts as closed, and its sends fail with Closed.
  Sender() = default;
  Sender(const Sender& o) : core_(o.core_), count_(o.count_) {
    // The source still holds its own share, so the count cannot reach zero during the copy.
    if (count_) ++*count_;
  }
  // The source is left with null pointers, so its destructor takes nothing off the count.
  Sender(Sender&& o) noexcept = default;
  // The argument is taken by value and swapped in; its destructor then releases the old channel.
  // Assigning a sender to itself leaves the count as it was.
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    std::swap(count_, o.count_);
    return *this;
  }
  ~Sender() { release(); }

  Result<void, SendFailure<T>> send(T value) const {
    if (!core_) return err(SendFailure<T>{SendError::Closed, std::move(value)});
    return core_->send(std::move(value));
  }
  Result<void, SendFailure<T>> try_send(T value) const {
    if (!core_) return err(SendFailure<T>{SendError::Closed, std::move(value)});
    return core_->try_send(std::move(value));
  }
  bool is_closed() const { return !core_ || core_->is_closed(); }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  Sender(std::shared_ptr<Channel<T>> core, std::shared_ptr<std::atomic<long>> count)
      : core_(std::move(core)), count_(std::move(count)) {}
  void release() {
    // The decrement is atomic, so exactly one thread sees zero. With two senders, 2 to 1 leaves
    // the channel open and 1 to 0 closes it.
    if (count_ && --*count_ == 0) core_->close();
    core_.reset();
    count_.reset();
  }
  std::shared_ptr<Channel<T>> core_;
  std::shared_ptr<std::atomic<long>> count_;
};

// Movable but not copyable, so a channel has one receiving handle. The receiving calls and close()
// need a channel behind it, which a default-made or moved-from Receiver lacks.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    // Closes the channel being given up, so that its senders fail and do not fill a queue nobody
    // reads.
    if (core_) core_->close();
    core_ = std::move(o.core_);
    return *this;
  }
  ~Receiver() {
    if (core_) core_->close();
  }

  std::optional<T> recv() const { return core_->recv(); }
  template <class Rep, class Period>
  Result<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> d) const {
    return core_->recv_timeout(d);
  }
  Result<T, RecvError> recv_until(const Clock& clock, Instant deadline) const {
    return core_->recv_until(clock, deadline);
  }
  Result<T, RecvError> try_recv() const { return core_->try_recv(); }
  void close() const { core_->close(); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Receiver(std::shared_ptr<Channel<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<Channel<T>> core_;
};

// capacity 0 means unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto core = std::make_shared<Channel<T>>(capacity);
  // Starts at 1 for the Sender returned here, because the private constructor does not add to the
  // count.
  auto count = std::make_shared<std::atomic<long>>(1);
  return {Sender<T>(core, count), Receiver<T>(core)};
}

}  // namespace base
