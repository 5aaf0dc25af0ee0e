/*
 * Checks the text that describes a start, the collecting of its values and the shortening of a
 * system release to its version. The text is first made from values set by hand, then from a
 * headless application whose system information and microphone state are fixed, so the results
 * don't depend on the machine. That application is read twice, before and after it has a main
 * window and the shortcuts marker, to show that collecting reads its state at each call.
 */
#include "8_startup/startup/start_diagnostics.hpp"

#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "1_ground/env/os_version.hpp"
#include "shell/services.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"

namespace vimse {
namespace {

TEST(StartDiagnostics, TheText) {
  StartDiagnostics d;
  d.operating_system = "6.1.0";
  d.work_area = StartDiagnostics::WorkArea{1920, 1032, 1.25};
  d.window = StartDiagnostics::WindowSize{1375, 900};
  d.microphone = "Allowed (PC Allowed, apps Allowed, desktop apps Allowed)";
  d.setup_done = true;
  d.key_set_up = false;
  EXPECT_EQ(format_start_diagnostics(d),
            "Windows 6.1.0\n"
            "work area 1920x1032 at 125 %\n"
            "window 1375x900\n"
            "microphone Allowed (PC Allowed, apps Allowed, desktop apps Allowed)\n"
            "setup done true\n"
            "key set up false\n");
  // The scale is printed as a percentage, 1.5 as 150 %, and the size beside it is not multiplied
  // by it. A missing window keeps its line and reads unknown.
  d.work_area->scale = 1.5;
  d.window.reset();
  const std::string text = format_start_diagnostics(d);
  EXPECT_NE(text.find("work area 1920x1032 at 150 %\n"), std::string::npos);
  EXPECT_NE(text.find("window unknown\n"), std::string::npos);
}

TEST(StartDiagnostics, CollectedFromTheApplication) {
  shell::AppBuilder builder;
  // Of these three values only the release reaches the text, cut from 6.1.112-1-amd64 to 6.1.112.
  builder.plugin(shell::plugins::os_info(std::make_shared<shell::FixedOsInfo>(shell::OsInfo{"Testix 1", "6.1.112-1-amd64", "x86_64"})));
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = std::move(builder.build(config).value());
  DiagnosticsSources sources;
  sources.microphone = [] {
    // The second value is the overall answer, printed before the brackets; the last three follow
    // inside them in the same order.
    return WindowsMicrophonePermissionStatus{true, PermissionAccess::denied, PermissionAccess::allowed,
                                             PermissionAccess::unknown, PermissionAccess::denied};
  };
  sources.onboarding_completed = [] { return false; };

  // As in a one-shot start: no main window, no monitor, no shortcuts yet.
  auto d = collect_start_diagnostics(*app, sources);
  EXPECT_EQ(format_start_diagnostics(d),
            "Windows 6.1.112\n"
            "work area unknown\n"
            "window unknown\n"
            "microphone Denied (PC Allowed, apps Unknown, desktop apps Denied)\n"
            "setup done false\n"
            "key set up false\n");

  ASSERT_TRUE(app->create_window({.label = "main", .inner_size = {1100, 720}}));
  // The marker's presence alone turns the key line to true, while setup done still comes from the
  // source above.
  app->manage(ShortcutsReadyMarker{});
  d = collect_start_diagnostics(*app, sources);
  ASSERT_TRUE(d.window);
  EXPECT_EQ(d.window->width, 1100u);
  EXPECT_TRUE(d.key_set_up);
  EXPECT_TRUE(format_start_diagnostics(d).ends_with("key set up true\n"));
}

TEST(StartDiagnostics, TheOperatingSystemVersion) {
  struct Row {
    const char* release;
    const char* version;
  } rows[] = {{"6.1.0-18-amd64", "6.1.0"},
              {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
              {"10.0.26100", "10.0.26100"},
              {"6.1", "Unknown"},
              {"6.1-rc1", "Unknown"},
              {"", "Unknown"},
              {"v6.1.0", "Unknown"}};
  for (const Row& row : rows) EXPECT_EQ(os_version_of(row.release), row.version) << row.release;
}

}  // namespace
}  // namespace vimse
