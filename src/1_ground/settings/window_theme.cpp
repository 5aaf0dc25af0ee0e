/*
 * Applies the theme setting to the "main" window, or hands the call to a managed service when
 * there is one; without that window it does nothing.
 */
#include "1_ground/settings/window_theme.hpp"

#include "shell/application.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"

namespace vimse {

void apply_window_theme(shell::App& app, Theme theme) {
  if (auto service = shell::service<WindowThemeService>(app)) return service->apply_window_theme(app, theme);
  auto window = app.window("main");
  if (!window) return;
  // Stays empty for the system theme, so no theme is fixed.
  std::optional<shell::Theme> fixed;
  if (theme == Theme::Light) fixed = shell::Theme::Light;
  if (theme == Theme::Dark) fixed = shell::Theme::Dark;
  if (auto set = window->set_theme(fixed); !set)
    base::log::warn("vimse_app_lib::shortcut", "Failed to apply window theme: {}", set.error());
}

}  // namespace vimse
