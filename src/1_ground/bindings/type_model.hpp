#pragma once
// The page interface as data: type expressions, named record and enumeration descriptions, and the
// type collection that holds each named type once.
//
// Descriptions are built from the same declarations that drive the JSON reader and writer
// (describe.hpp), so a record cannot be described one way and serialised another. Nothing in the
// running application reads them after start-up; they state the contract the pages follow.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimse::bindings {

// In the order of their kind codes 0 to 16.
enum class Primitive : std::uint8_t {
  i8, i16, i32, i64, i128, isize, u8, u16, u32, u64, u128, usize, f32, f64, Bool, Char, String
};

// "i8" ... "usize", "f32", "f64", "bool", "char", "text": the names the command catalogue writes.
std::string_view primitive_name(Primitive p);

struct Deprecation {
  std::optional<std::string> note;
  std::optional<std::string> since;
  friend bool operator==(const Deprecation&, const Deprecation&) = default;
};

// A named type's identity: its name and a 64-bit hash fixed for its place of definition. Ordered
// by the name's bytes, then by the hash.
struct TypeId {
  std::string name;
  std::uint64_t hash = 0;
  friend bool operator==(const TypeId&, const TypeId&) = default;
  friend std::strong_ordering operator<=>(const TypeId& a, const TypeId& b) {
    if (int c = a.name.compare(b.name); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.hash <=> b.hash;
  }
};

// Where a named type is defined: "src/kvisl/mote/mod:868:35".
struct Location {
  std::string file;  // below the application folder, without extension: "src/4_product/mote/mod"
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Location&, const Location&) = default;
};

// Parses "file:line:column"; nullopt for any other form.
std::optional<Location> parse_location(std::string_view text);
// "vimse_app_lib::kvisl::mote" for "src/4_product/mote/mod": the library name, then the folders and the
// file below src joined by "::"; a `mod` file stands for its folder.
std::string module_path(std::string_view file);
// FNV-1a 64 of "Name::module::path:line:column": two definitions of one name in different places
// get different identifiers.
std::uint64_t type_hash(std::string_view name, const Location& location);
TypeId make_type_id(std::string_view name, const Location& location);

struct RecordShape;
struct EnumShape;

struct TypeExpr {
  enum class Kind : std::uint8_t {
    Any, Unknown, Primitive, Literal, List, Map, Nullable, Record, Enum, Tuple, Reference, Generic
  };
  Kind kind = Kind::Any;
  vimse::bindings::Primitive primitive = vimse::bindings::Primitive::Bool;  // Primitive
  std::string literal;                  // Literal: the value's JSON text
  std::vector<TypeExpr> items;          // List, Nullable: [inner]; Map: [key, value]; Tuple: elements;
                                        // Reference: generic arguments
  std::optional<std::uint64_t> length;  // List: a fixed length
  bool unique = false;                  // List: unique elements
  std::shared_ptr<const RecordShape> record;     // Record given in place
  std::shared_ptr<const EnumShape> enumeration;  // Enum given in place
  TypeId ref;                           // Reference: the named type; Generic: ref.name is the parameter

  static TypeExpr any() { return TypeExpr{}; }
  static TypeExpr of(vimse::bindings::Primitive p);
  static TypeExpr list(TypeExpr item);
  static TypeExpr map(TypeExpr key, TypeExpr value);
  static TypeExpr nullable(TypeExpr inner);
  static TypeExpr tuple(std::vector<TypeExpr> items = {});
  static TypeExpr reference(TypeId id);
  static TypeExpr in_place(RecordShape shape);
  static TypeExpr in_place(EnumShape shape);

  friend bool operator==(const TypeExpr& a, const TypeExpr& b);
};

struct FieldDesc {
  std::string name;  // the wire name; empty for an unnamed field
  std::string doc;
  std::optional<Deprecation> deprecation;
  std::optional<TypeExpr> type;  // none: a field that never travels (skipped, or never written)
  bool optional = false;         // the key may be missing; the reader takes the default
  bool flatten = false;
  friend bool operator==(const FieldDesc&, const FieldDesc&) = default;
};

enum class Fields : std::uint8_t { Unit, Unnamed, Named };

struct RecordShape {
  std::string name;
  std::vector<std::string> generics;
  Fields fields_kind = Fields::Named;
  std::vector<FieldDesc> fields;
  std::optional<std::string> tag;
  TypeId id;
  friend bool operator==(const RecordShape&, const RecordShape&) = default;
};

struct Representation {
  enum class Kind : std::uint8_t { External, Internal, Adjacent, Untagged };
  Kind kind = Kind::External;
  std::string tag;      // Internal, Adjacent
  std::string content;  // Adjacent
  friend bool operator==(const Representation&, const Representation&) = default;
};

struct VariantShape {
  std::string name;
  std::string doc;
  std::optional<Deprecation> deprecation;
  bool skip = false;
  Fields fields_kind = Fields::Unit;
  std::vector<FieldDesc> fields;
  friend bool operator==(const VariantShape&, const VariantShape&) = default;
};

struct EnumShape {
  std::string name;
  std::vector<std::string> generics;
  Representation repr;
  std::vector<VariantShape> variants;
  TypeId id;
  friend bool operator==(const EnumShape&, const EnumShape&) = default;
};

struct NamedType {
  std::string name;
  std::string doc;
  std::optional<Deprecation> deprecation;
  TypeId id;
  Location location;
  TypeExpr shape;  // Record, Enum, or (for a map alias) Map
  std::string module() const { return module_path(location.file); }
  friend bool operator==(const NamedType&, const NamedType&) = default;
};

// Each named type once, keyed and ordered by (name bytes, hash). An entry is a placeholder while
// its type is being described, so a type that refers back to itself finds it instead of recursing.
class TypeCollection {
 public:
  using Entry = std::optional<NamedType>;  // nullopt: the placeholder

  bool contains(const TypeId& id) const { return entries_.count(id) != 0; }
  // The finished description, or null for a placeholder or an unknown key.
  const NamedType* find(const TypeId& id) const;
  // The first finished type of that name (in hash order).
  const NamedType* find(std::string_view name) const;
  bool is_placeholder(const TypeId& id) const;

  // Registration's steps: a placeholder first, then the finished description in its place.
  void insert_placeholder(const TypeId& id);
  void finish(NamedType type);

  std::size_t size() const { return entries_.size(); }
  const std::map<TypeId, Entry>& entries() const { return entries_; }
  friend bool operator==(const TypeCollection&, const TypeCollection&) = default;

 private:
  std::map<TypeId, Entry> entries_;
};

// The catalogue notation: "text", "u64", "`ModelInfo`", "`ModelInfo`?", "[text]", "{text: text}",
// "()", "(A, B)", "\"x\"" for a literal.
std::string notation(const TypeExpr& type);

}  // namespace vimse::bindings
