/*
 * Counts pings under one mutex and hands out copies of the record, so a caller does not read it
 * while another thread changes it.
 */
#include "3_managers/count/count_manager.hpp"

#include <utility>

#include "1_ground/bindings/app_events.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/log.hpp"

namespace vimse::count {

CountRecord CountManager::ping(std::string name) {
  std::lock_guard lock(mutex_);
  ++record_.count;
  record_.last_name = std::move(name);
  return record_;
}

CountRecord CountManager::current() const {
  std::lock_guard lock(mutex_);
  return record_;
}

CountRecord ping_and_tell(shell::App& app, CountManager& counter, std::string name) {
  CountRecord now = counter.ping(std::move(name));
  // Sent from the copy, outside the lock; a failed send leaves the ping counted.
  if (auto sent = bindings::emit_event(app, CountChangedEvent{now.count, now.last_name}); !sent)
    base::log::warn("vimse_app_lib::managers::count", "Failed to emit the count: {}", sent.error());
  return now;
}

}  // namespace vimse::count
