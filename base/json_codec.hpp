#pragma once
// The templates behind json.hpp's typed reading and writing: Codec for the standard types, and
// the readers and writers that records, enumerations and tagged unions get from their declaration.
// Included at the end of json.hpp; include that header, not this one.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace base::json {

namespace detail {

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
concept HasRecordDesc = requires { RecordDesc<T>::name; };
template <class T>
concept HasEnumDesc = requires { EnumDesc<T>::variants; };
template <class T>
concept HasVariantDesc = requires { VariantDesc<T>::names; };

// The integer types read by width and signedness; character types are not numbers here.
template <class T>
concept JsonInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                      !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                      !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// A text joined from parts at compile time ("struct " + "Foo").
template <std::size_t N>
struct FixedText {
  std::array<char, N + 1> chars{};
  constexpr std::string_view view() const { return std::string_view(chars.data(), N); }
};
template <std::size_t N>
constexpr FixedText<N> join_text(std::initializer_list<std::string_view> parts) {
  FixedText<N> t;
  std::size_t at = 0;
  for (std::string_view p : parts)
    for (char c : p) t.chars[at++] = c;
  return t;
}

// What an error names as expected, joined only when an error is made ("struct variant Req::Load").
struct Expect {
  std::string_view parts[4] = {};
  std::string text() const {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
  }
};

std::string element_count_text(std::size_t n);  // "2 elements", "1 element"
std::string invalid_type_text(std::string_view unexpected, std::string_view expected);

inline constexpr FieldList<> kNoFields{};

// A record without `fields` (a unit record) has none.
template <class T>
constexpr const auto& record_fields() {
  if constexpr (requires { RecordDesc<T>::fields; }) {
    return RecordDesc<T>::fields;
  } else {
    return kNoFields;
  }
}

template <class L>
inline constexpr bool is_field_list_v = false;
template <class... F>
inline constexpr bool is_field_list_v<FieldList<F...>> = true;

template <class T>
using record_fields_t = std::remove_cvref_t<decltype(record_fields<T>())>;

// A record's fields are declared one way, with field_list(...).
template <class T>
constexpr std::size_t record_field_count() {
  static_assert(is_field_list_v<record_fields_t<T>>, "declare a record's fields with field_list(...)");
  return record_fields_t<T>::size;
}
template <class T>
inline constexpr std::size_t field_count_v = record_field_count<T>();

template <std::size_t I, class F>
constexpr const F& field_slot(const FieldSlot<I, F>& slot) {
  return slot.field;
}
// The field I of T's declaration.
template <class T, std::size_t I>
constexpr const auto& field_at() {
  return field_slot<I>(record_fields<T>());
}

template <class T>
constexpr bool record_flag_default_all() {
  if constexpr (requires { RecordDesc<T>::default_all; }) return RecordDesc<T>::default_all;
  return false;
}
template <class T>
constexpr bool record_flag_deny_unknown() {
  if constexpr (requires { RecordDesc<T>::deny_unknown; }) return RecordDesc<T>::deny_unknown;
  return false;
}
template <class T>
constexpr bool record_flag_unit() {
  if constexpr (requires { RecordDesc<T>::unit; }) return RecordDesc<T>::unit;
  return false;
}
template <class T>
constexpr LongArray record_long_array() {
  if constexpr (requires { RecordDesc<T>::long_array; }) return RecordDesc<T>::long_array;
  return LongArray::InvalidLength;
}

template <class T, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> field_names_impl(std::index_sequence<I...>) {
  return {field_at<T, I>().name...};
}

template <class T>
struct RecordInfo {
  static constexpr std::size_t count = field_count_v<T>;
  static constexpr std::array<std::string_view, count> names = field_names_impl<T>(std::make_index_sequence<count>());
  static constexpr std::string_view name = RecordDesc<T>::name;
  static constexpr auto expecting_text = join_text<(record_flag_unit<T>() ? 12 : 7) + name.size()>(
      {record_flag_unit<T>() ? std::string_view("unit struct ") : std::string_view("struct "), name});
};

// An enumeration as the reader below sees it: per variant its name and aliases.
struct EnumNames {
  std::string_view name;
  std::array<std::string_view, 4> aliases;
};

// The variant an enumeration's value names (json.cpp): from its name, a legacy alias, or an
// object with one member whose value is null; its errors as the declaration above says.
Result<std::size_t, Error> read_enum_index(const EnumNames* names, std::size_t count, const Value& v,
                                           const Reader& r);
// Every spelling an unknown name is told about: per variant its name and aliases in byte order.
std::vector<std::string_view> accepted_enum_names(const EnumNames* names, std::size_t count);

template <class E>
struct EnumTableOf {
  static constexpr std::size_t count = EnumDesc<E>::variants.size();
  static constexpr std::array<EnumNames, count> names = [] {
    std::array<EnumNames, count> a{};
    for (std::size_t i = 0; i < count; ++i) a[i] = {EnumDesc<E>::variants[i].name, EnumDesc<E>::variants[i].aliases};
    return a;
  }();
};

template <class E>
struct EnumInfo {
  static constexpr std::size_t count = EnumDesc<E>::variants.size();
  static constexpr std::array<std::string_view, count> names = [] {
    std::array<std::string_view, count> a{};
    for (std::size_t i = 0; i < count; ++i) a[i] = EnumDesc<E>::variants[i].name;
    return a;
  }();
  static constexpr auto expecting_text = join_text<5 + EnumDesc<E>::name.size()>({"enum ", EnumDesc<E>::name});

