// The ping counter's command.
#include "7_commands/commands/command_table.hpp"
#include "3_managers/count/count_manager.hpp"

namespace vimse::commands {

namespace {

count::CountRecord ping_count(shell::App& app, Managed<count::CountManager> counter, std::string name) {
  return count::ping_and_tell(app, *counter, std::move(name));
}

}  // namespace

// The names after the help text match the parameters of ping_count that follow `app`, in the same
// order; `app` itself is given no name here.
void register_group(CommandTable& t, group::count) {
  t.immediate<&ping_count>("ping_count", " Counts one ping from `name` and tells every window the new count.",
                           "counter", "name");
}

}  // namespace vimse::commands
