#pragma once
// What a window does when it is asked to close or the system theme changes; bringing the main
// window to the user is in application/window_show.hpp. Closing a window never ends the program:
// the main window is minimised until onboarding is complete and hidden afterwards; every other
// window is hidden.
#include <functional>

#include "1_ground/application/window_show.hpp"

namespace shell {
class App;
class Window;
struct WindowEvent;
}  // namespace shell

namespace vimse {

// Whether onboarding is complete, read at the moment of the close request.
using OnboardingCompleted = std::function<bool()>;

// The window-event handler of every window (main thread). The default reads the settings.
void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);
void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event,
                     const OnboardingCompleted& onboarding_completed);

}  // namespace vimse
