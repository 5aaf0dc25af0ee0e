// The page commands whose subsystem this build does not have: described from their declaration
// here, so the pages' bindings know them, and answered as unknown ("Command … not found"), which
// the pages read as a feature this build lacks. A subsystem that registers one of them removes its
// declaration here in the same change.
#include "7_commands/commands/command_table.hpp"

namespace vimse::commands {

void declare_unbuilt_commands(CommandTable&) {
  // Every page command has its subsystem in this build.
}

}  // namespace vimse::commands
