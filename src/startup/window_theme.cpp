/*
 * Passes the theme to the app's WindowThemeService; when none is found, it leaves a debug line and
 * changes nothing.
 */
#include "startup/window_theme.hpp"

#include "log.hpp"
#include "services.hpp"

namespace vimse {

void apply_window_theme(shell::App& app, Theme theme) {
  if (auto service = shell::service<WindowThemeService>(app)) return service->apply_window_theme(app, theme);
  base::log::debug("vimse_app_lib::shortcut", "window theme: not applied in this build");
}

}  // namespace vimse
