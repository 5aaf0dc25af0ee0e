#pragma once
// Strict JSON: a value tree that remembers where each node stood in its source text, a strict
// reader (no duplicate keys, no trailing text, nesting below 128, integers and floats kept apart),
// a writer in compact and pretty form, and records, enumerations and tagged unions that declare
// their members once and get their reader, writer and description from that declaration.
//
// Error texts follow the wording that the stored files and peers of this system expect
// ("missing field `x` at line 1 column 7"). Reading from text (from_str) reports positions;
// reading from a value tree that did not come from text (from_value) does not.
//
// This header stays free of heavy includes: the parser and writer live in json.cpp.
#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace base::json {

// ---------------------------------------------------------------------------------------------
// Errors

enum class Category { Io, Syntax, Data, Eof };

struct Error {
  Category category = Category::Data;
  std::string message;  // without the position
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;

  // "message at line L column C", or the message alone when there is no position.
  std::string to_string() const;
  bool is_data() const { return category == Category::Data; }
  bool is_syntax() const { return category == Category::Syntax; }
  bool is_eof() const { return category == Category::Eof; }
};

// ---------------------------------------------------------------------------------------------
// The value tree

class Value;
struct Member;
using Array = std::vector<Value>;
// Members in the order they were read or inserted; sort_keys() orders them by key bytes.
using Object = std::vector<Member>;

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) : kind_(Kind::Bool) { u_ = b ? 1 : 0; }
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        kind_ = Kind::Int;
        i_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    kind_ = Kind::UInt;
    u_ = static_cast<std::uint64_t>(i);
  }
  // A double is an f64; an f32 keeps its width so the writer prints its shortest f32 form.
  Value(double d) : kind_(Kind::Float) { f_ = d; }
  Value(float f) : kind_(Kind::Float), f32_(true) { f_ = static_cast<double>(f); }
  Value(const char* s) : kind_(Kind::String), s_(s) {}
  Value(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), s_(s) {}
  Value(Array a);
  Value(Object o);

  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();

  // Defined below Member, which an empty Object must see complete.
  static Value array();
  static Value object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float; }
  bool is_integer() const { return kind_ == Kind::UInt || kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  // True for a float that was declared f32 (its text is printed as an f32).
  bool is_f32() const { return kind_ == Kind::Float && f32_; }
  // True when this value, or a value inside it, is an object that gives one key more than once.
  // Only a tree parsed with RepeatedKeys::Keep holds such objects; the typed readers refuse the
  // repeats wherever serde_json would (records, maps, generic values).
  bool has_repeated_keys() const { return repeats_; }

  // Accessors assume the kind; check it first. The const forms give an empty string, array or
  // object for a value of another kind; the mutable forms turn such a value into an empty one of
  // the kind asked for.
  bool as_bool() const { return kind_ == Kind::Bool && u_ != 0; }
  std::uint64_t as_u64() const { return kind_ == Kind::UInt || kind_ == Kind::Int ? u_ : 0; }
  std::int64_t as_i64() const { return kind_ == Kind::UInt || kind_ == Kind::Int ? i_ : 0; }
  // Any number as f64.
  double as_f64() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object helpers (the value must be an object, or null for set(), which makes it one).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the member's value in place, or appends the member.
  void set(std::string key, Value v);
  bool erase(std::string_view key);
  std::size_t size() const;  // members or elements; 0 for scalars

  // Orders every object's members by key bytes, recursively.
  void sort_keys();
  // Forgets f32 widths, recursively: an f32 then prints as the f64 it widens to.
  void widen_floats();

  // Structural equality; numbers compare by kind and value (1 and 1.0 differ), f32 width ignored.
  // Objects compare as maps: the order of their members does not matter.
  friend bool operator==(const Value& a, const Value& b);

  // Where the node stood in the text it was parsed from: byte offsets of its first and last byte,
  // and for an object member the offset of its key's closing quote. kNoPos when unknown.
  static constexpr std::uint32_t kNoPos = 0xFFFFFFFFu;
  std::uint32_t src_begin() const { return begin_; }
  std::uint32_t src_end() const { return end_; }
  std::uint32_t src_key_end() const { return key_end_; }
  void set_src(std::uint32_t begin, std::uint32_t end) { begin_ = begin, end_ = end; }
  void set_src_key_end(std::uint32_t key_end) { key_end_ = key_end; }

 private:
  friend class ValueBuilder;  // the parser fills nodes in place
  void destroy() noexcept;
  void take(Value&& o) noexcept;

  // 48 bytes: the payload shares one slot, so a parsed tree stays compact.
  Kind kind_ = Kind::Null;
  bool f32_ = false;
  bool repeats_ = false;
  std::uint32_t begin_ = kNoPos, end_ = kNoPos, key_end_ = kNoPos;
  union {
    std::uint64_t u_ = 0;  // also Bool (0 or 1)
    std::int64_t i_;
    double f_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

struct Member {
  std::string key;
  Value value;
};

inline void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String: s_.~basic_string(); break;
    case Kind::Array: a_.~Array(); break;
    case Kind::Object: o_.~Object(); break;
    default: break;
  }
}

