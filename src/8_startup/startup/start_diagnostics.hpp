#pragma once
// The start diagnostics: a few facts about the machine and the program's state for whoever reads
// a log, gathered once and printed by one formatter, so the start-up log line and the support
// package say the same.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "1_ground/env/mic_probe.hpp"

namespace shell {
class App;
}

namespace vimse {

struct StartDiagnostics {
  struct WorkArea {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
  };
  struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::string operating_system;  // major.minor.build, or "Unknown"
  std::optional<WorkArea> work_area;
  std::optional<WindowSize> window;
  std::string microphone;
  bool setup_done = false;
  bool key_set_up = false;
};

// "{overall} (PC {device}, apps {app}, desktop apps {desktop})" with Allowed, Denied or Unknown.
std::string microphone_text(const WindowsMicrophonePermissionStatus& status);

struct DiagnosticsSources {
  std::function<WindowsMicrophonePermissionStatus()> microphone;  // default: the probe
  std::function<bool()> onboarding_completed;                     // default: the settings
};

// Never fails: what cannot be read is absent (work area, window) or false.
StartDiagnostics collect_start_diagnostics(shell::App& app, const DiagnosticsSources& sources = {});

// Six lines, each ended by a line feed: "Windows ", "work area ", "window ", "microphone ",
// "setup done ", "key set up ", each followed by its fact or "unknown".
std::string format_start_diagnostics(const StartDiagnostics& d);

}  // namespace vimse
