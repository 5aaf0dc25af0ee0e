#pragma once
// The shortcut back end over the framework's global-shortcut service: a binding's text is checked,
// parsed and registered with a handler that passes its presses and releases to handle_shortcut.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
struct ParsedShortcut;
enum class ShortcutState : std::uint8_t;
}  // namespace shell

namespace vimse {

// Whether the service can carry the text: not empty, no Fn key, a main key besides the modifiers,
// and a text the service parses.
base::Result<void, std::string> validate_global_shortcut(std::string_view shortcut);
base::Result<void, std::string> register_global_shortcut(shell::App& app, const ShortcutBinding& binding);
base::Result<void, std::string> unregister_global_shortcut(shell::App& app, const ShortcutBinding& binding);

// What the service runs for a registered shortcut: ignores a shortcut other than `held`.
void global_shortcut_handler(shell::App& app, const std::string& binding_id, const shell::ParsedShortcut& held,
                             std::string_view fired, shell::ShortcutState state);

}  // namespace vimse
