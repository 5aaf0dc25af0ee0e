#pragma once
// What a click on an item of the tray menu does. The handler runs on the main thread and does quick
// work in place; meeting start, stop and folder changes run on threads of their own, and the quit
// and restart questions are answered on a worker thread.
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace vimse::tray {

// What the main window hears to open its settings page at a section (payload {"section": text}).
inline constexpr std::string_view kOpenSettingsEvent = "kvisla-open-settings";

void handle_menu_event(shell::App& app, std::string_view id);
// Shows the main window and asks it for its settings page, scrolled to the section (used only
// when it is made of "-", ASCII letters and digits).
void open_settings_section(shell::App& app, std::optional<std::string_view> section);
// The section as the request carries it: empty unless every character is "-", an ASCII letter or
// an ASCII digit.
std::string settings_section(std::optional<std::string_view> section);
// The restart into a downloaded update, asking first while a meeting records.
void restart_after_confirm(shell::App& app);
// Copies the last dictated text to the clipboard.
void copy_last_transcript(shell::App& app);

}  // namespace vimse::tray
