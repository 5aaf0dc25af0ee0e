#pragma once
// The window module's page commands ("plugin:window|<command>") that this shell answers: reading
// a window's title and state, and the drag of a frameless window. Each acts on the window named
// by the argument `label`, or on the calling window without one.
//
//   title -> text; is_visible, is_minimized, is_focused -> bool
//   start_dragging -> null: the page's window is the browser's here, which drags itself
#include "shell/application.hpp"

namespace shell {

void add_window_commands(App& app);

}  // namespace shell
