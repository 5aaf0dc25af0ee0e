#pragma once
// The resting pill's forms: the plain pill, the pill with its menu open, and the pill with the key
// hint above it. The page's commands set the flags; the window takes the form they choose while
// its bottom edge and centre line stay where they are.
#include <atomic>
#include <string_view>

#include "5_desktop/overlay/placement.hpp"
#include "platform/window_manager.hpp"

namespace shell {
class App;
}

namespace vimse::overlay {

// Written by the pill's commands; turned off by set_overlay_state outside "rest" and by the hide.
std::atomic<bool>& pill_menu_open();
std::atomic<bool>& pill_hint_open();
// «Starter møte …» shows: the pill waits at the bottom centre, where the meeting pill appears.
std::atomic<bool>& meeting_starting_shown();

// "menu" while the menu is open, else "hint" while the hint shows, else "rest".
std::string_view rest_pill_form();
// rest 200 x 44, menu 200 x 176, hint 280 x 96 (logical pixels).
PillSize rest_form_size(std::string_view form);

// The bounds of a window of cx x cy whose bottom edge and horizontal centre are those of `current`.
platform::ScreenRect keep_bottom_centre(const platform::ScreenRect& current, std::int32_t cx, std::int32_t cy);

// Main thread. Gives the pill window the size of the form the flags choose, the pill staying
// where it is on the screen; a failure is logged.
void resize_rest_pill(shell::App& app);
// Main thread. Shows the rest state again (placed for the current edge) while the pill still
// rests; otherwise nothing.
void reshow_rest_pill(shell::App& app);

}  // namespace vimse::overlay
