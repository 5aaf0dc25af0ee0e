/*
 * Checks four decisions made while the app starts: the main window's size and place, the log
 * levels, whether the window stays hidden, and what a voice-detection preload reports. The first
 * three are tables of inputs and expected results put through functions that need no running app.
 * The last builds an app and swaps the loading step between calls, with one log capture watching
 * them all.
 */
#include "8_startup/startup/setup_step.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {
namespace {

using logging::LevelFilter;

// The position and sizes are in physical pixels, which scale turns into logical ones. The full
// size is set equal to the work area.
shell::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1.0) {
  shell::Monitor m;
  m.work_area_position = {x, y};
  m.work_area_size = {w, h};
  m.size = {w, h};
  m.scale = scale;
  return m;
}

// The rows leave 16 pixels of width and 44 of height for the frame. At 1280 x 680 the height
// becomes 680 - 44 = 636 and the left edge (1280 - 1100 - 16) / 2 = 82; the top works out as 0 and
// is raised to 1. On the offset monitor the left edge is 100 + (2560 - 1116) / 2 = 822 and the top
// 40 + (1400 - 764) / 2 = 358.
TEST(SetupGeometry, MainWindowFitsThePrimaryMonitorsWorkArea) {
  struct Case {
    std::string what;
    std::optional<shell::Monitor> primary;
    MainWindowGeometry expected;
  };
  const MainWindowGeometry centred;  // 1100 x 720, minimum 640 x 400, placed by the framework
  const std::vector<Case> cases = {
      {"1280 x 680: the height is cut, the top raised to 1", monitor(0, 0, 1280, 680),
       {{1100, 636}, {640, 400}, shell::LogicalPosition{82, 1}}},
      {"800 x 500: both cut, the minimum kept", monitor(0, 0, 800, 500), {{784, 456}, {640, 400}, shell::LogicalPosition{1, 1}}},
      {"a roomy monitor: full size, centred in a work area that is offset", monitor(100, 40, 2560, 1400),
       {{1100, 720}, {640, 400}, shell::LogicalPosition{822, 358}}},
      {"scale 1.5: logical pixels, the fractions rounded up", monitor(0, 0, 1920, 1040, 1.5),
       {{1100, 649}, {640, 400}, shell::LogicalPosition{82, 1}}},
      {"smaller than the minimum: the minimum shrinks with it", monitor(0, 0, 600, 300),
       {{584, 256}, {584, 256}, shell::LogicalPosition{1, 1}}},
      {"smaller than the frame: one pixel", monitor(0, 0, 10, 20), {{1, 1}, {1, 1}, shell::LogicalPosition{1, 1}}},
      {"no monitor", std::nullopt, centred},
      {"an empty work area", monitor(0, 0, 0, 900), centred},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_main_window(c.primary), c.expected) << c.what;
}

// The rows fit one rule: the debug switch asks for Trace, otherwise the setting's level is taken,
// and without save_latency the result is held to Warn at most. So Error with the switch gives
// Warn, and Debug without it gives Warn too. The second result is true when either debug_mode or
// the switch is on.
TEST(SetupLogLevels, DebugSwitchAndLatencyDiagnosticsDecideTheFileAndPageLevels) {
  struct Case {
    LogLevel log_level;
    bool save_latency, debug_mode, debug_switch;
    StartLogLevels expected;
  };
  const std::vector<Case> cases = {
      {LogLevel::Warn, false, false, true, {LevelFilter::Warn, true}},
      {LogLevel::Warn, true, false, true, {LevelFilter::Trace, true}},
      {LogLevel::Error, false, false, false, {LevelFilter::Error, false}},
      {LogLevel::Error, false, false, true, {LevelFilter::Warn, true}},
      {LogLevel::Info, true, true, false, {LevelFilter::Info, true}},
      {LogLevel::Debug, false, true, false, {LevelFilter::Warn, true}},
  };
  for (const auto& c : cases) {
    AppSettings s;
    s.log_level = c.log_level;
    s.kvisl.diag.save_latency = c.save_latency;
    s.debug_mode = c.debug_mode;
    EXPECT_EQ(start_log_levels(s, c.debug_switch), c.expected)
        << static_cast<int>(c.log_level) << " latency " << c.save_latency << " debug " << c.debug_mode << "/"
        << c.debug_switch;
  }
}

// Staying hidden takes a wish (the switch, the setting, or a login start after onboarding) and a
// way back: a tray icon and a microphone that is not denied. One missing condition shows the
// window.
TEST(SetupVisibility, HiddenOnlyWhenAskedWithTheMicrophoneFreeAndATrayIcon) {
  struct Case {
    std::string what;
    VisibilityFacts facts;
    bool hidden;
  };
  // Facts a row leaves out keep their defaults, so show_tray_icon has to default to true for the
  // first row to hold.
  const std::vector<Case> cases = {
      {"--start-hidden with the tray icon", {.start_hidden_switch = true}, true},
      {"the setting start_hidden", {.start_hidden_setting = true}, true},
      {"--start-hidden with --no-tray", {.start_hidden_switch = true, .no_tray_switch = true}, false},
      {"--start-hidden with the tray icon off", {.start_hidden_switch = true, .show_tray_icon = false}, false},
      {"--start-hidden with the microphone denied", {.start_hidden_switch = true, .microphone_denied = true}, false},
      {"a login start before onboarding", {.login_start = true}, false},
      {"a login start after onboarding", {.login_start = true, .onboarding_completed = true}, true},
      {"an ordinary start", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(main_window_stays_hidden(c.facts), c.hidden) << c.what;
}

TEST(SetupVadPreload, FailureIsLoggedAndNoRecordingManagerIsNothing) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = shell::AppBuilder().build(config).value();
  SetupSteps steps;
  base::log::ScopedCapture capture;
  preload_vad_at_start(*app, steps);  // not built: nothing to load
  // An empty optional means there was nothing to load into, which is kept apart from a load that
  // failed.
  steps.ensure_vad_loaded = [](shell::App&) -> std::optional<base::Result<void, std::string>> { return std::nullopt; };
  preload_vad_at_start(*app, steps);
  // The same capture covers the unset step and the empty answer, so both are shown to be silent
  // before the failing step is tried.
  EXPECT_TRUE(capture.messages("vimse_app_lib").empty());
  steps.ensure_vad_loaded = [](shell::App&) -> std::optional<base::Result<void, std::string>> {
    return base::Result<void, std::string>(base::err("Failed to resolve VAD path: gone"));
  };
  preload_vad_at_start(*app, steps);
  EXPECT_EQ(capture.messages("vimse_app_lib"),
            std::vector<std::string>{"VAD pre-load at start failed: Failed to resolve VAD path: gone"});
}

}  // namespace
}  // namespace vimse
