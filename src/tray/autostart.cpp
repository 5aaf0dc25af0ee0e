/*
 * Passes the sign-in flag to the service the application manages; without one it only writes a
 * debug line.
 */
#include "tray/autostart.hpp"

#include "log.hpp"
#include "services.hpp"

namespace vimse {

void apply_autostart(shell::App& app, bool enabled) {
  if (auto service = shell::service<AutostartService>(app)) return service->apply_autostart(app, enabled);
  base::log::debug("vimse_app_lib::autostart", "autostart: not applied in this build (enabled {})", enabled);
}

}  // namespace vimse