  // Every spelling an unknown name is told about: per variant its name and aliases in byte order.
  static std::vector<std::string_view> accepted_names() {
    return accepted_enum_names(EnumTableOf<E>::names.data(), EnumTableOf<E>::count);
  }
};

std::vector<std::string_view> names_list(const std::string_view* names, std::size_t n);

// The shapes an enumeration (or an externally tagged union) cannot take, worded as serde_json
// words them for a text (positions) or for a value tree (no positions, its own expectations).
inline Error enum_not_string_or_map(const Value& v, const Reader& r) {
  if (r.has_source()) return r.syntax_at(v, "expected value", Reader::At::Peek);
  return r.invalid_type(v, "string or map");
}
inline Error enum_without_one_key(const Value& v, const Reader& r) {
  if (r.has_source()) {
    if (v.size() == 0) return r.syntax_at(v, "expected value", Reader::At::End);
    return r.expected_value_after(v.as_object().front().value);
  }
  return r.invalid_value(v, "map with a single key");
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Compile-time views of the declarations (for describing types to the pages, among others).

template <class T>
constexpr std::size_t field_count() {
  return detail::field_count_v<T>;
}
// The declared member names in declaration order.
template <class T>
constexpr const auto& field_names() {
  return detail::RecordInfo<T>::names;
}
// Calls fn(field) for each Field<T, M> of T's RecordDesc, in declaration order.
template <class T, class Fn>
constexpr void for_each_field(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(detail::field_at<T, I>()), ...);
  }(std::make_index_sequence<detail::field_count_v<T>>());
}
// The primary names of an enumeration, in declaration order.
template <class E>
constexpr const auto& enum_names() {
  return detail::EnumInfo<E>::names;
}
// Calls fn(variant) for each EnumVariant<E> of E's EnumDesc, in declaration order.
template <class E, class Fn>
constexpr void for_each_enum_variant(Fn&& fn) {
  for (const auto& v : EnumDesc<E>::variants) fn(v);
}

// True for the alternatives of a tagged union that carry no data.
template <class A>
inline constexpr bool is_unit_alternative_v = std::is_same_v<A, std::monostate> || [] {
  if constexpr (detail::HasRecordDesc<A>) return detail::record_flag_unit<A>();
  return false;
}();
// True for record alternatives with fields (struct variants).
template <class A>
inline constexpr bool is_struct_alternative_v = [] {
  if constexpr (detail::HasRecordDesc<A>) return !detail::record_flag_unit<A>();
  return false;
}();

