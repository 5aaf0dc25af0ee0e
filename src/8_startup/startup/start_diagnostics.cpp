/*
 * Gathers facts about the machine and the program into a StartDiagnostics, then turns that into
 * text. Collecting touches the application, the microphone probe and the settings, while
 * formatting reads nothing but the struct, so one collected value can be printed in several places
 * with the same result. A monitor or window that cannot be read stays an empty optional and is
 * printed as unknown.
 */
#include "8_startup/startup/start_diagnostics.hpp"

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/env/os_version.hpp"
#include "8_startup/startup/main_window.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"

namespace vimse {

std::string microphone_text(const WindowsMicrophonePermissionStatus& s) {
  return fmt::format("{} (PC {}, apps {}, desktop apps {})", permission_access_debug(s.overall_access),
                     permission_access_debug(s.device_access), permission_access_debug(s.app_access),
                     permission_access_debug(s.desktop_app_access));
}

StartDiagnostics collect_start_diagnostics(shell::App& app, const DiagnosticsSources& sources) {
  StartDiagnostics d;
  // An empty std::function tests false, so a default DiagnosticsSources falls through to the real
  // probe, and further down to the stored settings.
  const auto mic = sources.microphone ? sources.microphone() : microphone_permission_status();

  d.operating_system = os_version(app);

  if (auto monitor = app.primary_monitor())
    d.work_area = StartDiagnostics::WorkArea{monitor->work_area_size.width, monitor->work_area_size.height, monitor->scale};

  if (auto window = app.window(kMainWindowLabel)) {
    // The window can exist without a readable size; that too leaves d.window empty.
    if (auto size = window->inner_size()) d.window = StartDiagnostics::WindowSize{size->width, size->height};
  }

  d.microphone = microphone_text(mic);
  d.setup_done = sources.onboarding_completed ? sources.onboarding_completed() : read_app_settings().onboarding_completed;
  // Only the marker's presence counts, so collecting before it is registered reports false.
  d.key_set_up = app.try_state<ShortcutsReadyMarker>() != nullptr;
  return d;
}

std::string format_start_diagnostics(const StartDiagnostics& d) {
  std::string out = "Windows " + d.operating_system + "\n";
  // The scale is a factor and is printed as a whole percentage: 1920 by 1040 at 1.25 gives "work
  // area 1920x1040 at 125 %".
  if (d.work_area)
    out += fmt::format("work area {}x{} at {:.0f} %\n", d.work_area->width, d.work_area->height, d.work_area->scale * 100.0);
  else
    out += "work area unknown\n";
  if (d.window)
    out += fmt::format("window {}x{}\n", d.window->width, d.window->height);
  else
    out += "window unknown\n";
  out += "microphone " + d.microphone + "\n";
  out += fmt::format("setup done {}\n", d.setup_done);
  out += fmt::format("key set up {}\n", d.key_set_up);
  return out;
}

}  // namespace vimse