// Leaves `o` a valid value of its kind (an empty container or string).
inline void Value::take(Value&& o) noexcept {
  kind_ = o.kind_, f32_ = o.f32_, repeats_ = o.repeats_, begin_ = o.begin_, end_ = o.end_, key_end_ = o.key_end_;
  switch (kind_) {
    case Kind::String: new (&s_) std::string(std::move(o.s_)); break;
    case Kind::Array: new (&a_) Array(std::move(o.a_)); break;
    case Kind::Object: new (&o_) Object(std::move(o.o_)); break;
    default: u_ = o.u_; break;
  }
}

inline Value::Value(Array a) : kind_(Kind::Array), a_(std::move(a)) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }
inline Value::Value(Object o) : kind_(Kind::Object), o_(std::move(o)) {}
inline Value::Value(Value&& o) noexcept { take(std::move(o)); }
inline Value::Value(const Value& o)
    : kind_(o.kind_), f32_(o.f32_), repeats_(o.repeats_), begin_(o.begin_), end_(o.end_), key_end_(o.key_end_) {
  switch (kind_) {
    case Kind::String: new (&s_) std::string(o.s_); break;
    case Kind::Array: new (&a_) Array(o.a_); break;
    case Kind::Object: new (&o_) Object(o.o_); break;
    default: u_ = o.u_; break;
  }
}
inline Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    Value tmp(std::move(o));  // `o` may live inside this value
    destroy();
    take(std::move(tmp));
  }
  return *this;
}
inline Value& Value::operator=(const Value& o) {
  if (this != &o) *this = Value(o);
  return *this;
}
inline Value::~Value() { destroy(); }

// What the parser does with a key that an object gives twice.
enum class RepeatedKeys : std::uint8_t {
  Refuse,  // "duplicate field `x`" at the second key, the text a record reader gives too
  Keep,    // kept in the tree and marked (has_repeated_keys); the typed readers decide
};

// Strict parse of a whole text into a value tree with source positions. Refuses trailing text
// ("trailing characters"), a raw NUL byte anywhere (never valid JSON), nesting of 128 and more
// ("recursion limit exceeded"), invalid UTF-8 and lone surrogates, with serde_json's syntax texts
// and positions; repeated keys as `keys` says.
Result<Value, Error> parse(std::string_view text, RepeatedKeys keys = RepeatedKeys::Refuse);

// Compact: no white space. Pretty: two-space indent, ": " after keys, [] and {} when empty, no
// final newline. Floats in their shortest round-trip form (f32 as f32), integral floats with
// ".0", non-finite floats as null; strings escaped as \" \\ \b \f \n \r \t and \u00XX for other
// control characters, everything else raw.
std::string to_string(const Value& v);
std::string to_string_pretty(const Value& v);
// The float texts on their own, as the writer prints them.
std::string format_f64(double d);
std::string format_f32(float f);
// A JSON string literal with the writer's escaping.
std::string quote(std::string_view s);

