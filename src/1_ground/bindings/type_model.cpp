/*
 * Builds, compares and prints the type descriptions of the page interface. A location text is
 * parsed into file, line and column; the file gives a module path, and name, module path and
 * position are hashed into the TypeId that keys a TypeCollection. The TypeExpr factories set the
 * kind and the members that kind uses, and notation reads those members back as text. A collection
 * entry goes from placeholder to finished description, and find returns only finished ones.
 */
#include "1_ground/bindings/type_model.hpp"

#include <array>
#include <charconv>

#include <fmt/core.h>

#include "base/encoding.hpp"

namespace vimse::bindings {

std::string_view primitive_name(Primitive p) {
  // Indexed by the enumerator's value, so the names must keep the enumeration's order; a value
  // above 16 would read past the array.
  static constexpr std::array<std::string_view, 17> kNames = {
      "i8", "i16", "i32", "i64", "i128", "isize", "u8", "u16", "u32",
      "u64", "u128", "usize", "f32", "f64", "bool", "char", "text"};
  return kNames[static_cast<std::size_t>(p)];
}

namespace {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so 2x yields 2 with text left
  // over and is refused. A number too large for 32 bits sets the error code and is refused too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Location> parse_location(std::string_view text) {
  auto last = text.rfind(':');
  // With last at 0, last - 1 below would wrap round and search the whole text again.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  auto middle = text.rfind(':', last - 1);
  if (middle == std::string_view::npos || middle == 0) return std::nullopt;
  auto line = parse_u32(text.substr(middle + 1, last - middle - 1));
  auto column = parse_u32(text.substr(last + 1));
  if (!line || !column) return std::nullopt;
  return Location{std::string(text.substr(0, middle)), *line, *column};
}

std::string module_path(std::string_view file) {
  std::string path = "vimse_app_lib";
  if (file.starts_with("src/")) file.remove_prefix(4);
  while (!file.empty()) {
    auto slash = file.find('/');
    std::string_view part = file.substr(0, slash);
    bool last = slash == std::string_view::npos;
    // Only the final part may be dropped, so a folder named mod further up stays in the path.
    if (!(last && part == "mod")) {
      path += "::";
      path += part;
    }
    // Emptying the view ends the loop. Without a slash, slash + 1 would wrap to 0 and give the
    // same text again without end.
    file = last ? std::string_view() : file.substr(slash + 1);
  }
  return path;
}

std::uint64_t type_hash(std::string_view name, const Location& location) {
  // HistoryEntry at src/managers/history:77:48 is hashed as
  // HistoryEntry::vimse_app_lib::managers::history:77:48. Any change to this format gives every
  // type a new id.
  return base::fnv1a_64(
      fmt::format("{}::{}:{}:{}", name, module_path(location.file), location.line, location.column));
}

TypeId make_type_id(std::string_view name, const Location& location) {
  return TypeId{std::string(name), type_hash(name, location)};
}

TypeExpr TypeExpr::of(vimse::bindings::Primitive p) {
  TypeExpr t;
  t.kind = Kind::Primitive;
  t.primitive = p;
  return t;
}

TypeExpr TypeExpr::list(TypeExpr item) {
  TypeExpr t;
  t.kind = Kind::List;
  t.items.push_back(std::move(item));
  return t;
}

TypeExpr TypeExpr::map(TypeExpr key, TypeExpr value) {
  TypeExpr t;
  t.kind = Kind::Map;
  // Key first, then value: notation reads items 0 and 1 in that order.
  t.items.push_back(std::move(key));
  t.items.push_back(std::move(value));
  return t;
}

TypeExpr TypeExpr::nullable(TypeExpr inner) {
  TypeExpr t;
  t.kind = Kind::Nullable;
  t.items.push_back(std::move(inner));
  return t;
}

TypeExpr TypeExpr::tuple(std::vector<TypeExpr> items) {
  TypeExpr t;
  t.kind = Kind::Tuple;
  t.items = std::move(items);
  return t;
}

TypeExpr TypeExpr::reference(TypeId id) {
  TypeExpr t;
  t.kind = Kind::Reference;
  t.ref = std::move(id);
  return t;
}

TypeExpr TypeExpr::in_place(RecordShape shape) {
  TypeExpr t;
  t.kind = Kind::Record;
  // Copies of the expression share this one shape, which is const so that no copy can change it
  // for the others.
  t.record = std::make_shared<const RecordShape>(std::move(shape));
  return t;
}

TypeExpr TypeExpr::in_place(EnumShape shape) {
  TypeExpr t;
  t.kind = Kind::Enum;
  t.enumeration = std::make_shared<const EnumShape>(std::move(shape));
  return t;
}

namespace {
template <class T>
bool same_pointee(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // Two absent shapes are equal, and an absent one never equals a present one. Otherwise the
  // shapes themselves are compared, so types built separately can be equal.
  if (!a || !b) return !a && !b;
  return *a == *b;
}
}  // namespace

bool operator==(const TypeExpr& a, const TypeExpr& b) {
  // Every member counts, including those the kind does not use, so unused members must keep their
  // defaults for equal types to compare equal.
  return a.kind == b.kind && a.primitive == b.primitive && a.literal == b.literal && a.items == b.items &&
         a.length == b.length && a.unique == b.unique && same_pointee(a.record, b.record) &&
         same_pointee(a.enumeration, b.enumeration) && a.ref == b.ref;
}

const NamedType* TypeCollection::find(const TypeId& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second) return nullptr;
  return &*it->second;
}

