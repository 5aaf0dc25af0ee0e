/*
 * Drives apply_window_theme against a built application and reads the result back from its
 * windows. The cases run in order on the same two windows: no main window yet, a series of
 * settings, then a theme change that is made to fail.
 */
#include "1_ground/settings/window_theme.hpp"

#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "base/log.hpp"

namespace vimse {
namespace {

TEST(WindowTheme, TheMainWindowTakesTheSettingsTheme) {
  shell::AppConfig config;
  config.serve_pages = false;
  // A dark system makes a return from Light to System visible. Dark and System both show dark, so
  // only explicit_theme tells those two apart.
  config.system_theme = shell::Theme::Dark;
  auto app = shell::AppBuilder().build(config).value();

  {
    // No main window yet: nothing happens and nothing is said.
    base::log::ScopedCapture logs;
    apply_window_theme(*app, Theme::Light);
    EXPECT_TRUE(logs.messages().empty());
  }

  auto main = *app->create_window({.label = "main", .visible = false});
  auto pill = *app->create_window({.label = "recording_overlay", .visible = false});
  // `fixed` is the theme set on the window itself, empty when it follows the system; `shown` is
  // what the window ends up with.
  struct Step {
    Theme setting;
    std::optional<shell::Theme> fixed;
    shell::Theme shown;
  };
  const std::vector<Step> steps = {
      {Theme::Light, shell::Theme::Light, shell::Theme::Light},
      {Theme::Dark, shell::Theme::Dark, shell::Theme::Dark},
      {Theme::System, std::nullopt, shell::Theme::Dark},  // the explicit theme goes again
      {Theme::Light, shell::Theme::Light, shell::Theme::Light},
      {Theme::System, std::nullopt, shell::Theme::Dark},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    apply_window_theme(*app, steps[i].setting);
    EXPECT_EQ(main->explicit_theme(), steps[i].fixed) << i;
    EXPECT_EQ(*main->theme(), steps[i].shown) << i;
    EXPECT_EQ(pill->explicit_theme(), std::nullopt) << "only the main window " << i;
  }

  // The last step was System, so the window has no explicit theme when the failure is set up. The
  // failed call must leave it that way and end in a log line, not an exception.
  main->fail(shell::WindowOp::SetTheme, "no theme today");
  base::log::ScopedCapture logs;
  apply_window_theme(*app, Theme::Dark);
  EXPECT_TRUE(logs.contains("Failed to apply window theme: no theme today"));
  EXPECT_EQ(main->explicit_theme(), std::nullopt);
}

}  // namespace
}  // namespace vimse