// ---------------------------------------------------------------------------------------------
// Reading typed values

// The reading context: the source text when the tree came from text, so errors carry positions.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::string_view source) : source_(source) {}
  bool has_source() const { return !source_.empty(); }

  // Where an error stands: at the node's first byte before it is taken, just after its last byte,
  // just after its key's closing quote, or at its first byte looked at but not taken (Peek).
  enum class At { Begin, End, Key, Peek };
  // A data error positioned at the node (first byte, last byte, or its key's closing quote).
  Error error_at(const Value& node, std::string message, At at = At::End) const;
  // A syntax error of serde_json's reader positioned at the node ("expected value",
  // "trailing characters"): what that reader reports where the typed value cannot go on.
  Error syntax_at(const Value& node, std::string message, At at) const;
  // "expected value" where serde_json meets the byte after a value and wants a closing brace: the
  // first byte past `node` that is not white space, not yet taken.
  Error expected_value_after(const Value& node) const;
  // The first repeated key in document order inside `v` ("duplicate field `x`" at that key), or
  // nothing. Only a value that has_repeated_keys can have one.
  std::optional<Error> first_repeated_key(const Value& v) const;
  // "invalid type: <unexpected>, expected <expected>": containers are positioned at their first
  // byte, scalars at their last, as serde_json does. (serde_json names a container before it takes
  // the bracket, so the column given is that of the byte before it: "[1]" alone is at column 0.)
  Error invalid_type(const Value& got, std::string_view expected) const;
  // "invalid value: <unexpected>, expected <expected>" at the node's last byte.
  Error invalid_value(const Value& got, std::string_view expected) const;
  // "missing field `name`" at the object's closing brace.
  Error missing_field(const Value& object, std::string_view name) const;
  // "duplicate field `name`" at the member's key.
  Error duplicate_field(const Value& member_value, std::string_view name) const;
  // "unknown variant `x`, expected one of `a`, `b`" (or "expected `a` or `b`", "expected `a`",
  // "there are no variants"), at the node's last byte (or key for the one-key object form).
  Error unknown_variant(const Value& node, std::string_view got, const std::vector<std::string_view>& expected,
                        At at = At::End) const;
  // "invalid length N, expected <expected>" at the array's closing bracket.
  Error invalid_length(const Value& array, std::size_t len, std::string_view expected) const;
  // "unknown field `x`, expected one of `a`, `b`" (or "expected `a` or `b`", "expected `a`",
  // "there are no fields"), at the member's key.
  Error unknown_field(const Value& member_value, std::string_view got,
                      const std::vector<std::string_view>& expected) const;
  // The same error placed at another node (no position when this reader has no source text).
  Error reposition(Error e, const Value& node, At at = At::End) const;

  // serde's text of an unexpected value: "integer `3`", "floating point `1.5`", "string \"x\"",
  // "boolean `true`", "null", "sequence", "map".
  static std::string unexpected(const Value& v);

 private:
  std::string_view source_;
};

// Codec<T> reads and writes one C++ type:
//   static Result<T, Error> read(const Value&, const Reader&);
//   static Value write(const T&);
//   static constexpr std::string_view expecting = "...";   // serde's "expected" text
// It is provided below for bool, the integer widths, float (f32), double (f64), std::string,
// std::optional, std::vector, std::map<std::string, T>, Value, and every type with a RecordDesc,
// EnumDesc or VariantDesc.
template <class T, class = void>
struct Codec;

template <class T>
Result<T, Error> read(const Value& v, const Reader& r = Reader()) {
  return Codec<T>::read(v, r);
}
template <class T>
Value write(const T& x) {
  return Codec<T>::write(x);
}

