#pragma once
// The pill window at start-up: created hidden on the monitor the pill would use, made
// non-activating, then the watch thread and one hide (which brings up a meeting pill).
namespace shell {
class App;
}

namespace vimse::overlay {

inline constexpr const char* kPillPage = "/src/overlay/index.html";
inline constexpr const char* kPillTitle = "Tar opp";

// The window alone, recorded in the window manager's table; false when none was made.
bool make_pill_window(shell::App& app);
// The window, the watch thread and the first hide. Does nothing but log when no monitor is known or the window cannot be created.
void create_pill_window(shell::App& app);

}  // namespace vimse::overlay
