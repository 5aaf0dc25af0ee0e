#pragma once
// Every page command's name and kind, fixed when the program is built, in registration order.
// A command is registered under one of these names with the same kind; one not registered yet
// answers as unknown.
#include <span>
#include <string_view>

#include "bindings/commands.hpp"

namespace vimse::commands {

struct CommandName {
  std::string_view name;
  bindings::Execution kind = bindings::Execution::Immediate;
};

// The 240 names: lower-case words joined by "_", 9 to 42 bytes long.
std::span<const CommandName> command_names();
// The entry with exactly this name, or null. A scan: for registration, not for dispatch.
const CommandName* find_command_name(std::string_view name);

}  // namespace vimse::commands
