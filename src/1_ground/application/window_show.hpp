#pragma once
// The main window (label "main"): bringing it to the user with or without the focus, from any
// floor; and the hook through which the tray follows the theme.
#include <functional>
#include <string_view>

namespace shell {
class App;
}  // namespace shell

namespace vimse {

inline constexpr std::string_view kMainWindowLabel = "main";

// Unminimises, shows and focuses the main window, logging each step that fails and going on; logs
// the labels of the windows there are when there is no main window. Any thread.
void show_main_window(shell::App& app);

// Prints "main window: <address>" on standard output: a fresh address of the main window's page,
// good for one use within a minute. Here the window is whatever browser opens that address
// (scripts/run opens one), so a second start that shows the window hands out a new address too.
void print_main_window_address(shell::App& app);

// On the main thread: shows the main window without taking the focus from the window in front,
// and asks for the user's attention unless the main window is already in front. Any thread.
void post_show_window(shell::App& app);

// What the tray registers to follow the theme: rebuilt after every theme change of a window.
struct TraySyncHook {
  std::function<void(shell::App&)> sync;
};

}  // namespace vimse
