// Writes the page commands' descriptions as JSON on standard output, for the generator of the
// pages' command bindings (frontend/scripts/generate-bindings.mjs):
//
//   [{"name": "change_binding", "registered": true, "arguments": [{"name": "id", "key": "id",
//     "type": "string"}, ...], "result": "fallible" | "value" | "none", "ok": <TS type>,
//     "error": <TS type>}, ...]
//
// every name of the command name table in its order; a name that no group registers yet carries
// only "name" and "registered": false. Types are TypeScript type texts; named records and
// enumerations are "unknown" to the pages for now.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "bindings/commands.hpp"
#include "commands/command_names.hpp"
#include "commands/command_table.hpp"
#include "json.hpp"
#include "runtime.hpp"

namespace {

using vimse::bindings::Primitive;
using vimse::bindings::TypeExpr;

std::string ts_type(const TypeExpr& type) {
  switch (type.kind) {
    case TypeExpr::Kind::Primitive:
      switch (type.primitive) {
        case Primitive::Bool: return "boolean";
        case Primitive::Char:
        case Primitive::String: return "string";
        default: return "number";
      }
    case TypeExpr::Kind::Literal: return type.literal;
    case TypeExpr::Kind::List: {
      const std::string item = ts_type(type.items.at(0));
      return item.find(' ') == std::string::npos ? item + "[]" : fmt::format("({})[]", item);
    }
    case TypeExpr::Kind::Map: return fmt::format("Partial<Record<{}, {}>>", ts_type(type.items.at(0)), ts_type(type.items.at(1)));
    case TypeExpr::Kind::Nullable: return fmt::format("{} | null", ts_type(type.items.at(0)));
    case TypeExpr::Kind::Tuple: {
      if (type.items.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + ts_type(type.items[i]);
      return out + "]";
    }
    default: return "unknown";
  }
}

std::string_view shape(vimse::bindings::CommandResult::Kind kind) {
  using Kind = vimse::bindings::CommandResult::Kind;
  return kind == Kind::Fallible ? "fallible" : kind == Kind::Value ? "value" : "none";
}

}  // namespace

int main() {
  auto table = vimse::commands::build_command_table(base::shared_runtime());
  vimse::bindings::TypeCollection types;
  const vimse::bindings::CommandList described = table->describe(types);
  using base::json::quote;
  std::string out = "[";
  bool first = true;
  for (const auto& name : vimse::commands::command_names()) {
    out += first ? "\n" : ",\n";
    first = false;
    const auto* command = described.find(name.name);
    if (command == nullptr) {
      out += fmt::format("  {{\"name\": {}, \"registered\": false}}", quote(name.name));
      continue;
    }
    std::string arguments;
    for (const auto& argument : command->arguments)
      arguments += fmt::format("{}{{\"name\": {}, \"key\": {}, \"type\": {}}}", arguments.empty() ? "" : ", ",
                               quote(argument.name), quote(vimse::commands::camel_case(argument.name)),
                               quote(ts_type(argument.type)));
    out += fmt::format("  {{\"name\": {}, \"registered\": true, \"arguments\": [{}], \"result\": \"{}\"", quote(command->name),
                       arguments, shape(command->result.kind));
    if (command->result.ok) out += fmt::format(", \"ok\": {}", quote(ts_type(*command->result.ok)));
    if (command->result.error) out += fmt::format(", \"error\": {}", quote(ts_type(*command->result.error)));
    out += "}";
  }
  out += "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
