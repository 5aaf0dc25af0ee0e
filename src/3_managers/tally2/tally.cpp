/*
 * Counts bumps under a mutex and announces each one to the windows. bump returns a copy made under
 * the lock, so an event carries its own bump's total even if another thread bumps right after.
 */
#include "3_managers/tally2/tally.hpp"

#include <utility>

#include "1_ground/bindings/app_events.hpp"
#include "base/log.hpp"

namespace vimse::tally2 {

TallyStatus Tally::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

TallyStatus Tally::bump(std::string label) {
  std::lock_guard lock(mutex_);
  ++status_.total;
  status_.last = std::move(label);
  return status_;
}

base::Result<TallyStatus, std::string> bump_and_announce(shell::App& app, Tally& tally, std::string label) {
  TallyStatus now = tally.bump(std::move(label));
  // Sent after bump has released the mutex.
  if (auto sent = bindings::emit_event(app, TallyChangedEvent{now.total, now.last}); !sent) {
    base::log::warn("vimse_app_lib::managers::tally2", "Failed to emit tally changed: {}", sent.error());
  }
  return now;
}

}  // namespace vimse::tally2
