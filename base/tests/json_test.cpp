// The strict reader, the writer and the value tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

using base::json::Category;
using base::json::Value;
namespace json = base::json;

namespace {

// Checks the JSON reader, the writer and the value tree by feeding them literal inputs and
// comparing exact results. The reading tests call `json::parse` and look either at the error
// (message, line, column, category) or at the kinds, values and source offsets of the resulting
// tree. The writing tests go the other way, from numbers, strings and trees to exact text, and
// some parse first to get their tree. The last group works on `Value` itself: equality, member
// order, copies and moves. The tests share no state; a `BadText` row holds one refused input with
// the error expected for it.
struct BadText {
  std::string input;
  std::string message;
  std::size_t line;
  // Bytes read on the current line, including the one that caused the refusal; 0 when nothing on
  // that line has been read. Multi-byte characters count once per byte.
  std::size_t column;
  // The default lets syntax rows stop after the column; rows expecting `Eof` or `Data` must name
  // it.
  Category category = Category::Syntax;
};

TEST(JsonParse, RefusesWithTheReferenceTextsAndPositions) {
  // Invalid UTF-8 is reported at the closing quote of the string, not at the bad byte: in ["ok",
  // "\xc3"] the byte is column 9 and the error says 10. A low surrogate on its own fails at its
  // last hex digit, column 7. After a high surrogate, an ordinary character instead of a second
  // escape fails at that character, while a second escape that is no low surrogate fails at its
  // own last digit, column 13.
  const std::vector<BadText> cases = {
      {"", "EOF while parsing a value", 1, 0, Category::Eof},
      {"   ", "EOF while parsing a value", 1, 3, Category::Eof},
      {"\n", "EOF while parsing a value", 2, 0, Category::Eof},
      {"x", "expected value", 1, 1},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"{1:2}", "key must be a string", 1, 2},
      {"{\"a\":1,2:3}", "key must be a string", 1, 8},
      {"[01]", "invalid number", 1, 3},
      {"[-]", "invalid number", 1, 3},
      {"1.x", "invalid number", 1, 3},
      {"1e+x", "invalid number", 1, 4},
      {"-", "EOF while parsing a value", 1, 1, Category::Eof},
      {"1.", "EOF while parsing a value", 1, 2, Category::Eof},
      {"1e", "EOF while parsing a value", 1, 2, Category::Eof},
      {"1e400", "number out of range", 1, 5},
      {"[1e999]", "number out of range", 1, 6},
      {"\"\\x\"", "invalid escape", 1, 3},
      {"\"\\u12G4\"", "invalid escape", 1, 7},
      {"\"\\u12\"", "EOF while parsing a string", 1, 6, Category::Eof},
      {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {std::string("{\"a\nb\":1}"), "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"[", "EOF while parsing a list", 1, 1, Category::Eof},
      {"[1", "EOF while parsing a list", 1, 2, Category::Eof},
      {"[1,", "EOF while parsing a value", 1, 3, Category::Eof},
      {"{", "EOF while parsing an object", 1, 1, Category::Eof},
      {"{\"a\"", "EOF while parsing an object", 1, 4, Category::Eof},
      {"{\"a\":", "EOF while parsing a value", 1, 5, Category::Eof},
      {"{\"a\":1", "EOF while parsing an object", 1, 6, Category::Eof},
      {"\"abc", "EOF while parsing a string", 1, 4, Category::Eof},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
      {"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
      {"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
      {"\"\xff\"", "invalid unicode code point", 1, 3},
      {"[\"ok\", \"\xc3\"]", "invalid unicode code point", 1, 10},
      {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 5},  // an encoded surrogate
      {"[1] x", "trailing characters", 1, 5},
      {"{}{}", "trailing characters", 1, 3},
      {"tru", "EOF while parsing a value", 1, 3, Category::Eof},
      {"trux", "expected ident", 1, 4},
      {"nul", "EOF while parsing a value", 1, 3, Category::Eof},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},  // no byte-order mark
      {"{\n  \"a\": x\n}", "expected value", 2, 8},
      {"{\"a\":1,\"a\":2}", "duplicate field `a`", 1, 10, Category::Data},
      {"[{\"k\":1},\n {\"k\":1, \"j\":2, \"k\":3}]", "duplicate field `k`", 2, 19, Category::Data},
  };
  for (const auto& c : cases) {
    auto r = json::parse(c.input);
    // An accepted input leaves no error to inspect, so this ends the whole test, later rows
    // included. The EXPECT lines below let the loop carry on, and the streamed input tells which
    // row failed.
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().message, c.message) << c.input;
    EXPECT_EQ(r.error().line, c.line) << c.input;
    EXPECT_EQ(r.error().column, c.column) << c.input;
    EXPECT_EQ(r.error().category, c.category) << c.input;
  }
}

// A NUL byte is never JSON: inside a value, between values and after the last one (where the lexer
// underneath would take it for the end of the input).
TEST(JsonParse, RefusesANulByteWhereverItStands) {
  using namespace std::string_literals;
  // The `s` suffix matters: it takes the length of the literal, whereas building a string from a
  // plain `const char*` would stop at the first NUL and drop the very byte under test.
  const std::vector<BadText> cases = {
      {"{\"a\":1}\0"s, "trailing characters", 1, 8},
      {"{\"a\":1}\0{\"b\":2}"s, "trailing characters", 1, 8},
      {"1\0"s, "trailing characters", 1, 2},
      {"true \0 "s, "trailing characters", 1, 6},
      {"\0"s, "expected value", 1, 1},
      {"[1,\0]"s, "expected value", 1, 4},
      {"[1\0]"s, "expected `,` or `]`", 1, 3},
      {"{\"a\"\0:1}"s, "expected `:`", 1, 5},
      {"\"a\0b\""s, "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"{\"a\":1}\n\0"s, "trailing characters", 2, 1},
  };
  for (const auto& c : cases) {
    // How repeated keys are treated must make no difference to the refusal or its position, so
    // each row runs in both modes.
    for (auto keys : {json::RepeatedKeys::Refuse, json::RepeatedKeys::Keep}) {
      auto r = json::parse(c.input, keys);
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().message, c.message) << c.input;
      EXPECT_EQ(r.error().line, c.line) << c.input;
      EXPECT_EQ(r.error().column, c.column) << c.input;
      EXPECT_EQ(r.error().category, c.category) << c.input;
    }
  }
  // The escaped form is a character like any other.
  EXPECT_EQ(json::parse(R"("\u0000")")->as_string(), "\0"s);
}

TEST(JsonParse, DuplicateKeysAreFoundInLargeObjectsToo) {
  std::string text = "{";
  // Leaves a trailing comma after "k199":199, which the next step cuts off and the duplicate case
  // builds on.
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The 200 distinct keys must pass first, so that the refusal below can only come from the added
  // member.
  ASSERT_TRUE(json::parse(text.substr(0, text.size() - 1) + "}").has_value());
  const std::string dup = text + "\"k117\":0}";
  auto r = json::parse(dup);
  ASSERT_FALSE(r.has_value());
  // Three bytes, `:0}`, follow the closing quote of the repeated key, so that quote is at column
  // size - 3.
  EXPECT_EQ(r.error().to_string(), "duplicate field `k117` at line 1 column " + std::to_string(dup.size() - 3));
}

TEST(JsonParse, NestingOf127IsReadAnd128IsRefusedAtTheOpeningBracket) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = json::parse(deep);
  ASSERT_FALSE(r.has_value());
  // Column 128 is the 128th bracket: the limit is applied on opening a level, before anything
  // inside it is read.
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(r.error().is_syntax());

  std::string objects;
  // Each level is the five bytes `{"a":`, and none is closed. The limit must be reported before
  // the end of input is reached.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  r = json::parse(objects);
  ASSERT_FALSE(r.has_value());
  // 127 accepted levels take 635 bytes, so the brace that goes too deep is at column 636.
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
}

// A number without fraction or exponent is `UInt`, or `Int` when negative, as long as it fits 64
// bits; otherwise it becomes `Float`. "-0" is a `Float` too, since an integer would lose the sign.
// A value too small for a double, such as 1e-400, becomes 0.0, while the reader refuses one too
// large, such as 1e400.
TEST(JsonParse, NumbersKeepIntegersAndFloatsApart) {
  struct Case {
    const char* text;
    Value::Kind kind;
    double value;
  };
  const Case cases[] = {
      {"3", Value::Kind::UInt, 3},
      {"-3", Value::Kind::Int, -3},
      {"3.0", Value::Kind::Float, 3},
      {"1e2", Value::Kind::Float, 100},
      {"-0.0", Value::Kind::Float, -0.0},
      {"-0", Value::Kind::Float, -0.0},
      {"0", Value::Kind::UInt, 0},
      {"18446744073709551615", Value::Kind::UInt, 18446744073709551615.0},
      {"18446744073709551616", Value::Kind::Float, 18446744073709551616.0},
      {"-9223372036854775808", Value::Kind::Int, -9223372036854775808.0},
      {"-9223372036854775809", Value::Kind::Float, -9223372036854775809.0},
      {"1e-400", Value::Kind::Float, 0.0},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->as_f64(), c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
    EXPECT_EQ(std::signbit(v->as_f64()), std::signbit(c.value)) << c.text;
  }
  // Compared as integers because a double cannot tell 2^64 - 1 from 2^64; the table would pass
  // even if the last digits were lost.
  EXPECT_EQ(json::parse("18446744073709551615")->as_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(json::parse("-9223372036854775808")->as_i64(), std::numeric_limits<std::int64_t>::min());
}

TEST(JsonParse, StringsDecodeEscapesAndKeepRawUtf8) {
  // In a raw literal the backslashes reach the parser untouched, so it is the JSON reader that
  // decodes these escapes, not the C++ compiler.
  auto v = json::parse(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e6\u0000", "\ud83d\ude00", "æøå"])");
  ASSERT_TRUE(v.has_value());
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "a\"b\\c/\b\f\n\r\t");
  // The length 3 is given explicitly so that the decoded NUL at the end counts.
  EXPECT_EQ(a[1].as_string(), std::string("\xc3\xa6\0", 3));
  // The surrogate pair D83D DE00 combines into the single code point U+1F600, four bytes in UTF-8.
  EXPECT_EQ(a[2].as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(a[3].as_string(), "æøå");
}

TEST(JsonParse, NodesRememberTheirSourceBytes) {
  //                         0         1         2         3         4         5
  //                         012345678901234567890123456789012345678901234567890123456789
  const std::string text = R"( {"a": [1, "x\"y", true], "bb": {"c": null}, "n": -12.5e1,)"
                           "\n"
                           R"( "z": 7, "f": false, "m": -4})";
  auto v = json::parse(text);
  ASSERT_TRUE(v.has_value());
  // `src_end` is the offset of the last byte of the node, not one past it, hence the + 1.
  auto span = [&](const Value& n) { return text.substr(n.src_begin(), n.src_end() - n.src_begin() + 1); };
  // Offsets count from 0 over the whole text, unlike error columns; the leading space puts the
  // outer brace at 1.
  EXPECT_EQ(v->src_begin(), 1u);
  EXPECT_EQ(v->src_end(), text.size() - 1);
  const Value& a = *v->find("a");
  EXPECT_EQ(span(a), R"([1, "x\"y", true])");
  // The key end is the offset of the key's closing quote: in ` {"a"` the quotes are at 2 and 4.
  EXPECT_EQ(a.src_key_end(), 4u);
  EXPECT_EQ(span(a.as_array()[0]), "1");
  EXPECT_EQ(span(a.as_array()[1]), R"("x\"y")");
  EXPECT_EQ(span(a.as_array()[2]), "true");
  EXPECT_EQ(span(*v->find("bb")), R"({"c": null})");
  EXPECT_EQ(span(*v->find("bb")->find("c")), "null");
  EXPECT_EQ(span(*v->find("n")), "-12.5e1");
  EXPECT_EQ(span(*v->find("z")), "7");
  EXPECT_EQ(span(*v->find("f")), "false");
  EXPECT_EQ(span(*v->find("m")), "-4");
  // This member stands after the newline, so it shows that offsets run on across lines.
  EXPECT_EQ(text[v->find("z")->src_key_end()], '"');
  EXPECT_EQ(text.substr(v->find("z")->src_key_end() - 2, 3), "\"z\"");
  // A number that ends the text has no byte after it.
  auto n = json::parse("  42");
  EXPECT_EQ(n->src_begin(), 2u);
  EXPECT_EQ(n->src_end(), 3u);
}

