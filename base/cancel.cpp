/*
 * Sets a shared flag once, then runs the callbacks and passes the trigger down to the children,
 * depth first. Each state's mutex makes registering and triggering exclude each other: a callback
 * or child is either in the lists that the trigger takes, or its caller finds the flag set and
 * acts at once.
 */
#include "base/cancel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace base {

struct CancelToken::State {
  std::mutex mutex;
  std::atomic<bool> triggered{false};
  std::vector<std::function<void()>> callbacks;
  std::vector<std::weak_ptr<State>> children;
};

namespace {

void trigger_state(const std::shared_ptr<CancelToken::State>& state) {
  std::vector<std::function<void()>> callbacks;
  std::vector<std::weak_ptr<CancelToken::State>> children;
  {
    std::lock_guard lock(state->mutex);
    // The first caller alone gets past this, so callbacks run once even when one of them triggers
    // the same token again.
    if (state->triggered.exchange(true)) return;
    // Taken out under the lock and run after it, so a callback may use this token without a
    // deadlock.
    callbacks.swap(state->callbacks);
    children.swap(state->children);
  }
  for (auto& fn : callbacks) fn();
  for (auto& weak : children) {
    if (auto child = weak.lock()) trigger_state(child);
  }
}

}  // namespace

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::trigger() const { trigger_state(state_); }

bool CancelToken::is_triggered() const { return state_->triggered.load(); }

void CancelToken::on_trigger(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->triggered.load()) {
      state_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  // Outside the lock, as fn may call back into this token.
  fn();
}

CancelToken CancelToken::child() const {
  auto child = std::make_shared<State>();
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->triggered.load()) {
      // Children that are gone leave no trace, however many a long-lived parent hands out.
      auto& list = state_->children;
      list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
      list.push_back(child);
      return CancelToken(std::move(child));
    }
  }
  // Nobody else holds the child yet, so no lock is needed.
  child->triggered.store(true);
  return CancelToken(std::move(child));
}

}  // namespace base