// Text to a typed value: parse, then read with positions. Repeated keys are left to the readers,
// so a map declared to keep the later value (keep_later_key) can, and everything else refuses them.
template <class T>
Result<T, Error> from_str(std::string_view text) {
  auto tree = parse(text, RepeatedKeys::Keep);
  if (!tree) return err(std::move(tree).error());
  return Codec<T>::read(*tree, Reader(text));
}
// A value tree to a typed value, without positions.
template <class T>
Result<T, Error> from_value(const Value& v) {
  return Codec<T>::read(v, Reader());
}
// A typed value to text: f32 members print as f32.
template <class T>
std::string to_string(const T& x) requires(!std::is_same_v<T, Value>) {
  return to_string(Codec<T>::write(x));
}
template <class T>
std::string to_string_pretty(const T& x) requires(!std::is_same_v<T, Value>) {
  return to_string_pretty(Codec<T>::write(x));
}
// A typed value as a generic value tree, as a serde value would hold it: f32 widened to f64,
// object keys ordered by their bytes.
template <class T>
Value to_value(const T& x) {
  Value v = Codec<T>::write(x);
  v.widen_floats();
  v.sort_keys();
  return v;
}

// ---------------------------------------------------------------------------------------------
// Records: declare the members once.
//
//   struct Foo { std::string name; std::uint32_t count = 3; std::optional<std::string> note; };
//   template <> struct base::json::RecordDesc<Foo> {
//     static constexpr std::string_view name = "Foo";
//     static constexpr auto fields = field_list(
//         field("name", &Foo::name),                    // required
//         field("count", &Foo::count, Presence::Default),  // missing: the default-constructed value
//         field("note", &Foo::note));                   // std::optional: missing reads as nullopt
//     // optional knobs:
//     static constexpr bool default_all = false;   // every missing member takes its default
//     static constexpr bool deny_unknown = false;  // an unknown member is an error
//     static constexpr LongArray long_array = LongArray::InvalidLength;  // see LongArray
//   };
//
// A record reads from an object (unknown members skipped, duplicates refused, missing required
// members reported) or from an array of its members in declaration order; it writes an object
// with every member in declaration order (absent optionals as null unless SkipIfNone). A map
// member declared with keep_later_key(field(...)) takes a key given twice with its later value,
// as a plain map read by serde does; every other map refuses the repeat ("duplicate field").
// Reading starts from a default-constructed record, so a record type must have a default
// constructor. A record whose RecordDesc says `static constexpr bool unit = true` (and may omit
// `fields`) is a unit: null on its own, a bare name as a union alternative.
//
// What this costs a file: reading and writing walk one table that the declaration gives at compile
// time (json.cpp holds the walk), so a file that reads or writes a record compiles only that table
// and the readers of its member types. The declaration itself is compiled by every file that
// includes it, which `field_list(...)` keeps cheap (see FieldList). Where the record's type is widely included, declare its
// RecordDesc in a `<name>_json.hpp` beside the type (settings/settings_json.hpp beside
// settings.hpp), included only by the files that read, write or describe it.

enum class Presence : std::uint8_t {
  Required,    // missing -> "missing field `x`" (std::optional fields default to nullopt)
  Default,     // missing -> the member's value in a default-constructed record
};

enum class Emit : std::uint8_t {
  Always,      // written every time
  SkipIfNone,  // an empty std::optional is not written
  Never,       // read only
};

// A map member's key given twice in one object.
enum class Repeats : std::uint8_t {
  Refuse,     // "duplicate field `k`" at the second key
  KeepLater,  // the later value wins
};

// What a record read from an array with more elements than it has fields reports.
enum class LongArray : std::uint8_t {
  InvalidLength,       // "invalid length N, expected fewer elements in array" after the array
  TrailingCharacters,  // "trailing characters" at the first element too many
};

template <class Rec, class M>
struct Field {
  std::string_view name;
  M Rec::*member;
  Presence presence;
  Emit emit;
  Repeats repeats = Repeats::Refuse;
  using member_type = M;
  using record_type = Rec;
};

