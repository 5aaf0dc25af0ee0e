#pragma once
// The main window's theme from the `theme` setting: "system" follows the operating system, "light"
// and "dark" fix it. A managed std::shared_ptr<WindowThemeService> takes the place of the window's
// own theme (tests of the callers record the calls with it).
#include "1_ground/settings/settings_enums.hpp"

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
