#pragma once
// Descriptions derived from the JSON declarations: a type that has a RecordDesc, EnumDesc or
// VariantDesc (base/json.hpp) is described from that same declaration, so its fields, wire names,
// order, optionality and tagging cannot drift from what its reader and writer do.
//
// What the JSON layer does not need but a description does is declared beside it, in the same
// specialisation:
//
//   template <> struct base::json::RecordDesc<HistoryEntry> {
//     static constexpr std::string_view name = "HistoryEntry";
//     static constexpr std::string_view location = "src/managers/history:77:48";  // required
//     static constexpr std::string_view doc = " One dictation.";                  // optional
//     static constexpr std::array docs = {                                         // optional
//         vimse::bindings::member_doc("corrected_at", " When the correction was saved.")};
//     static constexpr std::array kinds = {                                        // optional
//         vimse::bindings::wire_kind("history_limit", vimse::bindings::Primitive::usize)};
//     static constexpr std::array skipped = {                                      // optional
//         vimse::bindings::skipped_field("seg", 10)};
//     static constexpr std::array map_keys = {                                     // optional
//         vimse::bindings::map_key("categoryShare", &vimse::bindings::describe<AppKind>)};
//     static constexpr auto fields = field_list(...);
//   };
//
// `docs` name fields (records) or variants (enumerations and unions); `kinds` gives the described
// primitive where the C++ type cannot tell it (usize and u64 are one type here, as are isize and
// i64), and only that: any other kind for a member does not compile; `skipped` lists fields that
// exist in the back end but never travel, at their place in the field list; `map_keys` names the
// enumeration whose names a text-keyed map member uses as keys. A record used only as
// a struct variant of a union needs no location: it is described in place.
//
// `all_written = true` marks a record read with `default_all` whose writer always writes every key:
// those defaults serve files older than a field, and the description promises every key but the
// ones declared Presence::Default.
//
// What the writer does decides the rest: a field it leaves out when empty (Emit::SkipIfNone) is
// optional, and one it never writes (Emit::Never) is described as a field that does not travel.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "1_ground/bindings/type_model.hpp"
#include "base/json.hpp"
#include "base/thread.hpp"