const NamedType* TypeCollection::find(std::string_view name) const {
  // Keys of one name sit next to each other, ordered by hash.
  auto it = entries_.lower_bound(TypeId{std::string(name), 0});
  // Hash 0 is the lowest, so the walk starts at the name's first key; placeholders are passed
  // over.
  for (; it != entries_.end() && it->first.name == name; ++it) {
    if (it->second) return &*it->second;
  }
  return nullptr;
}

bool TypeCollection::is_placeholder(const TypeId& id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && !it->second;
}

// try_emplace leaves an existing entry alone, so a repeated call does not wipe a finished
// description.
void TypeCollection::insert_placeholder(const TypeId& id) { entries_.try_emplace(id); }

void TypeCollection::finish(NamedType type) {
  // The key is a copy, so the stored description keeps its own id. Without an earlier placeholder,
  // the subscript below creates the entry.
  TypeId id = type.id;
  entries_[std::move(id)] = std::move(type);
}

std::string notation(const TypeExpr& type) {
  using Kind = TypeExpr::Kind;
  switch (type.kind) {
    case Kind::Any:
      return "any";
    case Kind::Unknown:
      return "unknown";
    case Kind::Primitive:
      return std::string(primitive_name(type.primitive));
    case Kind::Literal:
      return type.literal;
    case Kind::List:
      // at throws std::out_of_range if the item is missing. A fixed length and the unique flag are
      // not printed, so unequal lists can read the same.
      return "[" + notation(type.items.at(0)) + "]";
    case Kind::Map:
      return "{" + notation(type.items.at(0)) + ": " + notation(type.items.at(1)) + "}";
    case Kind::Nullable:
      return notation(type.items.at(0)) + "?";
    case Kind::Record:
      // A shape given in place prints only its name, not its fields.
      return type.record ? type.record->name : "record";
    case Kind::Enum:
      return type.enumeration ? type.enumeration->name : "enum";
    case Kind::Tuple: {
      std::string out = "(";
      for (std::size_t i = 0; i < type.items.size(); ++i) {
        if (i) out += ", ";
        out += notation(type.items[i]);
      }
      return out + ")";
    }
    case Kind::Reference: {
      std::string out = "`" + type.ref.name + "`";
      // Generic arguments go after the closing backquote: items text and u8 add <text, u8>.
      if (!type.items.empty()) {
        out += "<";
        for (std::size_t i = 0; i < type.items.size(); ++i) {
          if (i) out += ", ";
          out += notation(type.items[i]);
        }
        out += ">";
      }
      return out;
    }
    case Kind::Generic:
      return type.ref.name;
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return "any";
}

}  // namespace vimse::bindings
