/*
 * Turns the describing functions taken from a command's signature into a CommandDesc, keeps the
 * descriptions in a list and renders them as catalogue text. Describing also fills the caller's
 * type collection, arguments first and the result last. A wrong count of names or a repeated
 * command name panics instead of returning an error.
 */
#include "1_ground/bindings/commands.hpp"

#include <fmt/core.h>

#include "base/thread.hpp"

namespace vimse::bindings {

CommandDesc detail::describe_signature(TypeCollection& c, CommandInfo info,
                                       std::span<const std::string_view> argument_names,
                                       std::span<const Describer> arguments, const ResultInfo& result) {
  // Must precede the loop, which indexes both spans by one counter. The variadic describe_command
  // checks this at compile time; a caller that passes a span is checked only here.
  if (argument_names.size() != arguments.size())
    base::panic(fmt::format("command `{}`: one name per page-visible argument", info.name));
  CommandDesc out;
  out.name = std::string(info.name);
  out.asynchronous = info.execution == Execution::Async;
  out.documentation = std::string(info.documentation);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    out.arguments.push_back({std::string(argument_names[i]), arguments[i](c)});
  out.result.kind = result.kind;
  if (result.kind == CommandResult::Kind::Fallible) {
    // A Result<void, E> has a null `ok` function, so calling it unguarded would crash. The empty
    // tuple keeps `ok` filled, which notation relies on.
    out.result.ok = result.ok ? result.ok(c) : TypeExpr::tuple();
    out.result.error = result.error(c);
  } else if (result.kind == CommandResult::Kind::Value) {
    out.result.ok = result.ok(c);
  }
  return out;
}

void CommandList::add(CommandDesc command) {
  if (find(command.name) != nullptr) base::panic(fmt::format("command `{}` is described twice", command.name));
  commands_.push_back(std::move(command));
}

// The pointer leads into commands_, so a later add may leave it dangling.
const CommandDesc* CommandList::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::string notation(const CommandResult& result) {
  switch (result.kind) {
    case CommandResult::Kind::None:
      return "—";
    case CommandResult::Kind::Value:
      // Dereferenced unchecked: a Value must carry `ok`, and a Fallible both `ok` and `error`, as
      // describe_signature sets them.
      return notation(*result.ok);
    case CommandResult::Kind::Fallible:
      return notation(*result.ok) + ", error " + notation(*result.error);
  }
  return "—";
}

std::string notation(const std::vector<Argument>& arguments) {
  if (arguments.empty()) return "none";
  std::string out;
  for (const auto& a : arguments) {
    if (!out.empty()) out += "; ";
    out += fmt::format("`{}`: {}", a.name, notation(a.type));
  }
  return out;
}

std::string notation(const CommandDesc& command) {
  return fmt::format("{}\t{}\t{}\t{}", command.name, command.asynchronous ? "async" : "immediate",
                     notation(command.arguments), notation(command.result));
}

}  // namespace vimse::bindings