TEST(JsonParse, AgreesWithTheUnderlyingParserOnMutatedTexts) {
  // Mutate a document byte by byte: the strict reader accepts exactly what nlohmann accepts (less
  // duplicate keys), and every refusal carries one of the reference texts, never the fallback.
  const std::string doc =
      R"({"name": "m\u00e6l", "list": [1, -2, 3.5e-3, true, null, {"k": []}], "s": "\ud83d\ude00 x", "t": false})";
  const std::string alphabet = "{}[]\",:-0.e+ \\u1nxa\x01\xc3";
  int refused = 0, accepted = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (char c : alphabet) {
      // Form 0 overwrites byte i, form 1 inserts in front of it and form 2 deletes it. Deletion
      // ignores `c`, so the same text is tried, and counted, once per alphabet character.
      for (int form = 0; form < 3; ++form) {
        std::string t = doc;
        if (form == 0) t[i] = c;
        if (form == 1) t.insert(i, 1, c);
        if (form == 2) t.erase(i, 1);
        auto r = json::parse(t);
        if (r.has_value()) {
          ++accepted;
          EXPECT_TRUE(nlohmann::json::accept(t)) << t;
          continue;
        }
        ++refused;
        EXPECT_NE(r.error().message, "invalid JSON text") << t;
        EXPECT_GT(r.error().line, 0u) << t;
        // A `Data` refusal such as a duplicate key concerns well-formed JSON that nlohmann
        // accepts, so only the other refusals must match.
        if (!r.error().is_data()) {
          EXPECT_FALSE(nlohmann::json::accept(t)) << t;
        }
      }
    }
  }
  // Lower bounds that keep the loop from passing emptily; a shorter document or alphabet may call
  // for new ones.
  EXPECT_GT(refused, 500);
  EXPECT_GT(accepted, 50);
}

