#pragma once
// The tray at start-up: the state record, the icon with the idle image for the theme, the product
// name and version as tooltip, the menu and icon handlers, and the listeners that keep it in step.
namespace shell {
class App;
}

namespace vimse::tray {

// Main thread, during the core start-up; hides the icon when show_tray_icon is off.
void create_tray(shell::App& app);

}  // namespace vimse::tray
