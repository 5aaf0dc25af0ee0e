// The page commands whose subsystem this build does not have: described from their declaration
// here, so the pages' bindings know them, and answered as unknown ("Command … not found"), which
// the pages read as a feature this build lacks. A subsystem that registers one of them removes its
// declaration here in the same change.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "secure_input/status.hpp"

namespace vimse::commands {

void declare_unbuilt_commands(CommandTable& t) {
  // Settings, shortcuts and the application: the keyboard listener that counts events exists on
  // another platform only.
  t.declare<base::Result<secure_input::KeyboardDiagnosticReport, std::string>(std::optional<std::uint32_t>)>(
      "run_keyboard_diagnostic",
      " Counts keyboard and mouse events for `duration_secs` seconds, clamped to 3 to 30, or for 10\n"
      " seconds when it is null, and returns the counts; key identities are never captured.",
      "duration_secs");
}

}  // namespace vimse::commands
