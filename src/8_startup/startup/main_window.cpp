/*
 * Turns a window's close request into hiding or minimising, and passes a theme change on to the
 * tray. The short overload supplies the onboarding check from the settings; the long one takes it
 * as a function and does the work.
 */
#include "8_startup/startup/main_window.hpp"

#include "shell/application.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse {

namespace {
constexpr std::string_view kMainWindowLogTarget = "vimse_app_lib";
}  // namespace

void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event,
                     const OnboardingCompleted& onboarding_completed) {
  switch (event.kind) {
    case shell::WindowEvent::Kind::CloseRequested:
      event.prevent_close();
      if (window.label() == kMainWindowLabel) {
        if (onboarding_completed()) (void)window.hide();
        else (void)window.minimize();
      } else {
        (void)window.hide();
      }
      break;
    case shell::WindowEvent::Kind::ThemeChanged:
      base::log::info(kMainWindowLogTarget, "Theme changed to: {}", shell::theme_name(event.theme));
      // The hook is optional: if it is not managed, or its function is empty, the change is only
      // logged.
      if (auto hook = app.try_state<TraySyncHook>(); hook && hook->sync) hook->sync(app);
      break;
    default:
      break;
  }
}

void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  on_window_event(app, window, event, [] { return read_app_settings().onboarding_completed; });
}

}  // namespace vimse