namespace vimse::bindings {

struct MemberDoc {
  std::string_view name;
  std::string_view doc;
};
constexpr MemberDoc member_doc(std::string_view name, std::string_view doc) { return {name, doc}; }

struct WireKind {
  std::string_view name;
  Primitive kind;
};
constexpr WireKind wire_kind(std::string_view name, Primitive kind) { return {name, kind}; }

// A map member whose text keys are the names of an enumeration: `key` describes that enumeration.
struct MapKey {
  std::string_view name;
  TypeExpr (*key)(TypeCollection&);
};
constexpr MapKey map_key(std::string_view name, TypeExpr (*key)(TypeCollection&)) { return {name, key}; }

struct SkippedField {
  std::string_view name;
  std::size_t index;  // its place in the described field list
};
constexpr SkippedField skipped_field(std::string_view name, std::size_t index) { return {name, index}; }

// Hand-written descriptions for types without a JSON declaration (an arbitrary JSON value, a map
// alias): specialise with `static TypeExpr describe(TypeCollection&)`.
template <class T>
struct CustomDescription;

// An arbitrary JSON value, `JsonValue` (defined below register_named).
template <>
struct CustomDescription<base::json::Value> {
  static TypeExpr describe(TypeCollection& c);
};

// The empty tuple: the success value of a command that returns nothing.
struct Unit {};

namespace detail {

template <class T>
inline constexpr bool dependent_false = false;

template <class T>
concept JsonRecord = requires { base::json::RecordDesc<T>::name; };
template <class T>
concept JsonEnum = requires { base::json::EnumDesc<T>::variants; };
template <class T>
concept JsonUnion = requires { base::json::VariantDesc<T>::names; };

template <class T>
struct desc_of {};
template <JsonRecord T>
struct desc_of<T> {
  using type = base::json::RecordDesc<T>;
};
template <JsonEnum T>
struct desc_of<T> {
  using type = base::json::EnumDesc<T>;
};
template <JsonUnion T>
struct desc_of<T> {
  using type = base::json::VariantDesc<T>;
};

template <class T>
concept HasCustom = requires(TypeCollection& c) {
  { CustomDescription<T>::describe(c) } -> std::same_as<TypeExpr>;
};

template <class D>
constexpr std::string_view doc_of() {
  if constexpr (requires { D::doc; }) return D::doc;
  else return {};
}

template <class D>
constexpr bool default_all() {
  if constexpr (requires { D::default_all; }) return D::default_all;
  else return false;
}

// A record its writer always writes whole: default_all serves old files, and the description
// promises every key not declared Presence::Default.
template <class D>
constexpr bool all_written() {
  if constexpr (requires { D::all_written; }) return D::all_written;
  else return false;
}

// "file:line:column" with a non-empty file and two decimal numbers.
constexpr bool valid_location(std::string_view text) {
  auto digits = [](std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  auto last = text.rfind(':');
  if (last == std::string_view::npos || last == 0) return false;
  auto middle = text.rfind(':', last - 1);
  if (middle == std::string_view::npos || middle == 0) return false;
  return digits(text.substr(middle + 1, last - middle - 1)) && digits(text.substr(last + 1));
}

template <class T>
constexpr auto member_names() {
  if constexpr (JsonRecord<T>) return base::json::field_names<T>();
  else if constexpr (JsonEnum<T>) return base::json::enum_names<T>();
  else return base::json::VariantDesc<T>::names;
}

// The primitive an integer member is described as, and the one a wire kind may put in its place.
template <class M>
constexpr std::optional<Primitive> integer_primitive() {
  if constexpr (!std::is_integral_v<M> || std::is_same_v<M, bool> || std::is_same_v<M, char> ||
                std::is_same_v<M, char8_t> || std::is_same_v<M, char16_t> || std::is_same_v<M, char32_t> ||
                std::is_same_v<M, wchar_t>) {
    return std::nullopt;
  } else if constexpr (std::is_signed_v<M>) {
    switch (sizeof(M)) {
      case 1: return Primitive::i8;
      case 2: return Primitive::i16;
      case 4: return Primitive::i32;
      default: return Primitive::i64;
    }
  } else {
    switch (sizeof(M)) {
      case 1: return Primitive::u8;
      case 2: return Primitive::u16;
      case 4: return Primitive::u32;
      default: return Primitive::u64;
    }
  }
}

// A wire kind names the member's own integer type, or the pointer-sized kind of the same width
// and signedness: it can tell usize from u64, never make a number text.
template <class M>
constexpr bool wire_kind_fits(Primitive kind) {
  constexpr std::optional<Primitive> own = integer_primitive<M>();
  if (!own) return false;
  if (kind == *own) return true;
  return (*own == Primitive::u64 && kind == Primitive::usize) || (*own == Primitive::i64 && kind == Primitive::isize);
}

template <class T>
constexpr bool known_member(std::string_view name) {
  for (auto n : member_names<T>())
    if (n == name) return true;
  return false;
}

// Every name in docs, kinds and skipped must be a declared member (skipped ones must not be).
template <class T>
constexpr bool annotations_match() {
  using D = typename desc_of<T>::type;
  if constexpr (requires { D::docs; }) {
    for (const auto& d : D::docs)
      if (!known_member<T>(d.name)) {
        bool skipped = false;
        if constexpr (requires { D::skipped; })
          for (const auto& s : D::skipped) skipped = skipped || s.name == d.name;
        if (!skipped) return false;
      }
  }
  if constexpr (requires { D::kinds; }) {
    for (const auto& k : D::kinds)
      if (!known_member<T>(k.name)) return false;
    // A wire kind stands in for an integer member's kind only, of its own width and signedness.
    if constexpr (JsonRecord<T>) {
      bool ok = true;
      base::json::for_each_field<T>([&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        for (const auto& k : D::kinds)
          if (k.name == field.name && !wire_kind_fits<M>(k.kind)) ok = false;
      });
      if (!ok) return false;
    }
  }
  if constexpr (requires { D::map_keys; }) {
    for (const auto& k : D::map_keys)
      if (!known_member<T>(k.name)) return false;
  }
  if constexpr (requires { D::skipped; }) {
    std::size_t previous = 0;
    bool first = true;
    for (const auto& s : D::skipped) {
      if (known_member<T>(s.name)) return false;
      if (!first && s.index <= previous) return false;
      previous = s.index, first = false;
    }
  }
  return true;
}

template <class D>
constexpr std::string_view member_doc_of(std::string_view name) {
  if constexpr (requires { D::docs; }) {
    for (const auto& d : D::docs)
      if (d.name == name) return d.doc;
  }
  return {};
}

template <class D>
constexpr std::optional<Primitive> wire_kind_of(std::string_view name) {
  if constexpr (requires { D::kinds; }) {
    for (const auto& k : D::kinds)
      if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

template <class D>
constexpr TypeExpr (*map_key_of(std::string_view name))(TypeCollection&) {
  if constexpr (requires { D::map_keys; }) {
    for (const auto& k : D::map_keys)
      if (k.name == name) return k.key;
  }
  return nullptr;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

}  // namespace detail

// A type with a JSON declaration and a location: a named type of the collection.
template <class T>
concept Described = requires {
  typename detail::desc_of<T>::type;
  detail::desc_of<T>::type::location;
};

template <Described T>
using DescOf = typename detail::desc_of<T>::type;

// The type's identity: its declared name and the hash of its declared location.
template <Described T>
const TypeId& type_id() {
  static_assert(detail::valid_location(DescOf<T>::location), "a location reads \"src/path/file:line:column\"");
  static const TypeId id = make_type_id(DescOf<T>::name, *parse_location(DescOf<T>::location));
  return id;
}

template <Described T>
TypeExpr register_type(TypeCollection& c);

// The type expression of a field, argument or result of C++ type T; named types are registered.
template <class T>
TypeExpr describe(TypeCollection& c) {
  using namespace detail;
  if constexpr (HasCustom<T>) return CustomDescription<T>::describe(c);
  else if constexpr (std::is_same_v<T, bool>) return TypeExpr::of(Primitive::Bool);
  else if constexpr (std::is_same_v<T, std::int8_t>) return TypeExpr::of(Primitive::i8);
  else if constexpr (std::is_same_v<T, std::int16_t>) return TypeExpr::of(Primitive::i16);
  else if constexpr (std::is_same_v<T, std::int32_t>) return TypeExpr::of(Primitive::i32);
  else if constexpr (std::is_same_v<T, std::int64_t>) return TypeExpr::of(Primitive::i64);
  else if constexpr (std::is_same_v<T, std::uint8_t>) return TypeExpr::of(Primitive::u8);
  else if constexpr (std::is_same_v<T, std::uint16_t>) return TypeExpr::of(Primitive::u16);
  else if constexpr (std::is_same_v<T, std::uint32_t>) return TypeExpr::of(Primitive::u32);
  else if constexpr (std::is_same_v<T, std::uint64_t>) return TypeExpr::of(Primitive::u64);
  else if constexpr (std::is_same_v<T, float>) return TypeExpr::of(Primitive::f32);
  else if constexpr (std::is_same_v<T, double>) return TypeExpr::of(Primitive::f64);
  else if constexpr (std::is_same_v<T, char32_t>) return TypeExpr::of(Primitive::Char);
  else if constexpr (std::is_same_v<T, std::string>) return TypeExpr::of(Primitive::String);
  else if constexpr (std::is_same_v<T, Unit> || std::is_same_v<T, std::monostate> ||
                     std::is_same_v<T, std::tuple<>>)
    return TypeExpr::tuple();
  else if constexpr (is_optional<T>::value) return TypeExpr::nullable(describe<typename T::value_type>(c));
  else if constexpr (is_vector<T>::value) return TypeExpr::list(describe<typename T::value_type>(c));
  else if constexpr (is_string_map<T>::value)
    return TypeExpr::map(TypeExpr::of(Primitive::String), describe<typename T::mapped_type>(c));
  else if constexpr (Described<T>) return register_type<T>(c);
  else static_assert(dependent_false<T>, "no description for this type: declare its JSON shape with a location");
}

// Descriptions are built once per program start (and by the page tools), so speed is no concern
// here and the work is table-driven: a declaration gives, at compile time, a table of what each
// field, variant or alternative contributes (texts, flags, the function that describes its type),
// and one compiled walk (describe.cpp) builds the description from it. A type costs each file that
// describes it its table and a few small functions; the walk unrolled per field, type and command
// signature was half the machine code of the command modules' batches and a fifth of their
// processor time.
using Describer = TypeExpr (*)(TypeCollection&);

namespace detail {

// A record field, as its description needs it.
struct FieldInfo {
  std::string_view name;
  std::string_view doc;
  bool travels = true;  // false: never written (Emit::Never), described as a field that does not travel
  bool optional = false;
  std::optional<Primitive> wire_kind;  // in place of the member's own description
  Describer type = nullptr;            // the member's description, unless a wire kind stands in
  Describer map_key = nullptr;         // the enumeration whose names key a map member
};

// A field that exists in the back end but never travels, at its place in the described list.
struct SkippedInfo {
  std::string_view name;
  std::string_view doc;
  std::size_t index;
};

template <class D, class F>
constexpr FieldInfo field_info(const F& f) {
  FieldInfo out;
  out.name = f.name;
  out.doc = member_doc_of<D>(f.name);
  // Never written: it never reaches a page, like a skipped field.
  if (f.emit == base::json::Emit::Never) {
    out.travels = false;
    return out;
  }
  out.wire_kind = wire_kind_of<D>(f.name);
  if (!out.wire_kind) out.type = &describe<typename F::member_type>;
  out.map_key = map_key_of<D>(f.name);
  // The key may be missing when the reader supplies a default or the writer leaves it out.
  out.optional = f.emit == base::json::Emit::SkipIfNone || f.presence == base::json::Presence::Default ||
                 (default_all<D>() && !all_written<D>());
  return out;
}

// The tables of a record declaration with fields.
template <class R>
struct RecordTable {
  using D = base::json::RecordDesc<R>;
  static constexpr std::array<FieldInfo, base::json::field_count<R>()> fields = [] {
    std::array<FieldInfo, base::json::field_count<R>()> out{};
    std::size_t i = 0;
    base::json::for_each_field<R>([&](const auto& f) { out[i++] = field_info<D>(f); });
    return out;
  }();
  static constexpr auto skipped = [] {
    if constexpr (requires { D::skipped; }) {
      std::array<SkippedInfo, D::skipped.size()> out{};
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {D::skipped[i].name, member_doc_of<D>(D::skipped[i].name), D::skipped[i].index};
      return out;
    } else {
      return std::array<SkippedInfo, 0>{};
    }
  }();
};

// The described fields of a record, in declaration order (so referenced types are registered in
// that order too), skipped ones inserted at their places.
std::vector<FieldDesc> describe_fields(TypeCollection& c, std::span<const FieldInfo> fields,
                                       std::span<const SkippedInfo> skipped);

// The fields of a record declaration, skipped ones included at their places.
template <class R>
std::pair<Fields, std::vector<FieldDesc>> record_fields(TypeCollection& c) {
  static_assert(annotations_match<R>(), "docs, kinds and skipped must name members of the declaration");
  if constexpr (base::json::is_unit_alternative_v<R>) {
    return {Fields::Unit, {}};
  } else {
    return {Fields::Named, describe_fields(c, RecordTable<R>::fields, RecordTable<R>::skipped)};
  }
}

using FieldsDescriber = std::pair<Fields, std::vector<FieldDesc>> (*)(TypeCollection&);

// A variant of an enumeration, or an alternative of a tagged union.
struct VariantInfo {
  std::string_view name;
  std::string_view doc;
  Fields kind = Fields::Unit;          // Named: a struct variant; Unnamed: a newtype variant
  FieldsDescriber fields = nullptr;    // Named
  Describer inner = nullptr;           // Unnamed
};

template <class E>
struct EnumTable {
  using D = base::json::EnumDesc<E>;
  static constexpr auto variants = [] {
    std::array<VariantInfo, D::variants.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {D::variants[i].name, member_doc_of<D>(D::variants[i].name)};
    return out;
  }();
};

template <class V>
struct UnionTable {
  using D = base::json::VariantDesc<V>;
  static constexpr auto variants = [] {
    std::array<VariantInfo, std::variant_size_v<V>> out{};
    base::json::for_each_alternative<V>([&](auto index, auto alternative, std::string_view name) {
      using Alt = typename decltype(alternative)::type;
      VariantInfo& v = out[decltype(index)::value];
      v.name = name;
      v.doc = member_doc_of<D>(name);
      if constexpr (base::json::is_unit_alternative_v<Alt>) {
        v.kind = Fields::Unit;
      } else if constexpr (base::json::is_struct_alternative_v<Alt>) {
        v.kind = Fields::Named;
        v.fields = &record_fields<Alt>;
      } else {
        v.kind = Fields::Unnamed;
        v.inner = &describe<Alt>;
      }
    });
    return out;
  }();
};

// The walks over the tables (describe.cpp).
TypeExpr record_shape(TypeCollection& c, std::string_view name, FieldsDescriber fields, const TypeId& id);
TypeExpr enum_shape(std::string_view name, std::span<const VariantInfo> variants, const TypeId& id);
TypeExpr union_shape(TypeCollection& c, std::string_view name, bool internal, std::string_view tag,
                     std::span<const VariantInfo> variants, const TypeId& id);
// A named type once per collection: a placeholder while `shape` describes it, so that it may refer
// back to itself.
TypeExpr register_described(TypeCollection& c, const TypeId& id, std::string_view name, std::string_view doc,
                            std::string_view location, const std::function<TypeExpr(TypeCollection&)>& shape);

}  // namespace detail

// The shape alone (a record or an enumeration given in place), for the few callers that wrap it
// into a named type themselves; registration gives the same collection.
template <Described T>
TypeExpr shape_of(TypeCollection& c) {
  using D = DescOf<T>;
  static_assert(detail::annotations_match<T>(), "docs, kinds and skipped must name members of the declaration");
  if constexpr (detail::JsonRecord<T>) {
    return detail::record_shape(c, D::name, &detail::record_fields<T>, type_id<T>());
  } else if constexpr (detail::JsonEnum<T>) {
    return detail::enum_shape(D::name, detail::EnumTable<T>::variants, type_id<T>());
  } else {
    static_assert(D::names.size() == std::variant_size_v<T>, "one name per alternative");
    return detail::union_shape(c, D::name, D::tagging == base::json::Tagging::Internal, D::tag,
                               detail::UnionTable<T>::variants, type_id<T>());
  }
}

// Registers a named type whose shape is built by hand (a type with a codec of its own), once per
// collection, as register_type does for a declaration.
template <class Build>
TypeExpr register_named(TypeCollection& c, std::string_view name, std::string_view location, std::string_view doc,
                        Build build) {
  const TypeId id = make_type_id(name, *parse_location(location));
  return detail::register_described(c, id, name, doc, location, [&](TypeCollection& in) { return build(in, id); });
}

// `JsonValue`: untagged, so a value travels as itself; its arrays and objects hold `JsonValue` again,
// which finds the placeholder instead of recursing. A number is whichever of f64, i64 and u64 it is.
inline TypeExpr CustomDescription<base::json::Value>::describe(TypeCollection& c) {
  return register_named(c, "JsonValue", "src/bindings/describe:1:1", " Any JSON value.", [](TypeCollection&,
                                                                                          const TypeId& self) {
    auto one = [](std::string name, TypeExpr type) {
      VariantShape v;
      v.name = std::move(name);
      v.fields_kind = Fields::Unnamed;
      FieldDesc inner;
      inner.type = std::move(type);
      v.fields.push_back(std::move(inner));
      return v;
    };
    EnumShape number;
    number.name = "Number";
    number.repr.kind = Representation::Kind::Untagged;
    number.variants = {one("F64", TypeExpr::of(Primitive::f64)), one("I64", TypeExpr::of(Primitive::i64)),
                       one("U64", TypeExpr::of(Primitive::u64))};
    EnumShape shape;
    shape.name = "JsonValue";
    shape.repr.kind = Representation::Kind::Untagged;
    VariantShape null_value;
    null_value.name = "Null";
    shape.variants = {std::move(null_value),
                      one("Bool", TypeExpr::of(Primitive::Bool)),
                      one("Number", TypeExpr::in_place(std::move(number))),
                      one("String", TypeExpr::of(Primitive::String)),
                      one("Array", TypeExpr::list(TypeExpr::reference(self))),
                      one("Object", TypeExpr::map(TypeExpr::of(Primitive::String), TypeExpr::reference(self)))};
    shape.id = self;
    return TypeExpr::in_place(std::move(shape));
  });
}

// Registers T once per collection and returns a reference to it. A key already present, finished or
// still a placeholder, is left as it is: the first registration wins and nothing is rebuilt.
template <Described T>
TypeExpr register_type(TypeCollection& c) {
  using D = DescOf<T>;
  return detail::register_described(c, type_id<T>(), D::name, detail::doc_of<D>(), D::location, &shape_of<T>);
}

}  // namespace vimse::bindings
