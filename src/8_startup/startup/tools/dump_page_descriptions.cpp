// Writes the page commands' descriptions and the type collection they fill as JSON on standard
// output, for the generator of the pages' bindings (frontend/scripts/generate-bindings.mjs):
//
//   {"commands": [{"name": "change_binding", "doc": " Gives ...", "arguments": [{"name": "id",
//     "key": "id", "type": "string"}, ...], "result": "fallible" | "value" | "none",
//     "ok": <TS type>, "error": <TS type>, "catalogue": "<the command's catalogue row>",
//     "time_limit_ms": <how long a page waits, where not the pages' default>}, ...],
//    "events": [{"name": "history-update-payload", "payload": "HistoryUpdatePayload"}, ...],
//    "types": [{"name": "HistoryEntry", "doc": "", "location": "src/managers/history:77:48",
//     "shape": <shape>}, ...]}
//
// every page command in registration order, registered or only declared. Command types are
// TypeScript type texts that name the page types of types.gen.ts. The types come in the collection's order, each shape
// as data (type_json below) for the generator to write as page types.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "1_ground/bindings/commands.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "8_startup/startup/app.hpp"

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
    // As the generator writes maps in the page types.
    case TypeExpr::Kind::Map:
      return fmt::format("{{ [key in {}]?: {} }}", ts_type(type.items.at(0)), ts_type(type.items.at(1)));
    case TypeExpr::Kind::Nullable: return fmt::format("{} | null", ts_type(type.items.at(0)));
    case TypeExpr::Kind::Tuple: {
      if (type.items.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + ts_type(type.items[i]);
      return out + "]";
    }
    case TypeExpr::Kind::Reference: return type.ref.name;
    default: return "unknown";
  }
}

using base::json::quote;

// A type expression as data: {"primitive": "u64"}, {"nullable": T}, {"list": T}, {"map": [K, V]},
// {"tuple": [...]}, {"ref": "Name"}, {"literal": "<json>"}, {"record": R}, {"enum": E}, "any".
std::string type_json(const TypeExpr& type);

std::string_view fields_kind(vimse::bindings::Fields kind) {
  using vimse::bindings::Fields;
  return kind == Fields::Unit ? "unit" : kind == Fields::Unnamed ? "unnamed" : "named";
}

std::string fields_json(const std::vector<vimse::bindings::FieldDesc>& fields) {
  std::string out = "[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    out += fmt::format("{}{{\"name\": {}, \"doc\": {}, \"optional\": {}, \"flatten\": {}", i ? ", " : "",
                       quote(f.name), quote(f.doc), f.optional, f.flatten);
    // A field without a type never travels.
    if (f.type) out += fmt::format(", \"type\": {}", type_json(*f.type));
    out += "}";
  }
  return out + "]";
}

std::string record_json(const vimse::bindings::RecordShape& r) {
  return fmt::format("{{\"fields_kind\": \"{}\", \"fields\": {}}}", fields_kind(r.fields_kind), fields_json(r.fields));
}

std::string enum_json(const vimse::bindings::EnumShape& e) {
  using Kind = vimse::bindings::Representation::Kind;
  const std::string_view repr = e.repr.kind == Kind::External   ? "external"
                                : e.repr.kind == Kind::Internal ? "internal"
                                : e.repr.kind == Kind::Adjacent ? "adjacent"
                                                                : "untagged";
  std::string variants = "[";
  for (std::size_t i = 0; i < e.variants.size(); ++i) {
    const auto& v = e.variants[i];
    variants += fmt::format("{}{{\"name\": {}, \"doc\": {}, \"skip\": {}, \"fields_kind\": \"{}\", \"fields\": {}}}",
                            i ? ", " : "", quote(v.name), quote(v.doc), v.skip, fields_kind(v.fields_kind),
                            fields_json(v.fields));
  }
  return fmt::format("{{\"repr\": \"{}\", \"tag\": {}, \"content\": {}, \"variants\": {}]}}", repr,
                     quote(e.repr.tag), quote(e.repr.content), variants);
}

