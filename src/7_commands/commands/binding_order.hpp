#pragma once
// What the command table knows of the commands' names besides their declarations: the form of a
// name and the order the pages' bindings list the commands in.
#include <cstddef>
#include <span>
#include <string_view>

namespace vimse::commands {

inline constexpr std::size_t kShortestCommandName = 9;
inline constexpr std::size_t kLongestCommandName = 42;

// Lower-case words joined by "_", 9 to 42 bytes long.
bool is_command_name(std::string_view name);

// The commands the bindings list first, in their order; every other command follows them in
// registration order. Each name here is declared by some group.
std::span<const std::string_view> binding_order();

}  // namespace vimse::commands