// 0x28 cannot continue the sequence begun by 0xC3. As with string values, the error is placed at
// the closing quote, column 5.
TEST(JsonParse, RefusesTextThatIsNotUtf8InKeysAsWell) {
  auto r = json::parse("{\"\xc3\x28\":1}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "invalid unicode code point at line 1 column 5");
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(JsonWrite, FloatsAreShortestWithTheReferenceLayout) {
  // Whole numbers keep a ".0" so that they read back as `Float`. The rows fix where the layout
  // changes: 1e15 is written out but 1e16 takes an exponent, and 1e-5 is written out but 1e-6 is
  // not.
  const std::pair<double, const char*> f64[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {12.0, "12.0"},
      {12.5, "12.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789.0, "123456789.0"},
      {1e-5, "0.00001"},
      {1.234e-4, "0.0001234"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {1.23e20, "1.23e20"},
      {0.30000000000000004, "0.30000000000000004"},
      {-2.5, "-2.5"},
  };
  for (const auto& [d, text] : f64) EXPECT_EQ(json::format_f64(d), text) << text;

  // Single precision switches at other points: 1e12 and 1e-6 are written out, 1e13 and 1e-7 take
  // an exponent. Digits are the shortest that identify the float, so 0.85f gives 0.85.
  const std::pair<float, const char*> f32[] = {
      {0.85f, "0.85"},
      {1.0f, "1.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {16777216.0f, "16777216.0"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {-0.0f, "-0.0"},
  };
  for (const auto& [f, text] : f32) EXPECT_EQ(json::format_f32(f), text) << text;

  // JSON has no notation for NaN or infinity, so both become null, here and through a `Value`
  // below.
  EXPECT_EQ(json::format_f64(std::nan("")), "null");
  EXPECT_EQ(json::format_f64(-INFINITY), "null");
  EXPECT_EQ(json::to_string(Value(std::numeric_limits<float>::infinity())), "null");
}

TEST(JsonWrite, AnF32PrintsAsF32UntilWidened) {
  Value v = Value(json::Array{Value(0.85f), Value(0.85), Value(3.0f)});
  EXPECT_EQ(json::to_string(v), "[0.85,0.85,3.0]");
  // Until this call the node made from 0.85f prints with single-precision digits. Afterwards it
  // prints as the double of the same value, 0.8500000238418579; 3.0f is exact in both and does not
  // change.
  v.widen_floats();
  EXPECT_EQ(json::to_string(v), "[0.8500000238418579,0.85,3.0]");
}

TEST(JsonWrite, StringsEscapeControlsOnly) {
  // The final NUL is appended as a counted string because a literal would end there. Bytes 0x7F,
  // the slash and U+2028 are included as characters that must come out unescaped.
  const std::string s = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f") + "/æ\xe2\x80\xa8" + std::string(1, '\0');
  EXPECT_EQ(json::quote(s), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/æ\xe2\x80\xa8\\u0000\"");
  EXPECT_EQ(json::to_string(Value("\xc3\xa6")), "\"\xc3\xa6\"");
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  auto v = json::parse(R"({"a": [], "b": {}, "c": [1, {"d": [], "e": -7}], "f": "x", "g": null, "h": 2.0})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(json::to_string(*v), R"({"a":[],"b":{},"c":[1,{"d":[],"e":-7}],"f":"x","g":null,"h":2.0})");
  // Empty containers stay on one line as [] and {}, others indent by two spaces per level, and no
  // newline follows the last brace.
  EXPECT_EQ(json::to_string_pretty(*v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": [],\n"
            "      \"e\": -7\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\",\n"
            "  \"g\": null,\n"
            "  \"h\": 2.0\n"
            "}");
  EXPECT_EQ(json::to_string_pretty(Value::array()), "[]");
  EXPECT_EQ(json::to_string_pretty(Value(true)), "true");
}

TEST(JsonWrite, ParsedTextWritesBackUnchanged) {
  const std::string text =
      R"({"z":1,"a":[-1,18446744073709551615,-9223372036854775808,0.5,1e16,-0.0],"s":"\u0001\"\\é","e":{}})";
  EXPECT_EQ(json::to_string(*json::parse(text)), text);
}

// ---------------------------------------------------------------------------------------------
// Value

TEST(JsonValue, EqualityComparesKindsAndIgnoresMemberOrder) {
  EXPECT_FALSE(Value(1) == Value(1.0));
  // A signed and an unsigned integer are equal when their values are, though an integer never
  // equals a float, as the line above shows.
  EXPECT_TRUE(Value(1) == Value(std::uint64_t{1}));
  EXPECT_FALSE(Value(-1) == Value(1));
  // 0.5 is exact in both precisions; 0.85f and 0.85 would be different numbers.
  EXPECT_TRUE(Value(0.5f) == Value(0.5));
  EXPECT_TRUE(*json::parse(R"({"a":1,"b":[true,null]})") == *json::parse(R"({"b":[true,null],"a":1})"));
  // Same size and one shared member, so only looking up the differing key reveals the mismatch.
  EXPECT_FALSE(*json::parse(R"({"a":1,"b":2})") == *json::parse(R"({"a":1,"c":2})"));
  EXPECT_FALSE(*json::parse("[1,2]") == *json::parse("[2,1]"));
  std::string big_a = "{", big_b = "{";
  for (int i = 0; i < 40; ++i) {
    big_a += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // Writes the same 40 members from k39 down to k0, so comparing position by position would
    // fail.
    big_b += (i ? "," : "") + std::string("\"k") + std::to_string(39 - i) + "\":" + std::to_string(39 - i);
  }
  EXPECT_TRUE(*json::parse(big_a + "}") == *json::parse(big_b + "}"));
}

TEST(JsonValue, ObjectHelpersAndKeyOrder) {
  Value v;
  // The first `set` turns a default-constructed value into an object.
  v.set("b", 1);
  v.set("a", "x");
  v.set("c", Value::array());
  v.set("b", 2);  // replaced in place
  EXPECT_EQ(json::to_string(v), R"({"b":2,"a":"x","c":[]})");
  EXPECT_EQ(v.size(), 3u);
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->as_string(), "x");
  EXPECT_EQ(v.find("nope"), nullptr);
  EXPECT_TRUE(v.erase("c"));
  EXPECT_FALSE(v.erase("c"));
  v.set("\xc3\xa6", 0);
  v.set("B", Value(json::Object{{"y", 1}, {"x", 2}}));
  v.sort_keys();
  // Keys sort by unsigned byte: B (0x42), a (0x61), b, then æ (0xC3...). Nested objects are sorted
  // as well, so x now precedes y.
  EXPECT_EQ(json::to_string(v), "{\"B\":{\"x\":2,\"y\":1},\"a\":\"x\",\"b\":2,\"\xc3\xa6\":0}");
  // Reading a scalar as a container gives an empty one; it never touches another kind's data.
  const Value n(5);
  EXPECT_TRUE(n.as_array().empty());
  EXPECT_TRUE(n.as_string().empty());
  EXPECT_EQ(n.size(), 0u);
}

TEST(JsonValue, CopiesAndMovesKeepTheTree) {
  Value v = *json::parse(R"({"a":[1,"two",{"three":3.5}],"s":"a longer string than the small buffer"})");
  Value copy = v;
  EXPECT_TRUE(copy == v);
  Value moved = std::move(copy);
  EXPECT_TRUE(moved == v);
  // The source lives inside the tree being replaced, so it has to be taken out before the old
  // contents are released.
  moved = moved.as_object()[0].value;  // assigning a part of itself
  EXPECT_EQ(json::to_string(moved), R"([1,"two",{"three":3.5}])");
  // The same hazard with a move: the element belongs to the array that the assignment discards.
  moved = std::move(moved.as_array()[2]);
  EXPECT_EQ(json::to_string(moved), R"({"three":3.5})");
  Value s("text");
  s = Value(7);
  EXPECT_EQ(json::to_string(s), "7");
  std::vector<Value> many(100, v);
  // Growth normally relocates the existing elements, so element 50 must survive that with its
  // whole tree.
  many.resize(1000, Value("x"));
  EXPECT_TRUE(many[50] == v);
}

}  // namespace
