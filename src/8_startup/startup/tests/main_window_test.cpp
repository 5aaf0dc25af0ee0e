/*
 * Checks how the app's windows respond to closing, showing and theme changes, using the shell's
 * simulated windows and foreground. The fixture builds an app whose window events go to the
 * handler under test. Close requests, theme changes and posted work take effect only when the test
 * runs the pending events, so each test acts, runs them and then looks at the window. Failures are
 * injected per window operation and read back from the captured log.
 */
#include "8_startup/startup/main_window.hpp"

#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "base/log.hpp"

namespace vimse {
namespace {

using shell::AttentionKind;
using shell::WindowOp;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    // The handler asks for the onboarding state through a callback at each event, so a test can
    // change the flag after the app is built.
    builder.on_window_event([this](shell::App& a, shell::Window& w, shell::WindowEvent& e) {
      on_window_event(a, w, e, [this] { return onboarding_completed; });
    });
    shell::AppConfig config;
    config.serve_pages = false;
    app = std::move(builder.build(config).value());
  }
  std::shared_ptr<shell::Window> window(std::string label, bool visible = true) {
    return app->create_window({.label = std::move(label), .visible = visible}).value();
  }

  bool onboarding_completed = false;
  // Declared after the flag, so it is destroyed first, while the flag its handler reads still
  // exists.
  std::unique_ptr<shell::App> app;
};

TEST_F(MainWindowTest, CloseRequestsMinimiseOrHideAndNeverClose) {
  struct Case {
    std::string label;
    bool onboarding_completed;
    bool visible_after, minimized_after;
  };
  const std::vector<Case> cases = {
      {"main", false, true, true},
      {"main", true, false, false},
      {"recording_overlay", false, false, false},
      {"recording_overlay", true, false, false},
  };
  for (const auto& c : cases) {
    // Called by hand to give each row a new app, so no window or state carries over from the row
    // before.
    SetUp();
    auto w = window(c.label);
    onboarding_completed = c.onboarding_completed;
    w->request_close();
    app->run_pending();
    ASSERT_EQ(app->window(c.label), w) << c.label << " stays";
    // Before onboarding is completed the main window is minimised and still counts as visible;
    // afterwards it is hidden and not minimised. The overlay is hidden in both cases.
    EXPECT_EQ(*w->is_visible(), c.visible_after) << c.label << " onboarding " << c.onboarding_completed;
    EXPECT_EQ(w->is_minimized(), c.minimized_after) << c.label << " onboarding " << c.onboarding_completed;
  }
  // A window that refuses to hide is still not closed.
  auto w = window("pill");
  w->fail(WindowOp::Hide, "refused");
  w->request_close();
  app->run_pending();
  EXPECT_EQ(app->window("pill"), w);
}

TEST_F(MainWindowTest, ShowMainWindowRestoresShowsAndFocusesAndGoesOnAfterAFailure) {
  auto main = window("main", false);
  ASSERT_TRUE(main->minimize());
  app->simulate_foreign_foreground();
  base::log::ScopedCapture log;
  // Restoring is the first step. Its failure is logged, and showing and focusing must still
  // follow.
  main->fail(WindowOp::Unminimize, "no restore");
  show_main_window(*app);
  EXPECT_TRUE(*main->is_visible());
  EXPECT_TRUE(main->is_focused());
  EXPECT_TRUE(log.contains("Failed to unminimize webview window: no restore"));

  // With the injected failure gone, the same call does restore the window.
  main->clear_failures();
  show_main_window(*app);
  EXPECT_FALSE(main->is_minimized());
}

TEST_F(MainWindowTest, WithoutAMainWindowTheLabelsAreLogged) {
  window("recording_overlay");
  base::log::ScopedCapture log;
  show_main_window(*app);
  EXPECT_EQ(log.messages("vimse_app_lib"),
            (std::vector<std::string>{"Main window not found. Webview labels: [\"recording_overlay\"]"}));
}

TEST_F(MainWindowTest, PostShowWindowDoesNotTakeTheFocus) {
  auto main = window("main", false);
  // Another program's window is put in front, so that taking the focus would show as a changed
  // foreground window.
  const auto other = app->simulate_foreign_foreground();
  post_show_window(*app);
  EXPECT_FALSE(*main->is_visible()) << "the work runs on the main thread";
  app->run_pending();
  EXPECT_TRUE(*main->is_visible());
  EXPECT_EQ(app->foreground_window(), other);
  // The window is shown but not in front, so it asks for attention instead.
  EXPECT_EQ(main->attention_requests(), (std::vector<AttentionKind>{AttentionKind::Informational}));
}

TEST_F(MainWindowTest, PostShowWindowFlashesOnlyWhenTheMainWindowIsNotInFront) {
  auto main = window("main", true);  // visible and in front
  post_show_window(*app);
  app->run_pending();
  EXPECT_TRUE(main->attention_requests().empty());

  // Being visible is not enough to skip the flash: the same window now lies behind another and
  // asks once.
  const auto other = app->simulate_foreign_foreground();  // visible, in the background
  post_show_window(*app);
  app->run_pending();
  EXPECT_EQ(app->foreground_window(), other);
  EXPECT_EQ(main->attention_requests().size(), 1u);
}

TEST_F(MainWindowTest, PostShowWindowAfterTheLoopEndedLogs) {
  window("main", false);
  // Once exit is requested, work can no longer be posted. The failure is logged by the call
  // itself, with no pending events run.
  app->request_exit(0);
  base::log::ScopedCapture log;
  post_show_window(*app);
  EXPECT_TRUE(log.contains("Could not show the window (the event loop has ended)"));
}

TEST_F(MainWindowTest, AThemeChangeIsLoggedAndTheTrayFollows) {
  window("main");
  int syncs = 0;
  // The hook is stored in the app's managed state, where the theme handler finds it; the count
  // shows that one change calls it once.
  app->manage(TraySyncHook{[&syncs](shell::App&) { ++syncs; }});
  base::log::ScopedCapture log;
  app->simulate_theme_change(shell::Theme::Dark);
  app->run_pending();
  EXPECT_TRUE(log.contains("Theme changed to: Dark"));
  EXPECT_EQ(syncs, 1);
}

}  // namespace
}  // namespace vimse