// Calls fn(std::integral_constant<std::size_t, I>{}, std::type_identity<A>{}, name) for each
// alternative A of a tagged union, in order.
template <class V, class Fn>
constexpr void for_each_alternative(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}, std::type_identity<std::variant_alternative_t<I, V>>{},
        VariantDesc<V>::names[I]),
     ...);
  }(std::make_index_sequence<std::variant_size_v<V>>());
}

template <class E>
std::string_view enum_name(E value) {
  for (const auto& v : EnumDesc<E>::variants)
    if (v.value == value) return v.name;
  return {};
}

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& v : EnumDesc<E>::variants) {
    if (v.name == name) return v.value;
  }
  for (const auto& v : EnumDesc<E>::variants) {
    for (std::string_view a : v.aliases)
      if (!a.empty() && a == name) return v.value;
  }
  return std::nullopt;
}

template <class V>
std::string_view variant_name(const V& v) {
  return VariantDesc<V>::names[v.index()];
}

// ---------------------------------------------------------------------------------------------
// Scalars and standard containers

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  static Result<bool, Error> read(const Value& v, const Reader& r) {
    if (!v.is_bool()) return err(r.invalid_type(v, expecting));
    return v.as_bool();
  }
  static Value write(bool b) { return Value(b); }
};

template <detail::JsonInteger I>
struct Codec<I, void> {
  static constexpr std::string_view expecting = detail::integer_name<I>();
  static Result<I, Error> read(const Value& v, const Reader& r) {
    using L = std::numeric_limits<I>;
    if (v.kind() == Value::Kind::UInt) {
      const std::uint64_t u = v.as_u64();
      if (u > static_cast<std::uint64_t>(L::max())) return err(r.invalid_value(v, expecting));
      return static_cast<I>(u);
    }
    if (v.kind() == Value::Kind::Int) {
      const std::int64_t i = v.as_i64();  // always negative
      if constexpr (std::is_unsigned_v<I>) {
        return err(r.invalid_value(v, expecting));
      } else {
        if (i < static_cast<std::int64_t>(L::min())) return err(r.invalid_value(v, expecting));
        return static_cast<I>(i);
      }
    }
    return err(r.invalid_type(v, expecting));
  }
  static Value write(I i) { return Value(i); }
};

// An f32 read from JSON is the f64 reading narrowed; it writes as its shortest f32 text.
template <>
struct Codec<float> {
  static constexpr std::string_view expecting = "f32";
  static Result<float, Error> read(const Value& v, const Reader& r) {
    if (!v.is_number()) return err(r.invalid_type(v, expecting));
    return static_cast<float>(v.as_f64());
  }
  static Value write(float f) { return Value(f); }
};

// Any JSON number reads as an f64 (integers too).
template <>
struct Codec<double> {
  static constexpr std::string_view expecting = "f64";
  static Result<double, Error> read(const Value& v, const Reader& r) {
    if (!v.is_number()) return err(r.invalid_type(v, expecting));
    return v.as_f64();
  }
  static Value write(double d) { return Value(d); }
};

// Compiled once (json.cpp): nearly every file that reads or writes JSON reads a text.
template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  static Result<std::string, Error> read(const Value& v, const Reader& r);
  static Value write(const std::string& s);
};