template <class Rec, class M>
constexpr Field<Rec, M> field(std::string_view name, M Rec::*member, Presence presence = Presence::Required,
                              Emit emit = Emit::Always) {
  return Field<Rec, M>{name, member, presence, emit};
}

// A map member (std::map or an optional one) whose repeated keys keep the later value.
template <class Rec, class M>
constexpr Field<Rec, M> keep_later_key(Field<Rec, M> f) {
  f.repeats = Repeats::KeepLater;
  return f;
}

// A record's fields as a plain aggregate, one slot per field: what `field_list(...)` gives, and
// the one form a record's fields take. A std::tuple of a record's distinct Field types would cost
// every file that includes the declaration its constructors' constraint checks, some tens of
// milliseconds a record; this list costs a few.
template <std::size_t I, class F>
struct FieldSlot {
  F field;
};
template <class Seq, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};
template <class... F>
struct FieldList : FieldSlots<std::index_sequence_for<F...>, F...> {
  static constexpr std::size_t size = sizeof...(F);
};

template <class... Rec, class... M>
constexpr FieldList<Field<Rec, M>...> field_list(Field<Rec, M>... f) {
  return FieldList<Field<Rec, M>...>{{{f}...}};
}

template <class T>
struct RecordDesc;  // specialise to declare a record

// ---------------------------------------------------------------------------------------------
// Enumerations without data: written as their name; read from the name, a legacy alias, or an
// object with one member whose value is null ({"name": null}). An unknown name lists every
// accepted spelling: per variant its name and aliases in byte order, variants in declaration
// order. Other shapes fail as serde_json fails them: read from text, "expected value" (at the
// value, or at the byte after the first member of an object with more); read from a value tree,
// "map with a single key" for an object without exactly one member and "string or map" otherwise.
//
//   template <> struct base::json::EnumDesc<Color> {
//     static constexpr std::string_view name = "Color";
//     static constexpr std::array variants = {
//         variant(Color::Red, "red"),
//         variant(Color::Green, "green", {"Green", "verde"}),  // legacy spellings read too
//     };
//   };

template <class E>
struct EnumVariant {
  E value;
  std::string_view name;
  std::array<std::string_view, 4> aliases{};
};

template <class E>
constexpr EnumVariant<E> variant(E value, std::string_view name, std::array<std::string_view, 4> aliases = {}) {
  return EnumVariant<E>{value, name, aliases};
}

template <class E>
struct EnumDesc;  // specialise to declare an enumeration

// The declared name of an enumeration value ("" when undeclared).
template <class E>
std::string_view enum_name(E value);
// The value for a name or alias.
template <class E>
std::optional<E> enum_from_name(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Tagged unions over std::variant<A, B, ...> (declared on the variant type itself).
//
//   using Request = std::variant<Hello, Load, Run>;
//   template <> struct base::json::VariantDesc<Request> {
//     static constexpr std::string_view name = "Request";
//     static constexpr Tagging tagging = Tagging::External;   // {"Load": {...}} or "Hello"
//     static constexpr std::string_view tag = "";             // Internal: {"action": "load", ...}
//     static constexpr std::array<std::string_view, 3> names = {"Hello", "Load", "Run"};
//   };
//
// An alternative is a unit variant (written as its bare name externally, or as {tag: name}
// internally) when it is std::monostate or a record whose RecordDesc declares `unit = true`.
// Externally tagged, a value that is neither a name nor a one-member object fails as an
// enumeration does.
// Other record alternatives are struct variants; any other type is a newtype variant (external
// tagging only). Internally tagged, the tag member may stand anywhere in the object and a record
// alternative passes over it; faults in the alternative's members are placed at the object's
// closing brace, since the reference reader only reads them once the whole object is buffered.

enum class Tagging : std::uint8_t { External, Internal };

template <class V>
struct VariantDesc;  // specialise to declare a tagged union

// The declared name of the alternative a variant holds.
template <class V>
std::string_view variant_name(const V& v);

}  // namespace base::json

#include "base/json_codec.hpp"  // the templates behind Codec, records, enumerations and unions
