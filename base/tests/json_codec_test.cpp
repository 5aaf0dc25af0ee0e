// Typed reading and writing: scalars, containers, records, enumerations and tagged unions.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace json = base::json;
using json::Value;

namespace codec_test {

// Enumerations of three, two, one and no values, because the list of expected names in an error is
// worded differently for each of these sizes.
enum class Color { Red, Green, Blue };
enum class Pair2 { A, B };
enum class Single { Only };
enum class Empty {};

struct Inner {
  std::uint8_t level = 0;
  std::string label;
};

// The broad record: its members cover scalars, an optional, a list of records, a map and an
// enumeration. The initial values of count, score and secret are what a reader leaves in place
// when the member is absent.
struct Foo {
  std::string name;
  std::uint32_t count = 3;
  std::optional<std::string> note;
  float score = 0.85f;
  std::vector<Inner> items;
  std::map<std::string, std::int32_t> tags;
  Color color = Color::Red;
  // Unlike note, which is written as null when empty, this one is left out of the text; its
  // descriptor says so.
  std::optional<double> ratio;
  std::string secret = "kept";
};

// Neither member has a declared default, so an object or array must supply both.
struct Pair {
  std::string a;
  std::uint32_t b = 0;
};

struct OneField {
  std::int32_t v = 0;
};

// A record whose long arrays read "trailing characters".
struct Entry2 {
  std::string a;
  std::uint32_t b = 0;
};

// Maps that keep the later value of a repeated key, and one that refuses it.
struct Tables {
  std::map<std::string, std::int32_t> later;
  std::optional<std::map<std::string, Inner>> maybe_later;
  std::map<std::string, std::int32_t> strict;
  json::Value any;
};

// The member with a default stands between two required ones, so a short array shows which place
// an error names.
struct WithDefaults {
  std::string a;
  std::int32_t b = 7;
  std::string c;
};

// Its descriptor makes both members optional at once, and these initial values fill in for them.
struct AllDefault {
  std::string a = "A";
  std::int32_t b = 2;
};

// The strict records have two, one, three and no fields; the refusal of an unknown member words
// its list of expected names by that number.
struct Strict2 {
  std::int32_t a = 0;
  std::int32_t b = 0;
};
struct Strict1 {
  std::int32_t a = 0;
};
struct Strict3 {
  std::int32_t a = 0, b = 0, c = 0;
};
struct StrictNone {};

// A tagged union over unit, struct and newtype alternatives.
struct Hello {};
// A struct alternative with one required and one defaulted member, so that its content can be
// short, given as an array, or empty and faulty.
struct Load {
  std::string path;
  bool gpu = false;
};
using Request = std::variant<Hello, Load, std::uint64_t, std::monostate>;

// An internally tagged one.
struct TarOpp {};
struct Skriver {
  std::uint8_t prosent = 0;
};
struct Feilet {
  std::string feil;
};
using Status = std::variant<TarOpp, Skriver, Feilet>;

// Puts both kinds of tagged union inside a record, one of them optional, to check that positions
// and layout hold up when nested.
struct Meta {
  std::string navn;
  Status status;
  std::optional<Request> last;
};

}  // namespace codec_test

using namespace codec_test;

// The first name of a variant is the one written; the names in braces are aliases that are
// accepted on reading. Green is thus written "green" but read from "Green" and "verde" too.
template <>
struct base::json::EnumDesc<Color> {
  static constexpr std::string_view name = "Color";
  static constexpr std::array variants = {
      variant(Color::Red, "red"),
      variant(Color::Green, "green", {"Green", "verde"}),
      variant(Color::Blue, "blue"),
  };
};
template <>
struct base::json::EnumDesc<Pair2> {
  static constexpr std::string_view name = "Pair2";
  static constexpr std::array variants = {variant(Pair2::A, "a"), variant(Pair2::B, "b")};
};
template <>
struct base::json::EnumDesc<Single> {
  static constexpr std::string_view name = "Single";
  static constexpr std::array variants = {variant(Single::Only, "only")};
};
// The array type is spelled out because an empty list gives the compiler nothing to deduce it
// from.
template <>
struct base::json::EnumDesc<Empty> {
  static constexpr std::string_view name = "Empty";
  static constexpr std::array<EnumVariant<Empty>, 0> variants{};
};

