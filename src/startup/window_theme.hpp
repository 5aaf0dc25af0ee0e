#pragma once
// The main window's theme from the `theme` setting: "system" follows the operating system, "light"
// and "dark" fix it. The window layer's implementation is managed as
// std::shared_ptr<WindowThemeService>; until the shell's windows take a theme, nothing is applied.
#include "settings/settings_enums.hpp"

namespace shell {
class App;
}

namespace vimse {

class WindowThemeService {
 public:
  virtual ~WindowThemeService() = default;
  // A failure is logged by the service ("Failed to apply window theme: {}").
  virtual void apply_window_theme(shell::App& app, Theme theme) = 0;
};

void apply_window_theme(shell::App& app, Theme theme);

}  // namespace vimse
