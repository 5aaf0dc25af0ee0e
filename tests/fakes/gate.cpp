/*
 * Pairs one mutex with one condition variable for both directions of waiting: servers wait for the
 * gate to open, tests wait for arrivals to be counted.
 */
#include "gate.hpp"

namespace fakes {

void Gate::pass() {
  std::unique_lock lock(mutex_);
  // Counted before the wait, so a test sees a reply that is still held.
  ++reached_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

bool Gate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void Gate::wait_reached(std::size_t n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return reached_ >= n; });
}

bool Gate::wait_reached_for(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return reached_ >= n; });
}

std::size_t Gate::reached() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

}  // namespace fakes
