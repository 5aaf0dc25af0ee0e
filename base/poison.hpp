#pragma once
// Locks that remember a fault: when an exception leaves a scope that holds the lock, the lock is
// poisoned, and every later holder can see it (and may clear it after repairing the state). A
// reader cannot have left the state half-changed, so only a writer's fault poisons a read-write lock.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace base {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)),
          uncaught_(o.uncaught_), was_poisoned_(o.was_poisoned_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_.store(true);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }
    // True when the lock was poisoned before this guard took it.
    bool was_poisoned() const { return was_poisoned_; }
    void unlock() {
      if (owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_.store(true);
      owner_ = nullptr;
      lock_.unlock();
    }
    std::unique_lock<std::mutex>& native() { return lock_; }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()),
          was_poisoned_(owner->poisoned_.load()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
    bool was_poisoned_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(this, std::unique_lock(mutex_)); }
  // The guard when the mutex is free now; none when another holder has it.
  std::optional<Guard> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(this, std::move(lock));
  }
  bool is_poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

template <class T>
class PoisonRwLock {
 public:
  template <class Lock, class Ref, bool kPoisons>
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)),
          uncaught_(o.uncaught_), was_poisoned_(o.was_poisoned_) {}
    ~Guard() {
      if (kPoisons && owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_.store(true);
    }
    Ref& operator*() const { return owner_->value_; }
    Ref* operator->() const { return &owner_->value_; }
    bool was_poisoned() const { return was_poisoned_; }

   private:
    friend class PoisonRwLock;
    Guard(PoisonRwLock* owner, Lock lock)
        : owner_(owner), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()),
          was_poisoned_(owner->poisoned_.load()) {}
    PoisonRwLock* owner_;
    Lock lock_;
    int uncaught_;
    bool was_poisoned_;
  };
  using ReadGuard = Guard<std::shared_lock<std::shared_mutex>, const T, false>;
  using WriteGuard = Guard<std::unique_lock<std::shared_mutex>, T, true>;

  PoisonRwLock() = default;
  explicit PoisonRwLock(T value) : value_(std::move(value)) {}

  ReadGuard read() { return ReadGuard(this, std::shared_lock(mutex_)); }
  WriteGuard write() { return WriteGuard(this, std::unique_lock(mutex_)); }
  bool is_poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace base
