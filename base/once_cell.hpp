#pragma once
// A value set at most once and then read from any thread; a second set keeps the first value.
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // True when this call stored the value; false when a value was already there.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_acquire)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  const T* get() const {
    return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
  }

  bool is_set() const { return ready_.load(std::memory_order_acquire); }

  template <class F>
  const T& get_or_init(F&& init) {
    if (const T* v = get()) return *v;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_acquire)) {
      value_.emplace(init());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace base
