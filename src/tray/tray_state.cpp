/*
 * Locks the tray state and clears any poison while holding it, so the next caller gets no warning.
 */
#include "tray/tray_state.hpp"

#include "log.hpp"

namespace vimse::tray {

TrayStateLock::Guard lock_tray_state(TrayStateLock& state) {
  auto guard = state.lock();
  if (guard.was_poisoned()) {
    base::log::warn("vimse_app_lib::tray", "Tray state mutex was poisoned, recovering");
    state.clear_poison();
  }
  return guard;
}

}  // namespace vimse::tray
