// Must not compile: a command group written as its file's guide says, without its line in
// KV_COMMAND_GROUPS (built only by its test, which expects the compiler to miss the group's tag).
#include "7_commands/commands/command_table.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::unlisted_probe) {}

}  // namespace vimse::commands