std::string type_json(const TypeExpr& type) {
  auto items = [&] {
    std::string out = "[";
    for (std::size_t i = 0; i < type.items.size(); ++i) out += (i ? ", " : "") + type_json(type.items[i]);
    return out + "]";
  };
  switch (type.kind) {
    case TypeExpr::Kind::Primitive:
      return fmt::format("{{\"primitive\": {}}}", quote(vimse::bindings::primitive_name(type.primitive)));
    case TypeExpr::Kind::Literal: return fmt::format("{{\"literal\": {}}}", quote(type.literal));
    case TypeExpr::Kind::List: return fmt::format("{{\"list\": {}}}", type_json(type.items.at(0)));
    case TypeExpr::Kind::Nullable: return fmt::format("{{\"nullable\": {}}}", type_json(type.items.at(0)));
    case TypeExpr::Kind::Map: return fmt::format("{{\"map\": {}}}", items());
    case TypeExpr::Kind::Tuple: return fmt::format("{{\"tuple\": {}}}", items());
    case TypeExpr::Kind::Reference: return fmt::format("{{\"ref\": {}}}", quote(type.ref.name));
    case TypeExpr::Kind::Record:
      if (type.record) return fmt::format("{{\"record\": {}}}", record_json(*type.record));
      return "\"any\"";
    case TypeExpr::Kind::Enum:
      if (type.enumeration) return fmt::format("{{\"enum\": {}}}", enum_json(*type.enumeration));
      return "\"any\"";
    default: return "\"any\"";
  }
}

std::string types_json(const vimse::bindings::TypeCollection& types) {
  std::string out = "[";
  bool first = true;
  for (const auto& [id, entry] : types.entries()) {
    if (!entry) continue;
    out += fmt::format("{}\n  {{\"name\": {}, \"doc\": {}, \"location\": {}, \"module\": {}, \"shape\": {}}}",
                       first ? "" : ",", quote(entry->name), quote(entry->doc),
                       quote(fmt::format("{}:{}:{}", entry->location.file, entry->location.line, entry->location.column)),
                       quote(entry->module()), type_json(entry->shape));
    first = false;
  }
  return out + "\n]";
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
  // The typed events join the same collection, as at start-up.
  const vimse::bindings::EventList events = vimse::typed_events().build(types);
  std::string out = "{\"commands\": [";
  bool first = true;
  for (const auto& c : described.commands()) {
    out += first ? "\n" : ",\n";
    first = false;
    const auto* command = &c;
    std::string arguments;
    for (const auto& argument : command->arguments)
      arguments += fmt::format("{}{{\"name\": {}, \"key\": {}, \"type\": {}}}", arguments.empty() ? "" : ", ",
                               quote(argument.name), quote(vimse::commands::camel_case(argument.name)),
                               quote(ts_type(argument.type)));
    out += fmt::format("  {{\"name\": {}, \"doc\": {}, \"arguments\": [{}], \"result\": \"{}\", \"catalogue\": {}",
                       quote(command->name), quote(command->documentation), arguments, shape(command->result.kind),
                       quote(vimse::bindings::notation(*command)));
    if (command->result.ok) out += fmt::format(", \"ok\": {}", quote(ts_type(*command->result.ok)));
    if (command->result.error) out += fmt::format(", \"error\": {}", quote(ts_type(*command->result.error)));
    if (command->time_limit_ms) out += fmt::format(", \"time_limit_ms\": {}", *command->time_limit_ms);
    out += "}";
  }
  out += "\n],\n\"events\": [";
  for (std::size_t i = 0; i < events.events.size(); ++i)
    out += fmt::format("{}\n  {{\"name\": {}, \"payload\": {}}}", i ? "," : "", quote(events.events[i].name),
                       quote(events.events[i].payload.ref.name));
  out += "\n],\n\"types\": " + types_json(types) + "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
