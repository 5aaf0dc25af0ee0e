#pragma once
// The setup step: what runs once on the main thread after the application is built and before its
// event loop starts. A one-shot start gets the model manager, the engine and the tool's thread; any
// other start gets the hidden main window fitted to the primary monitor, the settings' log levels,
// the coordinator, the background loaders, the start lines, and the window shown unless the start
// stays in the tray.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/application.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "base/channel.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/application/pill_slots.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"
#include "8_startup/startup/cli.hpp"
#include "8_startup/startup/one_shot.hpp"

namespace vimse {

struct AppSettings;

namespace model {
class ModelManager;
}

// ---- the main window's place on the primary monitor

struct MainWindowGeometry {
  shell::LogicalSize inner_size{1100, 720};
  shell::LogicalSize min_inner_size{640, 400};
  // None: centred by the framework and kept within the screen.
  std::optional<shell::LogicalPosition> position;
  friend bool operator==(const MainWindowGeometry&, const MainWindowGeometry&) = default;
};

// 1100 by 720 logical pixels, minimum 640 by 400, each cut to the work area less 16 by 44 for the
// frame and title bar; centred in the work area and at least 1 from its left and top edges. No
// monitor, or an empty work area, keeps the full sizes and lets the framework centre the window.
MainWindowGeometry fit_main_window(const std::optional<shell::Monitor>& primary);

// ---- log levels and visibility

struct StartLogLevels {
  logging::LevelFilter file_level = logging::LevelFilter::Warn;
  bool page_log = false;  // debug mode for this run
  friend bool operator==(const StartLogLevels&, const StartLogLevels&) = default;
};
// `--debug` raises the user's level to trace and turns debug mode on for this run only; the file
// follows that level only while latency diagnostics are on, or when it is error.
StartLogLevels start_log_levels(const AppSettings& settings, bool debug_switch);
void apply_start_log_levels(const StartLogLevels& levels);

struct VisibilityFacts {
  bool start_hidden_switch = false;
  bool start_hidden_setting = false;
  bool login_start = false;
  bool onboarding_completed = false;
  bool microphone_denied = false;
  bool no_tray_switch = false;
  bool show_tray_icon = true;
};
// Hidden only when the start asks for it, the microphone is not blocked (onboarding must then be
// visible) and a tray icon will be there to bring the window back.
bool main_window_stays_hidden(const VisibilityFacts& facts);

// ---- process-wide values of the setup step

// Registered once the ordinary start-up has run its core initialisation; read by the tray menu.
struct StartupMarker {};

// ---- steps that belong to other parts of the program

// Each member is the entry of another part; an empty member is a step that part has not built
// yet, which the setup step skips.
struct SetupSteps {
  // The coordinator loop over the receiving end of its queue (runs on its own thread).
  std::function<void(shell::App&, base::Receiver<StampedCommand>)> coordinator_loop;
  // The core initialisation: registers the recording and transcription managers and the rest.
  std::function<void(shell::App&)> initialize_core;
  // Gives the main window the theme setting.
  std::function<void(shell::App&, Theme)> apply_window_theme;
  // Shows or hides the tray icon.
  std::function<void(shell::App&, bool)> set_tray_icon_visible;
  // The recording manager's detector load; none when no recording manager is managed.
  std::function<std::optional<base::Result<void, std::string>>(shell::App&)> ensure_vad_loaded;
  // The engine start and one accelerator listing, on the engine starter thread.
  std::function<void(shell::App&)> start_engine;
  // One-shot start: creates the transcription manager from the model manager, starts the engine
  // on the calling thread and registers the manager.
  std::function<void(shell::App&, const std::shared_ptr<model::ModelManager>&)> one_shot_engine;
  // One-shot start: the tools' services over the registered managers (the model list is filled
  // in by the setup step).
  std::function<OneShotServices(shell::App&)> one_shot_services;
};

// The voice-activity loader's body: a failure is logged at warn; no recording manager, nothing.
void preload_vad_at_start(shell::App& app, const SetupSteps& steps);

struct SetupInput {
  CliArgs cli;
  bindings::EventList events;
  bool one_shot = false;
};

// The setup hook. An error (the main window cannot be created) abandons the start.
base::Result<void, std::string> setup_app(shell::App& app, const SetupInput& input, const SetupSteps& steps);

}  // namespace vimse