template <>
struct base::json::RecordDesc<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = field_list(field("level", &Inner::level), field("label", &Inner::label));
};
// The order of this list is the order of writing and the order in which an array form would be
// read, so moving an entry changes the format. Presence::Default lets a member be absent; name,
// with neither that nor an optional type, is required. Emit::SkipIfNone drops an empty ratio from
// the output, and Emit::Never reads secret but does not write it.
template <>
struct base::json::RecordDesc<Foo> {
  static constexpr std::string_view name = "Foo";
  static constexpr auto fields = field_list(
      field("name", &Foo::name), field("count", &Foo::count, Presence::Default), field("note", &Foo::note),
      field("score", &Foo::score, Presence::Default), field("items", &Foo::items, Presence::Default),
      field("tags", &Foo::tags, Presence::Default), field("color", &Foo::color, Presence::Default),
      field("ratio", &Foo::ratio, Presence::Required, Emit::SkipIfNone),
      field("secret", &Foo::secret, Presence::Default, Emit::Never));
};
template <>
struct base::json::RecordDesc<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = field_list(field("a", &Pair::a), field("b", &Pair::b));
};
template <>
struct base::json::RecordDesc<OneField> {
  static constexpr std::string_view name = "OneField";
  static constexpr auto fields = field_list(field("v", &OneField::v));
};
// The fields match Pair's, so a difference in the errors for an array that is too long comes from
// long_array alone.
template <>
struct base::json::RecordDesc<Entry2> {
  static constexpr std::string_view name = "Entry2";
  static constexpr auto fields = field_list(field("a", &Entry2::a), field("b", &Entry2::b));
  static constexpr LongArray long_array = LongArray::TrailingCharacters;
};
// keep_later_key applies to the map of the field it wraps. The strict map and the free value any
// are left unwrapped, so a repeated key inside them is an error.
template <>
struct base::json::RecordDesc<Tables> {
  static constexpr std::string_view name = "Tables";
  static constexpr auto fields = field_list(
      keep_later_key(field("later", &Tables::later, Presence::Default)),
      keep_later_key(field("maybe_later", &Tables::maybe_later)), field("strict", &Tables::strict, Presence::Default),
      field("any", &Tables::any, Presence::Default));
};
template <>
struct base::json::RecordDesc<WithDefaults> {
  static constexpr std::string_view name = "WithDefaults";
  static constexpr auto fields = field_list(field("a", &WithDefaults::a),
                                                 field("b", &WithDefaults::b, Presence::Default),
                                                 field("c", &WithDefaults::c));
};
// default_all stands in for Presence::Default on the single fields: an empty object or array reads
// as the record's initial values.
template <>
struct base::json::RecordDesc<AllDefault> {
  static constexpr std::string_view name = "AllDefault";
  static constexpr auto fields = field_list(field("a", &AllDefault::a), field("b", &AllDefault::b));
  static constexpr bool default_all = true;
};
template <>
struct base::json::RecordDesc<Strict2> {
  static constexpr std::string_view name = "Strict2";
  static constexpr auto fields = field_list(field("a", &Strict2::a), field("b", &Strict2::b));
  static constexpr bool deny_unknown = true;
};
template <>
struct base::json::RecordDesc<Strict1> {
  static constexpr std::string_view name = "Strict1";
  static constexpr auto fields = field_list(field("a", &Strict1::a));
  static constexpr bool deny_unknown = true;
};
template <>
struct base::json::RecordDesc<Strict3> {
  static constexpr std::string_view name = "Strict3";
  static constexpr auto fields =
      field_list(field("a", &Strict3::a), field("b", &Strict3::b), field("c", &Strict3::c));
  static constexpr bool deny_unknown = true;
};
template <>
struct base::json::RecordDesc<StrictNone> {
  static constexpr std::string_view name = "StrictNone";
  static constexpr auto fields = field_list();
  static constexpr bool deny_unknown = true;
};
// A unit alternative has no field list; it is written as its name alone in an externally tagged
// union, and as an object holding just the tag in an internally tagged one.
template <>
struct base::json::RecordDesc<Hello> {
  static constexpr std::string_view name = "Hello";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<Load> {
  static constexpr std::string_view name = "Load";
  static constexpr auto fields = field_list(field("path", &Load::path), field("gpu", &Load::gpu, Presence::Default));
};
// Names belong to alternatives by position: "Index" is the std::uint64_t and "Stop" the
// std::monostate, which have no descriptor of their own to name them. Reordering the variant
// without this array would attach the wrong names.
template <>
struct base::json::VariantDesc<Request> {
  static constexpr std::string_view name = "Request";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  static constexpr std::array<std::string_view, 4> names = {"Hello", "Load", "Index", "Stop"};
};
template <>
struct base::json::RecordDesc<TarOpp> {
  static constexpr std::string_view name = "TarOpp";
  static constexpr bool unit = true;
};
template <>
struct base::json::RecordDesc<Skriver> {
  static constexpr std::string_view name = "Skriver";
  static constexpr auto fields = field_list(field("prosent", &Skriver::prosent));
  static constexpr bool deny_unknown = true;  // the tag is not an unknown member
};
template <>
struct base::json::RecordDesc<Feilet> {
  static constexpr std::string_view name = "Feilet";
  static constexpr auto fields = field_list(field("feil", &Feilet::feil));
};
// The tag is a member of the same object as the alternative's own fields, so no alternative may
// have a field called "steg". The names follow the order of the variant's types.
template <>
struct base::json::VariantDesc<Status> {
  static constexpr std::string_view name = "Status";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "steg";
  static constexpr std::array<std::string_view, 3> names = {"tar_opp", "skriver", "feilet"};
};
template <>
struct base::json::RecordDesc<Meta> {
  static constexpr std::string_view name = "Meta";
  static constexpr auto fields = field_list(field("navn", &Meta::navn), field("status", &Meta::status),
                                                 field("last", &Meta::last));
};

namespace {

// The error text of reading `text` as T ("" when it reads).
template <class T>
std::string failure(std::string_view text) {
  // The empty string stands for success, so a test that expects an error text also fails when the
  // reading unexpectedly succeeds.
  auto r = json::from_str<T>(text);
  return r ? std::string() : r.error().to_string();
}

// Columns count bytes from 1, and a scalar's error stands at its last byte: " null" gives column
// 5. A list or map of the wrong kind is reported before its opening bracket is taken, hence column
// 0 for "[]" and 1 for " {".
TEST(JsonCodec, ScalarsRefuseOtherKindsWithTheReferenceTexts) {
  EXPECT_EQ(failure<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(failure<std::string>(" null"), "invalid type: null, expected a string at line 1 column 5");
  EXPECT_EQ(failure<std::string>("true"), "invalid type: boolean `true`, expected a string at line 1 column 4");
  EXPECT_EQ(failure<std::uint32_t>("1.5"), "invalid type: floating point `1.5`, expected u32 at line 1 column 3");
  EXPECT_EQ(failure<std::uint32_t>("3.0"), "invalid type: floating point `3.0`, expected u32 at line 1 column 3");
  // The spelling decides the kind: a number with a fraction or an exponent is floating point even
  // when its value is whole, so 3.0 and 1e16 are no integers.
  EXPECT_EQ(failure<std::int64_t>("1e16"), "invalid type: floating point `1e16`, expected i64 at line 1 column 4");
  EXPECT_EQ(failure<std::uint32_t>("\"a\\\"b\\n\""),
            "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 8");
  EXPECT_EQ(failure<double>("\"x\""), "invalid type: string \"x\", expected f64 at line 1 column 3");
  EXPECT_EQ(failure<float>("[]"), "invalid type: sequence, expected f32 at line 1 column 0");
  EXPECT_EQ(failure<std::uint8_t>("{}"), "invalid type: map, expected u8 at line 1 column 0");
  EXPECT_EQ(failure<std::vector<int>>(" {\"a\":1}"), "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ((failure<std::map<std::string, int>>("[1]")), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(failure<std::optional<int>>("\"x\""), "invalid type: string \"x\", expected i32 at line 1 column 3");
  // Unexpected strings are shown as a debug string.
  EXPECT_EQ(failure<int>("\"tab\\there\\u0001 \\u00e6 e\\u0301\""),
            "invalid type: string \"tab\\there\\u{1} æ e\\u{301}\", expected i32 at line 1 column 32");
}

TEST(JsonCodec, IntegersCheckWidthAndSign) {
  EXPECT_EQ(failure<std::uint8_t>("300"), "invalid value: integer `300`, expected u8 at line 1 column 3");
  EXPECT_EQ(failure<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(failure<std::int8_t>("128"), "invalid value: integer `128`, expected i8 at line 1 column 3");
  EXPECT_EQ(failure<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8 at line 1 column 4");
  EXPECT_EQ(failure<std::int16_t>("40000"), "invalid value: integer `40000`, expected i16 at line 1 column 5");
  EXPECT_EQ(failure<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16 at line 1 column 5");
  // An integer too large for the target but within 64 bits is an invalid value. One past the
  // largest unsigned 64-bit number it can no longer be held as an integer, is read as floating
  // point, and so becomes an invalid type in the next check.
  EXPECT_EQ(failure<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(failure<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  // The C++ types long and unsigned char are reported by width and sign, as i64 and u8.
  EXPECT_EQ(failure<long>("1.0"), "invalid type: floating point `1.0`, expected i64 at line 1 column 3");
  EXPECT_EQ(failure<unsigned char>("-5"), "invalid value: integer `-5`, expected u8 at line 1 column 2");
  // The extreme values themselves must read: these are the smallest and largest numbers just
  // inside the limits refused above.
  EXPECT_EQ(*json::from_str<std::int8_t>("-128"), -128);
  EXPECT_EQ(*json::from_str<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(*json::from_str<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*json::from_str<unsigned long long>("7"), 7u);
  EXPECT_EQ(json::to_string(std::int16_t{-5}), "-5");
  EXPECT_EQ(json::to_string(std::uint64_t{18446744073709551615ull}), "18446744073709551615");
}

TEST(JsonCodec, FloatsAcceptIntegersAndF32NarrowsTheF64) {
  EXPECT_EQ(*json::from_str<double>("12"), 12.0);
  EXPECT_EQ(*json::from_str<double>("-3"), -3.0);
  EXPECT_EQ(*json::from_str<double>("18446744073709551615"), 18446744073709551615.0);
  EXPECT_EQ(*json::from_str<float>("12"), 12.0f);
  EXPECT_EQ(*json::from_str<float>("0.85"), 0.85f);
  // These digits are the float nearest 0.85 seen as a double. Narrowing them gives the same float
  // again, so a value that went through a tree comes back unchanged.
  EXPECT_EQ(*json::from_str<float>("0.8500000238418579"), 0.85f);
  EXPECT_EQ(json::to_string(0.85f), "0.85");
  EXPECT_EQ(json::to_string(0.85), "0.85");
  // Written directly, a float gets the shortest digits that identify it as a float. A tree holds
  // it as a double, so the same value needs more digits there.
  EXPECT_EQ(json::to_string(json::to_value(0.85f)), "0.8500000238418579");
  EXPECT_EQ(json::to_string(12.0), "12.0");
  // Large numbers switch to an exponent between 1e15 and 1e16; below that they are written out
  // with ".0", so that they read back as floating point.
  EXPECT_EQ(json::to_string(std::vector<double>{1e16, 1e15, 1e-7}), "[1e16,1000000000000000.0,1e-7]");
}

TEST(JsonCodec, OptionalsVectorsMapsAndValues) {
  // Two layers: the outer result says that reading succeeded, the inner optional that the text was
  // null. The next check needs two stars for the same reason.
  EXPECT_EQ(json::from_str<std::optional<int>>("null")->has_value(), false);
  EXPECT_EQ(**json::from_str<std::optional<int>>("4"), 4);
  EXPECT_EQ(json::to_string(std::optional<int>()), "null");
  auto v = json::from_str<std::vector<std::optional<std::string>>>(R"(["a", null])");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[0], "a");
  EXPECT_FALSE((*v)[1].has_value());
  EXPECT_EQ(failure<std::vector<std::uint8_t>>("[1, 2, 256]"),
            "invalid value: integer `256`, expected u8 at line 1 column 10");
  const std::map<std::string, int> m = {{"b", 2}, {"a", 1}, {"\xc3\xa6", 3}, {"B", 4}};
  // Keys come out in byte order: B (0x42), a, b, then the letter that starts with byte 0xC3, not
  // in an alphabetical order.
  EXPECT_EQ(json::to_string(m), "{\"B\":4,\"a\":1,\"b\":2,\"\xc3\xa6\":3}");
  EXPECT_EQ((*json::from_str<std::map<std::string, int>>(R"({"z": 1, "y": 2})")).at("y"), 2);
  auto raw = json::from_str<Value>(R"({"k": [1, 2.5]})");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(json::to_string(*raw), R"({"k":[1,2.5]})");
}

TEST(JsonCodec, RecordReadsFromAnObject) {
  // One text for many rules: an unknown member is skipped with all it holds, the members come in
  // another order than declared, an alias names the colour, null empties note, and the integer 12
  // is accepted for a double. count and score are left out so that their initial values show.
  auto foo = json::from_str<Foo>(
      R"({"unknown": {"deep": [1, 2]}, "name": "x", "items": [{"level": 2, "label": "l"}],
          "tags": {"t": -1}, "color": "verde", "note": null, "ratio": 12, "secret": "given"})");
  ASSERT_TRUE(foo.has_value()) << foo.error().to_string();
  EXPECT_EQ(foo->name, "x");
  EXPECT_EQ(foo->count, 3u);  // default of the record
  EXPECT_FALSE(foo->note.has_value());
  EXPECT_EQ(foo->score, 0.85f);
  ASSERT_EQ(foo->items.size(), 1u);
  EXPECT_EQ(foo->items[0].level, 2);
  EXPECT_EQ(foo->tags.at("t"), -1);
  EXPECT_EQ(foo->color, Color::Green);
  EXPECT_EQ(foo->ratio, 12.0);
  EXPECT_EQ(foo->secret, "given");  // read, never written

  // An optional member that is absent reads as empty, even when the record's default is not.
  auto minimal = json::from_str<Foo>(R"({"name": "m"})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_FALSE(minimal->ratio.has_value());
}

TEST(JsonCodec, RecordErrorsStandWhereTheReferenceReaderPutsThem) {
  EXPECT_EQ(failure<Foo>(R"({"count": 1})"), "missing field `name` at line 1 column 12");
  EXPECT_EQ(failure<Foo>("{\n  \"count\": 1\n}"), "missing field `name` at line 3 column 1");
  EXPECT_EQ(failure<Foo>(R"({"name": 5})"), "invalid type: integer `5`, expected a string at line 1 column 10");
  // A list where a scalar belongs is reported at the byte before its bracket, here the space at
  // column 9; the scalar 5 in the check above is reported at its own byte, column 10.
  EXPECT_EQ(failure<Foo>(R"({"name": [1]})"), "invalid type: sequence, expected a string at line 1 column 9");
  EXPECT_EQ(failure<Foo>(R"({"name": "x", "count": 1.5})"),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 26");
  EXPECT_EQ(failure<Foo>(R"({"name": "x", "items": [{"level": 300, "label": ""}]})"),
            "invalid value: integer `300`, expected u8 at line 1 column 37");
  // The repeat is refused at the closing quote of the second key, before its value is looked at.
  EXPECT_EQ(failure<Foo>(R"({"name": "a", "name": "b"})"), "duplicate field `name` at line 1 column 20");
  EXPECT_EQ(failure<Foo>(R"("abc")"), "invalid type: string \"abc\", expected struct Foo at line 1 column 5");
  EXPECT_EQ(failure<Foo>("7"), "invalid type: integer `7`, expected struct Foo at line 1 column 1");
  // The first fault in document order wins over a missing member.
  EXPECT_EQ(failure<Foo>(R"({"count": -1})"), "invalid value: integer `-1`, expected u32 at line 1 column 12");
  // Trailing text is refused before any member is read.
  EXPECT_EQ(failure<Foo>(R"({"name": "x"} x)"), "trailing characters at line 1 column 15");
}

TEST(JsonCodec, RecordReadsFromAnArrayInDeclarationOrder) {
  auto p = json::from_str<Pair>(R"(["x", 4])");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->a, "x");
  EXPECT_EQ(p->b, 4u);
  // Too few elements are noticed at the closing bracket. The length in the message is what was
  // found, and the number after "with" is what the record declares.
  EXPECT_EQ(failure<Pair>(R"(["x"])"), "invalid length 1, expected struct Pair with 2 elements at line 1 column 5");
  EXPECT_EQ(failure<Pair>("[]"), "invalid length 0, expected struct Pair with 2 elements at line 1 column 2");
  EXPECT_EQ(failure<OneField>("[]"), "invalid length 0, expected struct OneField with 1 element at line 1 column 2");
  // Pair counts all the elements and complains at the closing bracket, column 11. Entry2 gives up
  // at the first element too many, column 10, and does not count the rest.
  EXPECT_EQ(failure<Pair>(R"(["x", 1, 2])"), "invalid length 3, expected fewer elements in array at line 1 column 11");
  // A record may ask for serde_json's own text of a text that goes on after its last element.
  EXPECT_EQ(failure<Entry2>(R"(["x", 1, 2])"), "trailing characters at line 1 column 10");
  EXPECT_EQ(failure<Entry2>("[\"x\", 1,\n   [3]]"), "trailing characters at line 2 column 4");
  // The bad second element is reached before the extra third one, so its error is the one
  // reported.
  EXPECT_EQ(failure<Entry2>(R"(["x", true, 2])"), "invalid type: boolean `true`, expected u32 at line 1 column 10");
  EXPECT_EQ(failure<Entry2>(R"(["x"])"), "invalid length 1, expected struct Entry2 with 2 elements at line 1 column 5");
  EXPECT_TRUE(json::from_str<Entry2>(R"(["x", 1])").has_value());
  // A tree has no byte positions, so the same fault is reported without line and column.
  EXPECT_EQ(json::from_value<Entry2>(*json::parse(R"(["x", 1, 2])")).error().to_string(), "trailing characters");
  EXPECT_EQ(failure<Pair>(R"([1, 2])"), "invalid type: integer `1`, expected a string at line 1 column 2");
  // A declared default fills a missing element; the error names the field's place.
  EXPECT_EQ(failure<WithDefaults>(R"(["x"])"),
            "invalid length 2, expected struct WithDefaults with 3 elements at line 1 column 5");
  auto all = json::from_str<AllDefault>("[]");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->a, "A");
  EXPECT_EQ(all->b, 2);
  // A member that is given replaces its default and the others keep theirs.
  auto obj = json::from_str<AllDefault>(R"({"b": 5})");
  EXPECT_EQ(obj->a, "A");
  EXPECT_EQ(obj->b, 5);
}

// Repeated keys reach the readers: a declared map keeps the later value, everything else refuses
// the repeat where it stands, and a repeat inside a member nobody reads is no fault.
TEST(JsonCodec, RepeatedKeysAreTheReadersToJudge) {
  // In later the key a ends as 3, its last value. In maybe_later the second x is given as an
  // array, so its elements go to level and label in declared order. The repeat under "skipped"
  // passes because no field reads that member.
  auto t = json::from_str<Tables>(
      R"({"later": {"a": 1, "b": 2, "a": 3}, "maybe_later": {"x": {"level": 1, "label": "o"}, "x": [2, "n"]},)"
      R"( "skipped": {"k": 1, "k": 2}})");
  ASSERT_TRUE(t.has_value()) << t.error().to_string();
  EXPECT_EQ(t->later, (std::map<std::string, std::int32_t>{{"a", 3}, {"b", 2}}));
  ASSERT_TRUE(t->maybe_later);
  EXPECT_EQ(t->maybe_later->at("x").level, 2);
  EXPECT_EQ(t->maybe_later->at("x").label, "n");

  struct Case {
    const char* text;
    const char* error;
  };
  // The expected columns point at the closing quote of the repeated key, however deep it lies. The
  // third row shows that keeping the later key covers the map's own keys and not those of the
  // records in it, and the last that it does not cover a repeat of the record's own member.
  const Case cases[] = {
      {R"({"strict": {"a": 1, "a": 2}})", "duplicate field `a` at line 1 column 23"},
      {R"({"any": [1, {"k": {"z": 1, "z": 2}, "k": 0}]})", "duplicate field `z` at line 1 column 30"},
      {R"({"maybe_later": {"x": {"level": 1, "level": 2, "label": ""}}})", "duplicate field `level` at line 1 column 42"},
      // Every value of a repeated key is read, so a bad earlier one still fails.
      {R"({"later": {"a": "x", "a": 3}})", "invalid type: string \"x\", expected i32 at line 1 column 19"},
      {R"({"strict": {}, "strict": {}})", "duplicate field `strict` at line 1 column 23"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure<Tables>(c.text), c.error) << c.text;
  EXPECT_EQ(failure<Value>(R"({"a": [{"b": 1, "b": 1}]})"), "duplicate field `b` at line 1 column 19");
  EXPECT_EQ((failure<std::map<std::string, int>>(R"({"a": 1, "a": 2})")), "duplicate field `a` at line 1 column 12");
  // The tag is refused when repeated like another member, so a text cannot name two alternatives
  // and leave the choice to the reader.
  EXPECT_EQ(failure<Status>(R"({"steg": "skriver", "prosent": 1, "steg": "feilet"})"),
            "duplicate field `steg` at line 1 column 40");
  // Parsed on its own, a tree refuses a repeat at once.
  EXPECT_EQ(json::parse(R"({"skipped": {"k": 1, "k": 2}})").error().to_string(), "duplicate field `k` at line 1 column 24");
  // With Keep the tree holds on to both entries and says so, which is what lets a typed reader
  // judge them later.
  EXPECT_TRUE(json::parse(R"({"k": 1, "k": 2})", json::RepeatedKeys::Keep)->has_repeated_keys());
}

TEST(JsonCodec, UnknownMembersAreRefusedWhenTheRecordAsksForIt) {
  // The error stands at the end of the unknown key, column 10, so the value 2 after it plays no
  // part.
  EXPECT_EQ(failure<Strict2>(R"({"a":1,"c":2})"), "unknown field `c`, expected `a` or `b` at line 1 column 10");
  EXPECT_EQ(failure<Strict1>(R"({"c":2})"), "unknown field `c`, expected `a` at line 1 column 4");
  EXPECT_EQ(failure<Strict3>(R"({"d":2})"), "unknown field `d`, expected one of `a`, `b`, `c` at line 1 column 4");
  EXPECT_EQ(failure<StrictNone>(R"({"d":2})"), "unknown field `d`, there are no fields at line 1 column 4");
  // An object without members satisfies a strict record that has no fields.
  EXPECT_TRUE(json::from_str<StrictNone>("{}").has_value());
}

TEST(JsonCodec, RecordWritesInDeclarationOrderHonouringEmit) {
  Foo foo;
  foo.name = "n";
  foo.items = {Inner{1, "i"}};
  foo.tags = {{"z", 1}, {"a", 2}};
  foo.color = Color::Blue;
  // note is empty and written as null, ratio is empty and left out, and secret is missing although
  // it holds "kept". The members follow the declaration, while the keys inside tags come from a
  // sorted map.
  EXPECT_EQ(json::to_string(foo),
            R"({"name":"n","count":3,"note":null,"score":0.85,"items":[{"level":1,"label":"i"}],)"
            R"("tags":{"a":2,"z":1},"color":"blue"})");
  foo.ratio = 0.5;
  foo.note = "x";
  // The tree sorts its members by name, so the declared order is lost on this way, and score shows
  // the digits of the widened double. ratio appears now that it has a value.
  EXPECT_EQ(json::to_string(json::to_value(foo)),
            R"({"color":"blue","count":3,"items":[{"label":"i","level":1}],"name":"n","note":"x",)"
            R"("ratio":0.5,"score":0.8500000238418579,"tags":{"a":2,"z":1}})");
  EXPECT_EQ(json::to_string_pretty(Pair{"a", 1}), "{\n  \"a\": \"a\",\n  \"b\": 1\n}");
  // The trip through write and back keeps the values that are written; a secret other than the
  // initial one would be lost on the way.
  auto back = json::from_value<Foo>(json::write(foo));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->note, "x");
  EXPECT_EQ(back->score, 0.85f);
}

TEST(JsonCodec, FromValueErrorsHaveNoPosition) {
  Value v = *json::parse(R"({"count": "x"})");
  auto r = json::from_value<Foo>(v);
  ASSERT_FALSE(r.has_value());
  // The wrong type of count is reported rather than the missing name, as when reading from text.
  EXPECT_EQ(r.error().to_string(), "invalid type: string \"x\", expected u32");
  EXPECT_TRUE(r.error().is_data());
  EXPECT_EQ(r.error().line, 0u);
  EXPECT_EQ(json::from_value<Pair>(Value(json::Array{Value("a")})).error().to_string(),
            "invalid length 1, expected struct Pair with 2 elements");
}

TEST(JsonCodec, EnumerationsReadNamesAliasesAndTheOneKeyForm) {
  EXPECT_EQ(*json::from_str<Color>(R"("red")"), Color::Red);
  EXPECT_EQ(*json::from_str<Color>(R"("Green")"), Color::Green);
  // A variant without content may also be given as an object whose single key is its name, as long
  // as the value is null; a few lines down, {"red": 1} is refused for its value.
  EXPECT_EQ(*json::from_str<Color>(R"({"blue": null})"), Color::Blue);
  EXPECT_EQ(json::to_string(Color::Green), R"("green")");
  // Aliases are listed with their variant's name, in byte order.
  EXPECT_EQ(failure<Color>(R"("purple")"),
            "unknown variant `purple`, expected one of `red`, `Green`, `green`, `verde`, `blue` at line 1 column 8");
  EXPECT_EQ(failure<Color>(R"({"purple": null})"),
            "unknown variant `purple`, expected one of `red`, `Green`, `green`, `verde`, `blue` at line 1 column 9");
  EXPECT_EQ(failure<Color>(R"({"red": 1})"), "invalid type: integer `1`, expected unit at line 1 column 9");
  EXPECT_EQ(failure<Pair2>(R"("c")"), "unknown variant `c`, expected `a` or `b` at line 1 column 3");
  EXPECT_EQ(failure<Single>(R"("c")"), "unknown variant `c`, expected `only` at line 1 column 3");
  EXPECT_EQ(failure<Empty>(R"("c")"), "unknown variant `c`, there are no variants at line 1 column 3");

  EXPECT_EQ(json::enum_name(Color::Blue), "blue");
  EXPECT_EQ(json::enum_from_name<Color>("verde"), Color::Green);
  // Names are compared byte for byte. "Green" reads because it is a declared alias, and "Red" has
  // none.
  EXPECT_EQ(json::enum_from_name<Color>("Red"), std::nullopt);
  constexpr auto names = json::enum_names<Color>();
  // Aliases are not listed: three names for three variants, although five spellings can be read.
  static_assert(names.size() == 3 && names[2] == "blue");
  EXPECT_EQ(json::Codec<Color>::expecting, "enum Color");
}

TEST(JsonCodec, ExternallyTaggedUnions) {
  // Alternatives without content are written as a bare string, the others as an object with one
  // member named after the alternative.
  EXPECT_EQ(json::to_string(Request(Hello{})), R"("Hello")");
  EXPECT_EQ(json::to_string(Request(Load{"m", true})), R"({"Load":{"path":"m","gpu":true}})");
  EXPECT_EQ(json::to_string(Request(std::uint64_t{3})), R"({"Index":3})");
  EXPECT_EQ(json::to_string(Request(std::monostate{})), R"("Stop")");

  EXPECT_EQ(json::from_str<Request>(R"("Hello")")->index(), 0u);
  EXPECT_EQ(json::from_str<Request>(R"({"Stop": null})")->index(), 3u);
  auto load = json::from_str<Request>(R"({"Load": {"path": "m"}})");
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(std::get<Load>(*load).path, "m");
  EXPECT_FALSE(std::get<Load>(*load).gpu);
  // The content of a struct alternative follows the rules for records, so an array in declared
  // order works as well, and gpu may be left out as in the text above.
  EXPECT_TRUE(std::get<Load>(*json::from_str<Request>(R"({"Load": ["p", true]})")).gpu);
  EXPECT_EQ(std::get<std::uint64_t>(*json::from_str<Request>(R"({"Index": 9})")), 9u);
  EXPECT_EQ(json::variant_name(*load), "Load");

  // A bare string can name just an alternative without content. Load and Index are known names
  // here, so the error is about the missing content and not about an unknown variant.
  EXPECT_EQ(failure<Request>(R"("Load")"), "invalid type: unit variant, expected struct variant at line 1 column 6");
  EXPECT_EQ(failure<Request>(R"("Index")"), "invalid type: unit variant, expected newtype variant at line 1 column 7");
  EXPECT_EQ(failure<Request>(R"({"Load": 3})"),
            "invalid type: integer `3`, expected struct variant Request::Load at line 1 column 10");
  // The expected count includes the defaulted gpu, but it is the missing path at index 0 that
  // makes the array fail.
  EXPECT_EQ(failure<Request>(R"({"Load": []})"),
            "invalid length 0, expected struct variant Request::Load with 2 elements at line 1 column 11");
  EXPECT_EQ(failure<Request>(R"({"Load": {}})"), "missing field `path` at line 1 column 11");
  EXPECT_EQ(failure<Request>(R"({"Index": -1})"), "invalid value: integer `-1`, expected u64 at line 1 column 12");
  EXPECT_EQ(failure<Request>(R"({"Hello": 1})"), "invalid type: integer `1`, expected unit at line 1 column 11");
  EXPECT_EQ(failure<Request>(R"("Nope")"),
            "unknown variant `Nope`, expected one of `Hello`, `Load`, `Index`, `Stop` at line 1 column 6");
  EXPECT_EQ(failure<Request>(R"({"Nope": 1})"),
            "unknown variant `Nope`, expected one of `Hello`, `Load`, `Index`, `Stop` at line 1 column 7");
  EXPECT_EQ(failure<Request>("5"), "expected value at line 1 column 1");
  // After the first member's null the reader wants the closing brace. It finds a comma instead,
  // and the error stands at the last byte it took, column 14.
  EXPECT_EQ(failure<Request>(R"({"Hello": null, "Stop": null})"), "expected value at line 1 column 14");
  // The first member's content is read before a second member is noticed.
  EXPECT_EQ(failure<Request>(R"({"Load": {}, "Stop": null})"), "missing field `path` at line 1 column 11");
}

// The shapes an enumeration cannot take, as serde_json words them reading a text (syntax errors at
// the byte it stopped at) and reading a value tree (its own expectations, no position).
TEST(JsonCodec, EnumerationShapesFromTextAndFromAValueTree) {
  struct Case {
    const char* text;
    const char* from_text;
    const char* from_value;
  };
  // The two readers see the same faults differently. From a text, a value that cannot begin an
  // enumeration is a syntax error at the byte where reading stopped, while from a tree it is a
  // wrong kind or a wrong number of members, without a position. The rows cover the scalar kinds,
  // a list, an empty object and objects with two members.
  const Case cases[] = {
      {"3", "expected value at line 1 column 1", "invalid type: integer `3`, expected string or map"},
      {"  true", "expected value at line 1 column 3", "invalid type: boolean `true`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"[\"red\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {"{\n }", "expected value at line 2 column 2", "invalid value: map, expected map with a single key"},
      {R"({"red": null, "blue": null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {"{\"red\": null\n  , \"x\": 1}", "expected value at line 2 column 2",
       "invalid value: map, expected map with a single key"},
      // A fault in the first member comes first from a text; the tree's reader counts members first.
      {R"({"nope": null, "red": null})", "unknown variant `nope`, expected one of `red`, `Green`, `green`, `verde`, "
       "`blue` at line 1 column 7", "invalid value: map, expected map with a single key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto from_text = json::from_str<Color>(c.text);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().to_string(), c.from_text);
    auto from_value = json::from_value<Color>(*json::parse(c.text));
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().to_string(), c.from_value);
    // Checks the beginning of the text only: rfind with start position 0 can find a match nowhere
    // but at index 0. The rest would differ from Color's, since Request lists other names.
    EXPECT_EQ(json::from_value<Request>(*json::parse(c.text)).error().message.rfind("invalid ", 0), 0u);
  }
  // This counts as a syntax error even though the number is well-formed JSON; a caller that tells
  // syntax from data errors will meet it on that side.
  EXPECT_TRUE(json::from_str<Color>("1").error().is_syntax());
}

TEST(JsonCodec, InternallyTaggedUnions) {
  EXPECT_EQ(json::to_string(Status(Skriver{40})), R"({"steg":"skriver","prosent":40})");
  EXPECT_EQ(json::to_string(Status(TarOpp{})), R"({"steg":"tar_opp"})");
  // The tag may come after the fields it decides on, so the object has to be gone through before
  // the content can be read as one alternative.
  auto s = json::from_str<Status>(R"({"prosent": 5, "steg": "skriver"})");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(std::get<Skriver>(*s).prosent, 5);
  // A unit alternative lets other members pass; Skriver refuses them further down because it is
  // declared strict.
  EXPECT_EQ(json::from_str<Status>(R"({"steg": "tar_opp", "x": 1})")->index(), 0u);
  EXPECT_EQ(std::get<Feilet>(*json::from_str<Status>(R"({"steg":"feilet","feil":"ingen_lyd"})")).feil, "ingen_lyd");

  EXPECT_EQ(failure<Status>(R"({"prosent": 5})"), "missing field `steg` at line 1 column 14");
  EXPECT_EQ(failure<Status>(R"({"steg": "nope"})"),
            "unknown variant `nope`, expected one of `tar_opp`, `skriver`, `feilet` at line 1 column 15");
  // A fault in the tag itself is reported where the tag's value stands, unlike faults in the
  // content.
  EXPECT_EQ(failure<Status>(R"({"steg": 1})"), "invalid type: integer `1`, expected variant identifier at line 1 column 10");
  EXPECT_EQ(failure<Status>(R"("x")"),
            "invalid type: string \"x\", expected internally tagged enum Status at line 1 column 3");
  // The content is read after the whole object: its faults stand at the closing brace.
  EXPECT_EQ(failure<Status>(R"({"steg": "skriver", "prosent": 300})"),
            "invalid value: integer `300`, expected u8 at line 1 column 35");
  // The list of expected names holds prosent alone: the tag is accepted, but it is not counted
  // among the alternative's fields.
  EXPECT_EQ(failure<Status>(R"({"steg": "skriver", "x": 1})"),
            "unknown field `x`, expected `prosent` at line 1 column 27");
  EXPECT_EQ(failure<Status>(R"({"steg": "feilet"})"), "missing field `feil` at line 1 column 18");
}

TEST(JsonCodec, NestedUnionsInRecords) {
  Meta m{"møte", Skriver{10}, Request(Load{"p", false})};
  const std::string text = json::to_string_pretty(m);
  // The inner objects are indented two spaces further per level. The internally tagged status
  // carries its tag as first member beside prosent, while the externally tagged last wraps its
  // content in one more object.
  EXPECT_EQ(text,
            "{\n"
            "  \"navn\": \"møte\",\n"
            "  \"status\": {\n"
            "    \"steg\": \"skriver\",\n"
            "    \"prosent\": 10\n"
            "  },\n"
            "  \"last\": {\n"
            "    \"Load\": {\n"
            "      \"path\": \"p\",\n"
            "      \"gpu\": false\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = json::from_str<Meta>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(std::get<Skriver>(back->status).prosent, 10);
  EXPECT_EQ(std::get<Load>(*back->last).path, "p");
  // The error stands at the brace that closes status, column 43, not at the record's own one byte
  // later.
  EXPECT_EQ(failure<Meta>(R"({"navn": "x", "status": {"steg": "skriver"}})"),
            "missing field `prosent` at line 1 column 43");
}

TEST(JsonCodec, DeclarationsCanBeWalkedAtCompileTime) {
  std::vector<std::string> names;
  json::for_each_field<Foo>([&](const auto& f) {
    names.emplace_back(f.name);
    if (f.name == "ratio") {
      EXPECT_EQ(f.emit, json::Emit::SkipIfNone);
    }
  });
  // The walk gives the fields in declared order and includes secret, which is not written; code
  // that lists the members of the output has to look at emit as well.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "count", "note", "score", "items", "tags", "color", "ratio",
                                             "secret"}));
  static_assert(json::field_count<Foo>() == 9);
  static_assert(json::field_names<Pair>()[1] == "b");
  // A unit record has no field list in its descriptor and still counts as zero fields, so generic
  // code needs no special case for it.
  static_assert(json::field_count<Hello>() == 0);
  static_assert(json::is_unit_alternative_v<Hello> && json::is_unit_alternative_v<std::monostate>);
  static_assert(json::is_struct_alternative_v<Load> && !json::is_struct_alternative_v<std::uint64_t>);
  // These are the words the errors put after "expected", which ties the texts above to the names
  // in the descriptors.
  static_assert(json::Codec<Foo>::expecting == "struct Foo");
  static_assert(json::Codec<Status>::expecting == "internally tagged enum Status");
  static_assert(json::Codec<std::vector<int>>::expecting == "a sequence");
  std::vector<std::string> alts;
  // The index and the type arrive as values whose own types carry them, so the callback can use
  // both at compile time through decltype. The type is wrapped, so that no alternative has to be
  // constructed for the walk.
  json::for_each_alternative<Request>([&](auto index, auto type, std::string_view name) {
    using A = typename decltype(type)::type;
    alts.push_back(std::to_string(decltype(index)::value) + ":" + std::string(name) +
                   (json::is_unit_alternative_v<A> ? ":unit" : ""));
  });
  EXPECT_EQ(alts, (std::vector<std::string>{"0:Hello:unit", "1:Load", "2:Index", "3:Stop:unit"}));
  std::vector<std::string> enum_variants;
  json::for_each_enum_variant<Color>([&](const auto& v) { enum_variants.emplace_back(v.name); });
  // Three again and not five: the aliases belong to their variant and are not visited on their
  // own.
  EXPECT_EQ(enum_variants.size(), 3u);
}

}  // namespace