// A generic value keeps the strictness of the parser: no key twice in one object.
template <>
struct Codec<Value> {
  static constexpr std::string_view expecting = "any valid JSON value";
  static Result<Value, Error> read(const Value& v, const Reader& r) {
    if (auto repeated = r.first_repeated_key(v)) return err(std::move(*repeated));
    return v;
  }
  static Value write(const Value& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>, void> {
  static constexpr std::string_view expecting = "option";
  static Result<std::optional<T>, Error> read(const Value& v, const Reader& r) {
    if (v.is_null()) return std::optional<T>();
    auto x = Codec<T>::read(v, r);
    if (!x) return err(std::move(x).error());
    return std::optional<T>(std::move(*x));
  }
  static Value write(const std::optional<T>& o) { return o ? Codec<T>::write(*o) : Value(); }
};

template <class T, class A>
struct Codec<std::vector<T, A>, void> {
  static constexpr std::string_view expecting = "a sequence";
  static Result<std::vector<T, A>, Error> read(const Value& v, const Reader& r) {
    if (!v.is_array()) return err(r.invalid_type(v, expecting));
    std::vector<T, A> out;
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
      auto x = Codec<T>::read(e, r);
      if (!x) return err(std::move(x).error());
      out.push_back(std::move(*x));
    }
    return out;
  }
  static Value write(const std::vector<T, A>& xs) {
    Array a;
    a.reserve(xs.size());
    for (const auto& x : xs) a.push_back(Codec<T>::write(x));
    return Value(std::move(a));
  }
};

// Written in key-byte order (std::map's own order). A key given twice is refused unless the
// record declares the member keep_later_key.
template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>, void> {
  static constexpr std::string_view expecting = "a map";
  using M = std::map<std::string, T, C, A>;
  static Result<M, Error> read(const Value& v, const Reader& r, Repeats repeats = Repeats::Refuse) {
    if (!v.is_object()) return err(r.invalid_type(v, expecting));
    M out;
    for (const Member& m : v.as_object()) {
      // Each value is read, an earlier one of a repeated key too, as serde reads every entry.
      const bool repeated = v.has_repeated_keys() && out.count(m.key);
      if (repeated && repeats == Repeats::Refuse) return err(r.duplicate_field(m.value, m.key));
      auto x = Codec<T>::read(m.value, r);
      if (!x) return err(std::move(x).error());
      out.insert_or_assign(m.key, std::move(*x));
    }
    return out;
  }
  static Value write(const M& xs) {
    Object o;
    o.reserve(xs.size());
    for (const auto& [k, x] : xs) o.push_back(Member{k, Codec<T>::write(x)});
    return Value(std::move(o));
  }
};

// ---------------------------------------------------------------------------------------------
// Records

namespace detail {

template <class M>
inline constexpr bool is_string_map_v = false;
template <class T, class C, class A>
inline constexpr bool is_string_map_v<std::map<std::string, T, C, A>> = true;

// A map member whose repeated keys keep the later value (std::map, or an optional one).
template <class M>
Result<M, Error> read_keeping_later(const Value& v, const Reader& r) {
  if constexpr (is_optional_v<M>) {
    using Inner = typename M::value_type;
    static_assert(is_string_map_v<Inner>, "keep_later_key is for map members");
    if (v.is_null()) return M();
    auto x = Codec<Inner>::read(v, r, Repeats::KeepLater);
    if (!x) return err(std::move(x).error());
    return M(std::move(*x));
  } else {
    static_assert(is_string_map_v<M>, "keep_later_key is for map members");
    return Codec<M>::read(v, r, Repeats::KeepLater);
  }
}

// The readers and writers of one member type, reached through the record's table: they depend
// on the member's type only, so the fields of one type in any record of a file share them.
template <class M, Repeats R>
Result<void, Error> read_member(void* member, const Value& v, const Reader& r) {
  Result<M, Error> x = [&] {
    if constexpr (R == Repeats::KeepLater) {
      return read_keeping_later<M>(v, r);
    } else {
      return Codec<M>::read(v, r);
    }
  }();
  if (!x) return err(std::move(x).error());
  *static_cast<M*>(member) = std::move(*x);
  return {};
}
template <class M>
Value write_member(const void* member) {
  return Codec<M>::write(*static_cast<const M*>(member));
}
template <class M>
void reset_member(void* member) {
  static_cast<M*>(member)->reset();
}
template <class M>
bool member_is_none(const void* member) {
  return !static_cast<const M*>(member)->has_value();
}

// One field of a record's table.
struct FieldEntry {
  Result<void, Error> (*read)(void* member, const Value& v, const Reader& r);
  Value (*write)(const void* member);
  void (*reset)(void* member);               // an optional member: emptied when absent
  bool (*is_none)(const void* member);       // an optional member: true when empty
  bool defaulted;                            // absent, it keeps its default (object and array form)
  Emit emit;
};

// A record as the walkers below see it: its fields in declaration order, and its flags.
struct RecordTable {
  const std::string_view* names;
  const FieldEntry* fields;
  std::size_t count;
  bool deny_unknown;
  LongArray long_array;
};

// The walkers over a record's table (json.cpp), with the record's members at `members` in
// declaration order. Reading: from an object (members in document order, first error wins) or
// from an array of the members in declaration order; `skip_key` names a member to pass over (an
// internal tag). Writing: the members after `prefix`.
Result<void, Error> read_record_members(const RecordTable& table, void* const* members, const Value& v,
                                        const Reader& r, const Expect& expect, std::string_view skip_key);
Value write_record_members(const RecordTable& table, const void* const* members, Object&& prefix);

template <class T, std::size_t I>
constexpr FieldEntry field_entry() {
  constexpr auto f = field_at<T, I>();
  using M = typename decltype(f)::member_type;
  FieldEntry e{};
  if constexpr (f.repeats == Repeats::KeepLater) {
    e.read = &read_member<M, Repeats::KeepLater>;
  } else {
    e.read = &read_member<M, Repeats::Refuse>;
  }
  e.write = &write_member<M>;
  if constexpr (is_optional_v<M>) {
    e.reset = &reset_member<M>;
    e.is_none = &member_is_none<M>;
  }
  e.defaulted = f.presence == Presence::Default || record_flag_default_all<T>();
  e.emit = f.emit;
  return e;
}

template <class T, std::size_t... I>
constexpr std::array<FieldEntry, sizeof...(I)> field_entries(std::index_sequence<I...>) {
  return {field_entry<T, I>()...};
}

// Each record's table, built at compile time from its declaration.
template <class T>
struct RecordTableOf {
  static constexpr std::size_t count = field_count_v<T>;
  static constexpr std::array<FieldEntry, count> fields = field_entries<T>(std::make_index_sequence<count>());
  static constexpr RecordTable table{RecordInfo<T>::names.data(), fields.data(), count,
                                     record_flag_deny_unknown<T>(), record_long_array<T>()};
};

// The addresses of a record's members in declaration order.
template <class T, class P, std::size_t... I>
std::array<P, sizeof...(I)> member_addresses(T& x, std::index_sequence<I...>) {
  return {static_cast<P>(&(x.*(field_at<std::remove_const_t<T>, I>().member)))...};
}

template <class T>
Value write_record_members(const T& x, Object&& prefix = {}) {
  const auto members = member_addresses<const T, const void*>(x, std::make_index_sequence<field_count_v<T>>());
  return write_record_members(RecordTableOf<T>::table, members.data(), std::move(prefix));
}

template <class T>
Result<T, Error> read_record(const Value& v, const Reader& r, const Expect& expect, std::string_view skip_key = {}) {
  T out{};
  const auto members = member_addresses<T, void*>(out, std::make_index_sequence<field_count_v<T>>());
  if (auto ok = read_record_members(RecordTableOf<T>::table, members.data(), v, r, expect, skip_key); !ok)
    return err(std::move(ok).error());
  return out;
}

}  // namespace detail

template <class T>
  requires detail::HasRecordDesc<T>
struct Codec<T, void> {
  static constexpr std::string_view expecting = detail::RecordInfo<T>::expecting_text.view();
  static Result<T, Error> read(const Value& v, const Reader& r) {
    if constexpr (detail::record_flag_unit<T>()) {
      // A unit record on its own is null, as a unit struct is.
      if (!v.is_null()) return err(r.invalid_type(v, expecting));
      return T{};
    } else {
      return detail::read_record<T>(v, r, detail::Expect{{"struct ", RecordDesc<T>::name}});
    }
  }
  static Value write(const T& x) {
    if constexpr (detail::record_flag_unit<T>()) {
      return Value();
    } else {
      return detail::write_record_members(x);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Enumerations

template <class E>
  requires detail::HasEnumDesc<E>
struct Codec<E, void> {
  static constexpr std::string_view expecting = detail::EnumInfo<E>::expecting_text.view();

  static Result<E, Error> read(const Value& v, const Reader& r) {
    using Table = detail::EnumTableOf<E>;
    auto i = detail::read_enum_index(Table::names.data(), Table::count, v, r);
    if (!i) return err(std::move(i).error());
    return EnumDesc<E>::variants[*i].value;
  }
  static Value write(E e) { return Value(enum_name(e)); }
};

// ---------------------------------------------------------------------------------------------
// Tagged unions

template <class V>
  requires detail::HasVariantDesc<V>
struct Codec<V, void> {
  using D = VariantDesc<V>;
  static constexpr std::size_t N = std::variant_size_v<V>;
  static_assert(D::names.size() == N, "VariantDesc::names must name every alternative");
  static constexpr bool internal = [] {
    if constexpr (requires { D::tagging; }) return D::tagging == Tagging::Internal;
    return false;
  }();
  static constexpr std::string_view tag = [] {
    if constexpr (requires { D::tag; }) return std::string_view(D::tag);
    return std::string_view();
  }();
  static_assert(!internal || !tag.empty(), "an internally tagged union names its tag member");
  static constexpr auto expecting_text =
      detail::join_text<(internal ? 23 : 5) + D::name.size()>(
          {internal ? std::string_view("internally tagged enum ") : std::string_view("enum "), D::name});
  static constexpr std::string_view expecting = expecting_text.view();

  static Result<V, Error> read(const Value& v, const Reader& r) {
    if constexpr (internal) {
      return read_internal(v, r);
    } else {
      return read_external(v, r);
    }
  }

  static Value write(const V& x) {
    return std::visit(
        [&](const auto& alt) -> Value {
          using A = std::remove_cvref_t<decltype(alt)>;
          const std::string_view name = D::names[x.index()];
          if constexpr (internal) {
            static_assert(is_unit_alternative_v<A> || is_struct_alternative_v<A>,
                          "an internally tagged union holds unit and record alternatives only");
            Object o;
            o.push_back(Member{std::string(tag), Value(name)});
            if constexpr (is_unit_alternative_v<A>) {
              return Value(std::move(o));
            } else {
              return detail::write_record_members(alt, std::move(o));
            }
          } else {
            if constexpr (is_unit_alternative_v<A>) {
              return Value(name);
            } else {
              Object o;
              o.push_back(Member{std::string(name), Codec<A>::write(alt)});
              return Value(std::move(o));
            }
          }
        },
        x);
  }

 private:
  static std::size_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
      if (D::names[i] == name) return i;
    return N;
  }
  static std::vector<std::string_view> names() { return detail::names_list(D::names.data(), N); }

  // The alternative I from its content: `content` is the value under the name (external form),
  // null for the bare-name form, or the whole object (internal form).
  enum class Form { Bare, Keyed, Tagged };
  template <std::size_t I>
  static Result<V, Error> read_alt(const Value& content, const Reader& r, Form form) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (is_unit_alternative_v<A>) {
      if (form == Form::Keyed && !content.is_null()) return err(r.invalid_type(content, "unit"));
      return V(std::in_place_index<I>, A{});
    } else if constexpr (is_struct_alternative_v<A>) {
      if (form == Form::Bare)
        return err(r.error_at(content, detail::invalid_type_text("unit variant", "struct variant")));
      const detail::Expect expect{{"struct variant ", D::name, "::", D::names[I]}};
      if (form == Form::Tagged) {
        // The content is read after the whole object, so its errors stand at the closing brace.
        auto x = detail::read_record<A>(content, r, expect, tag);
        if (!x) return err(r.reposition(std::move(x).error(), content));
        return V(std::in_place_index<I>, std::move(*x));
      }
      auto x = detail::read_record<A>(content, r, expect);
      if (!x) return err(std::move(x).error());
      return V(std::in_place_index<I>, std::move(*x));
    } else {
      static_assert(!internal, "an internally tagged union holds unit and record alternatives only");
      if (form == Form::Bare)
        return err(r.error_at(content, detail::invalid_type_text("unit variant", "newtype variant")));
      auto x = Codec<A>::read(content, r);
      if (!x) return err(std::move(x).error());
      return V(std::in_place_index<I>, std::move(*x));
    }
  }

  using AltReadFn = Result<V, Error> (*)(const Value&, const Reader&, Form);
  template <std::size_t... I>
  static constexpr std::array<AltReadFn, N> alt_readers(std::index_sequence<I...>) {
    return {&read_alt<I>...};
  }
  static constexpr std::array<AltReadFn, N> readers = alt_readers(std::make_index_sequence<N>());

  static Result<V, Error> read_external(const Value& v, const Reader& r) {
    if (v.is_string()) {
      const std::size_t i = index_of(v.as_string());
      if (i == N) return err(r.unknown_variant(v, v.as_string(), names()));
      return readers[i](v, r, Form::Bare);
    }
    if (v.is_object()) {
      const Object& o = v.as_object();
      if (o.empty() || (o.size() > 1 && !r.has_source())) return err(detail::enum_without_one_key(v, r));
      const Member& m = o.front();
      const std::size_t i = index_of(m.key);
      if (i == N) return err(r.unknown_variant(m.value, m.key, names(), Reader::At::Key));
      auto x = readers[i](m.value, r, Form::Keyed);
      if (x && o.size() > 1) return err(detail::enum_without_one_key(v, r));
      return x;
    }
    return err(detail::enum_not_string_or_map(v, r));
  }

  static Result<V, Error> read_internal(const Value& v, const Reader& r) {
    if (!v.is_object()) return err(r.invalid_type(v, expecting));
    const Value* t = v.find(tag);
    if (!t) return err(r.missing_field(v, tag));
    if (!t->is_string()) return err(r.invalid_type(*t, "variant identifier"));
    const std::size_t i = index_of(t->as_string());
    if (i == N) return err(r.unknown_variant(*t, t->as_string(), names()));
    // The first tag is read as it comes; a second one is refused where it stands.
    if (v.has_repeated_keys()) {
      bool first = true;
      for (const Member& m : v.as_object()) {
        if (m.key != tag) continue;
        if (!first) return err(r.duplicate_field(m.value, tag));
        first = false;
      }
    }
    return readers[i](v, r, Form::Tagged);
  }
};

// The member readers and writers of the commonest member types, compiled once (json.cpp) instead
// of in every file with a record that has such a member.
namespace detail {
extern template Result<void, Error> read_member<bool, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<bool>(const void*);
extern template Result<void, Error> read_member<double, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<double>(const void*);
extern template Result<void, Error> read_member<std::int64_t, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::int64_t>(const void*);
extern template Result<void, Error> read_member<std::uint64_t, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::uint64_t>(const void*);
extern template Result<void, Error> read_member<std::uint32_t, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::uint32_t>(const void*);
extern template Result<void, Error> read_member<std::string, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::string>(const void*);
extern template Result<void, Error> read_member<std::optional<std::string>, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::optional<std::string>>(const void*);
extern template Result<void, Error> read_member<std::optional<std::uint64_t>, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::optional<std::uint64_t>>(const void*);
extern template Result<void, Error> read_member<std::optional<double>, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::optional<double>>(const void*);
extern template Result<void, Error> read_member<std::optional<bool>, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::optional<bool>>(const void*);
extern template Result<void, Error> read_member<std::vector<std::string>, Repeats::Refuse>(void*, const Value&, const Reader&);
extern template Value write_member<std::vector<std::string>>(const void*);
}  // namespace detail

}  // namespace base::json
