/*
 * Builds the command table by expanding KV_COMMAND_GROUPS into one register_group call per listed
 * group, in list order, then declares the unbuilt commands.
 */
#include "7_commands/commands/command_table.hpp"

#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

std::shared_ptr<CommandTable> build_command_table(base::Runtime& runtime) {
  auto table = std::make_shared<CommandTable>(runtime);
#define KV_COMMAND_GROUP_CALL(name) register_group(*table, group::name{});
  KV_COMMAND_GROUPS(KV_COMMAND_GROUP_CALL)
#undef KV_COMMAND_GROUP_CALL
  declare_unbuilt_commands(*table);
  return table;
}

}  // namespace vimse::commands
