/*
 * Pins down the regular expression wrapper over PCRE2: which texts a pattern matches, which byte
 * ranges iteration yields, how replacement templates expand, and how bad patterns and runaway
 * searches are reported. Much of it is table-driven: a row holds a pattern, an input and the
 * expected result, and a loop compiles the pattern and compares. Offsets are byte offsets into
 * UTF-8 text, so a letter such as "å" counts as two. The later tests cover long, malformed and
 * concurrent input, and patterns of the kind used on real text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"
#include "base/thread.hpp"

namespace {

using base::Regex;

// Lets the tables name by number the characters that are invisible, combining or easily confused
// in an editor.
std::string utf8(char32_t c) {
  std::string s;
  base::unicode::append_utf8(s, c);
  return s;
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// Reduces the matches to half-open byte ranges that compare as plain pairs. In "åæ" the second
// letter starts at 2 and the text ends at 4.
Spans spans(const Regex& re, std::string_view text) {
  Spans out;
  for (const auto& m : re.find_iter(text)) out.emplace_back(m.start, m.end);
  return out;
}

// The check is a search, not a full match, so a row needs ^ and $ in its pattern when the whole
// text has to fit. Without them "x\\b{end-half}" is content with the "x" of "x!".
struct MatchCase {
  const char* pattern;
  std::string text;
  bool matches;
};

// Each row is one meaning the patterns rely on where PCRE2's own differs or could.
TEST(Regex, MatchesWithTheMeaningThePatternsAreWrittenFor) {
  // The combining acute accent is a mark and thus a word character. "e" followed by it is one
  // unbroken word, which is why "^e\\b" must fail on that text and "^e\\B" must match.
  const std::string acute = utf8(0x301);
  const std::vector<MatchCase> cases = {
      // \w: alphabetic, marks, decimal digits, connector punctuation, joiners; not other numbers
      {"^\\w$", acute, true},
      {"^\\w$", "\xC2\xB2", false},          // ² is No
      {"^\\w$", "\xC2\xBD", false},          // ½
      {"^\\w$", utf8(0x216B), true},         // Ⅻ, a letter number
      {"^\\w$", utf8(0x203F), true},         // ‿, connector punctuation
      {"^\\w$", utf8(0x200D), true},         // zero width joiner
      {"^\\w$", utf8(0x24B6), true},         // Ⓐ is Alphabetic
      {"^\\w$", "\xD9\xA3", true},           // Arabic-Indic three
      {"^\\w$", "_", true},
      {"^\\w$", "-", false},
      {"^\\W$", acute, false},
      {"^\\W$", "\xC2\xB2", true},
      {"^[\\w-]+$", "e" + acute + "-x_9", true},
      {"^[^\\w]$", acute, false},
      {"^[^\\w]$", "!", true},
      {"^[\\W]$", "!", true},
      {"^[\\Wa]+$", "a!a", true},
      {"^[\\Wa]$", "b", false},
      {"^[^\\Wa]$", "b", true},
      {"^[^\\Wa]$", "a", false},
      // \b and \B follow that \w
      {"^e\\b", "e" + acute, false},
      {"^e\\B", "e" + acute, true},
      {"\\b\\w+\\b$", "cafe" + acute, true},
      {"^\\bord\\b", "ord", true},
      {"\\bord\\b", "bord", false},
      {"\\bord\\b", "ordet", false},
      {"\\bord\\b", "et ord.", true},
      {"a\\b-", "a-", true},
      {"a\\B-", "a-", false},
      {"\\b{start}ord\\b{end}", "et ord", true},
      {"\\<ord\\>", "ordet", false},
      {"x\\b{end-half}", "x!", true},
      {"\\b{start-half}x", "ax", false},
      // \s is exactly White_Space
      {"^\\s$", utf8(0x85), true},
      {"^\\s$", utf8(0xA0), true},
      {"^\\s$", utf8(0x3000), true},
      {"^\\s$", utf8(0x180E), false},
      {"^\\s$", utf8(0x200B), false},
      {"^\\s+$", " \t\n\v\f\r", true},
      {"^\\S$", utf8(0x3000), false},
      {"^[^\\s]$", utf8(0xA0), false},
      // \d is Nd
      {"^\\d$", "\xD9\xA3", true},
      {"^\\d$", "\xC2\xB2", false},
      {"^\\D$", "\xC2\xB2", true},
      // \v is the vertical tab, nothing more
      {"^\\v$", "\v", true},
      {"^\\v$", "\n", false},
      // (?i) folds by Unicode, scoped flags switch it on and off
      {"(?i)^ærø å$", "ÆRØ Å", true},
      {"(?i)^k$", utf8(0x212A), true},  // Kelvin sign
      {"(?i)^\\x{E6}$", "Æ", true},
      {"(?i)^ß$", utf8(0x1E9E), true},
      {"^(?i:hei) du$", "HEI du", true},
      {"^(?i:hei) du$", "HEI DU", false},
      {"(?i)^hei (?-i:du)$", "HEI du", true},
      {"(?i)^hei (?-i:du)$", "HEI DU", false},
      {"^(?i)a(?-i)b$", "Ab", true},
      {"^(?i)a(?-i)b$", "AB", false},
      {"^(a(?i)b|c)$", "C", true},  // a flag holds to the end of its group, across "|"
      {"^\\p{Lu}$", "a", false},
      {"(?i)^\\p{Lu}$", "a", true},
      {"(?i)^\\p{Ll}+$", "ÆØÅ", true},
      {"(?i)^\\P{Lu}$", "a", false},
      {"(?i)^[^\\p{Ll}]$", "A", false},
      {"(?i)^[[:upper:]]$", "q", true},
      // properties
      {"^\\p{Han}$", "中", true},
      {"^\\p{Han}$", utf8(0x3001), false},  // ideographic comma: Common, though Han by extension
      {"^\\p{scx=Han}$", utf8(0x3001), true},
      {"^\\p{sc=Greek}$", "λ", true},
      {"^\\p{Greek}$", "a", false},
      {"^\\pL\\PL$", "æ1", true},
      {"^\\p{Letter}\\p{gc=Uppercase_Letter}\\p{Decimal_Number}$", "aB7", true},
      {"^\\p{L}+$", "Blåbærsyltetøy", true},
      {"^[\\p{L}-]+$", "Nord-Aurdal", true},
      {"^\\p{Alphabetic}$", utf8(0x24B6), true},
      {"^\\p{space}\\p{Any}$", "\t" + utf8(0x10FFFF), true},
      {"^\\p{Assigned}$", utf8(0x378), false},
      {"(?-u)^\\w$", "æ", false},
      {"(?-u:\\bx)", "æx", true},
      {"^\\p{Greek}$", utf8(0x3001), false},
      // hex escapes
      {"^\\x{E6}\\xF8\\u00E5\\u{C6}\\U000000D8$", "æøåÆØ", true},
      {"^[\\x{E6}-\\x{F8}]+$", "æø", true},
      // anchors: $ only at the very end without (?m)
      {"a$", "a\n", false},
      {"a\\z", "a\n", false},
      {"(?m)a$", "a\nb", true},
      {"(?m)^b", "a\nb", true},
      {"^b", "a\nb", false},
      {"\\Ab", "a\nb", false},
      // dot and (?s)
      {"^.$", "\n", false},
      {"(?s)^.$", "\n", true},
      {"^(?s:.)$", "\n", true},
      {"^.$", "\r", true},
      {"^.$", "å", true},
      // (?x): white space and comments ignored everywhere, also in classes
      {"(?x) a b  # a comment\n c", "abc", true},
      {"(?x)^[a b]$", " ", false},
      {"(?x)^a\\ b$", "a b", true},
      {"^(?x: a b )c d$", "abc d", true},
      // ASCII bracket classes
      {"^[[:alpha:]]$", "æ", false},
      {"^[[:^alpha:]]$", "æ", true},
      {"^[[:digit:][:punct:]]+$", "1.2!", true},
      // nested classes and set operations
      {"^[a-z&&[^aeiou]]+$", "hjk", true},
      {"^[a-z&&[^aeiou]]$", "e", false},
      {"^[\\w--\\d]+$", "abc", true},
      {"^[\\w--\\d]$", "5", false},
      {"^[a-c~~b-d]+$", "ad", true},
      {"^[a-c~~b-d]$", "b", false},
      {"^[a[0-9]]+$", "a1", true},
      {"^[]a]+$", "]a", true},
      {"^[a-]+$", "-a", true},
      // repetition
      {"^a{2}$", "aa", true},
      {"^a{2,}$", "aaaa", true},
      {"^a{1,2}$", "aaa", false},
      {"^(?:ab){2}$", "abab", true},
      {"^\\w{3}$", "e" + acute + "x", true},
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    // Stops at a pattern that does not compile, since reading re below needs a value. The message
    // names the pattern because the rows have no other label.
    ASSERT_TRUE(re.has_value()) << c.pattern << ": " << re.error().to_string();
    EXPECT_EQ(re->is_match(c.text), c.matches) << c.pattern << " on \"" << c.text << "\"";
  }
}

TEST(Regex, WhiteSpaceIsExactlyUnicodeWhiteSpaceOverAllCodePoints) {
  std::string all;
  std::vector<char32_t> at;  // the code point at each byte offset where one starts
  std::vector<size_t> offsets;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no encoding in UTF-8, and including them would make the text malformed.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The offset is taken before the character is appended, so offsets[i] is where at[i] starts
    // and the offsets come out sorted, as the binary search below requires.
    offsets.push_back(all.size());
    at.push_back(c);
    all += utf8(c);
  }
  const std::vector<char32_t> white = {0x9,    0xA,    0xB,    0xC,    0xD,    0x20,   0x85,   0xA0,
                                       0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                       0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                       0x3000};
  std::vector<char32_t> found;
  for (const auto& m : Regex::must("\\s").find_iter(all)) {
    // Turns a match's byte offset back into its code point. U+0085 starts at byte 138 (128
    // one-byte characters, then five of two bytes), which is entry 133, or 0x85.
    auto i = std::lower_bound(offsets.begin(), offsets.end(), m.start) - offsets.begin();
    found.push_back(at[static_cast<size_t>(i)]);
  }
  // Both lists ascend, so one comparison catches a missing character as well as one too many.
  EXPECT_EQ(found, white);
}

TEST(Regex, LeftmostFirstAlternation) {
  // The first branch that leads to a match wins, not the longest one, so the order in which
  // alternatives are written matters: "a|ab" never gets as far as "ab" here.
  EXPECT_EQ(Regex::must("a|ab").find("ab")->text, "a");
  EXPECT_EQ(Regex::must("ab|a").find("ab")->text, "ab");
  EXPECT_EQ(Regex::must("b|ab").find("xab")->text, "ab");  // the earliest start wins first
  EXPECT_EQ(Regex::must("a+?").find("aaa")->text, "a");
}

TEST(Regex, IterationFollowsTheNonOverlappingRules) {
  struct Case {
    const char* pattern;
    std::string text;
    Spans expected;
  };
  // The search resumes where the last match ended, and an empty match at exactly that point is
  // dropped: "a*" on "baaa" gives {0,0} and {1,4}, but not {4,4}. After an empty match it moves on
  // by a whole character, so "bå" goes from 1 to 3 and never stops inside "å".
  const std::vector<Case> cases = {
      {"a*", "aaa", {{0, 3}}},
      {"a*", "baaa", {{0, 0}, {1, 4}}},
      {"a*", "", {{0, 0}}},
      {"", "åæ", {{0, 0}, {2, 2}, {4, 4}}},
      {"a*", "bå", {{0, 0}, {1, 1}, {3, 3}}},
      {"a*?", "aa", {{0, 0}, {1, 1}, {2, 2}}},
      {"\\b", "hei du", {{0, 0}, {3, 3}, {4, 4}, {6, 6}}},
      {"\\w+", "blå bær, og æ" + utf8(0x301), {{0, 4}, {5, 9}, {11, 13}, {14, 18}}},
      {"(?m)^", "a\nb\n", {{0, 0}, {2, 2}, {4, 4}}},
      {"(?m)$", "a\nb\n", {{1, 1}, {3, 3}, {4, 4}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans(Regex::must(c.pattern), c.text), c.expected) << c.pattern << " on \"" << c.text << "\"";
  }
  // The same rules carry over to replacement: an empty match accepted at the end of "baaa" would
  // give "-b--".
  EXPECT_EQ(Regex::must("a*").replace_all("baaa", "-"), "-b-");
  EXPECT_EQ(Regex::must("").replace_all("åæ", "|"), "|å|æ|");

  // The search from an offset still sees what stands before it.
  auto re = Regex::must("\\bord");
  // At offset 1 stands the "ord" of "bord", but the "b" before it rules out a word boundary, so
  // the first hit is at 5. An offset beyond the end, as in the next check, yields no match instead
  // of an error.
  EXPECT_EQ(re.find("bord ord", 1)->start, 5u);
  EXPECT_FALSE(re.find("ord", 4).has_value());
}

TEST(Regex, ReplacementTemplates) {
  // The pattern matches "ola nordmann" and leaves the "!" alone, so a result of just "!" means the
  // template expanded to nothing.
  auto re = Regex::must("(\\w+) (?P<last>\\w+)");
  const std::string text = "ola nordmann!";
  struct Case {
    const char* replacement;
    const char* expected;
  };
  // Without braces a group name takes all the letters and digits that follow: "$lastx" asks for a
  // group "lastx", while "$last." ends at the dot. An unknown group gives "", "$$" gives one "$",
  // and a "$" that starts no valid reference is copied as it stands.
  const std::vector<Case> cases = {
      {"$2 $1", "nordmann ola!"},
      {"$1a", "!"},  // the name is "1a", which no group has
      {"${1}a", "olaa!"},
      {"$$1", "$1!"},
      {"${last}", "nordmann!"},
      {"$last.", "nordmann.!"},
      {"$lastx", "!"},
      {"$9", "!"},
      {"${9}", "!"},
      {"$01", "ola!"},
      {"${+1}", "ola!"},
      {"$", "$!"},
      {"$ x", "$ x!"},
      {"${unclosed", "${unclosed!"},
      {"$+1", "$+1!"},
      {"[$0]", "[ola nordmann]!"},
      {"$$$$", "$$!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re.replace(text, c.replacement), c.expected) << c.replacement;
  }

  // A group that did not take part gives "".
  auto optional = Regex::must("(a)?(b)");
  // The first "b" matches without group 1 and becomes "[b]"; in "ab" both groups take part.
  EXPECT_EQ(optional.replace_all("b ab", "[$1$2]"), "[b] [ab]");

  EXPECT_EQ(Regex::must("ø").replace("søt sø", "o"), "sot sø");
  EXPECT_EQ(Regex::must("ø").replace_all("søt sø", "o"), "sot so");
  EXPECT_EQ(Regex::must("x").replace_all("søt", "o"), "søt");
  EXPECT_EQ(Regex::must("(\\w+)").replace_all_with("hei du", [](const base::Captures& c) {
    return std::string(c.get(1)->text) + std::to_string(c.get(1)->len());
  }),
            "hei3 du2");
}

TEST(Regex, CapturesAndGroupNames) {
  auto re = Regex::must("(?P<first>\\p{Lu}\\p{Ll}+)(?: (?<second>\\p{Lu}\\p{Ll}+))?(x)?");
  // The count includes group 0, the whole match, so three groups in the pattern give 4. Both
  // spellings of a named group, (?P<name>...) and (?<name>...), are accepted.
  EXPECT_EQ(re.captures_len(), 4u);
  EXPECT_EQ(re.group_index("first"), 1u);
  EXPECT_EQ(re.group_index("second"), 2u);
  EXPECT_FALSE(re.group_index("third").has_value());
  EXPECT_EQ(re.as_str(), "(?P<first>\\p{Lu}\\p{Ll}+)(?: (?<second>\\p{Lu}\\p{Ll}+))?(x)?");

  auto caps = re.captures("hei Kari Nordmann");
  ASSERT_TRUE(caps.has_value());
  EXPECT_EQ(caps->len(), 4u);
  EXPECT_EQ(caps->whole().text, "Kari Nordmann");
  EXPECT_EQ(caps->whole().start, 4u);
  EXPECT_EQ(caps->name("first")->text, "Kari");
  EXPECT_EQ(caps->name("second")->text, "Nordmann");
  // A group that took no part and a number that no group has look the same to the caller: both are
  // empty.
  EXPECT_FALSE(caps->get(3).has_value());
  EXPECT_FALSE(caps->get(9).has_value());
  EXPECT_FALSE(caps->name("nope").has_value());

  auto all = re.captures_iter("Ola og Kari Nordmann");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].get(1)->text, "Ola");
  // "og" has no capital, so the optional second name is given up and "Ola" matches alone.
  EXPECT_FALSE(all[0].get(2).has_value());
  EXPECT_EQ(all[1].get(2)->text, "Nordmann");
  EXPECT_EQ(re.captures("Ola Kari", 1)->whole().text, "Kari");  // "la" is not capitalised
}

TEST(Regex, EscapeRoundTrips) {
  EXPECT_EQ(base::regex_escape("a.b"), "a\\.b");
  // These four are escaped although they are ordinary characters in most places: "#" starts a
  // comment under (?x), and "&&", "--" and "~~" are set operations inside a class.
  EXPECT_EQ(base::regex_escape("#&-~"), "\\#\\&\\-\\~");
  const std::vector<std::string> texts = {
      "a.b*c", "1+1=2?", "(x)[y]{z}", "^$|\\#&-~", "æøå ÆØÅ", "e-post: ola@nordmann.no", "$1 ${x}", "",
  };
  for (const auto& t : texts) {
    auto re = Regex::compile("^" + base::regex_escape(t) + "$");
    ASSERT_TRUE(re.has_value()) << t;
    EXPECT_TRUE(re->is_match(t)) << t;
    // The escaped text must also work in the middle of a pattern. The added 2 is for "x" and "y";
    // the empty text leaves "xy", of length 2.
    auto inside = Regex::must("x" + base::regex_escape(t) + "y").find("ax" + t + "yb");
    ASSERT_TRUE(inside.has_value()) << t;
    EXPECT_EQ(inside->len(), t.size() + 2) << t;
  }
  // Escaped words keep their word boundaries, as phrase patterns build them.
  auto phrase = Regex::must("(?i)\\b" + base::regex_escape("f.eks") + "\\b");
  // The second "f.eks" is followed by another "e", so the closing \\b rejects it.
  EXPECT_EQ(spans(phrase, "F.eks. og f.ekse"), (Spans{{0, 5}}));
}

TEST(Regex, InvalidPatternsGiveErrorsWithOffsets) {
  struct Case {
    const char* pattern;
    size_t offset;
  };
  const std::vector<Case> cases = {
      {"(abc", 0},   {"abc)", 3},     {"a{2", 1},        {"a**", 2},    {"*a", 0},
      {"\\Q.\\E", 0}, {"[a", 0},       {"\\x{110000}", 0}, {"(?R)", 2},   {"[z-a]", 1},
      {"(?<1x>a)", 0}, {"\\p{Nope}", 0}, {"ab\\", 2},       {"(?q)", 2},   {"a(?)", 1},  {"a{,}", 1},
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_FALSE(re.has_value()) << c.pattern;
    EXPECT_EQ(re.error().kind, base::RegexError::Kind::Syntax) << c.pattern;
    EXPECT_FALSE(re.error().message.empty()) << c.pattern;
    // The bound is inclusive, because a fault may be found only at the very end of the pattern.
    EXPECT_LE(re.error().offset, std::string_view(c.pattern).size()) << c.pattern;
    // An expected offset of 0 means that the exact place is not checked, except for "(abc", where
    // 0 is the real expectation. "[a" is thus held only to the bound above, while "a**" must be
    // reported at 2. A new row with a true 0 has to be added to this condition to be tested.
    if (c.offset != 0 || std::string_view(c.pattern) == "(abc") {
      EXPECT_EQ(re.error().offset, c.offset) << c.pattern << ": " << re.error().to_string();
    }
  }
  EXPECT_THROW(Regex::must("(unclosed"), base::Panic);
  EXPECT_NE(Regex::compile("(").error().to_string().find("at offset 0"), std::string::npos);
}

TEST(Regex, CatastrophicPatternHitsTheMatchLimitQuickly) {
  base::log::ScopedCapture logs;
  // Forty letters can be divided between the inner and the outer repetition in 2^39 ways, and the
  // final "b" makes every one of them fail at "$".
  auto re = Regex::must("(a+)+$");
  const std::string text = std::string(40, 'a') + "b";

  // Processor time: a busy machine that preempts the test does not count.
  auto started = base::thread_cpu_time();
  // The plain calls treat giving up like finding nothing: find is empty, is_match is false and
  // replace_all returns the text unchanged. Only try_find lets the caller tell the two apart.
  auto plain = re.find(text);
  auto tried = re.try_find(text);
  EXPECT_FALSE(re.is_match(text));
  EXPECT_EQ(re.replace_all(text, "x"), text);
  auto elapsed = base::thread_cpu_time() - started;

  EXPECT_FALSE(plain.has_value());
  ASSERT_FALSE(tried.has_value());
  EXPECT_EQ(tried.error().kind, base::RegexError::Kind::MatchLimit);
  EXPECT_LT(elapsed, std::chrono::seconds(1));

  // Four calls above gave up on the same pattern, yet a single line may be logged, and it must not
  // quote the searched text.
  auto messages = logs.messages("base::regex");
  ASSERT_EQ(messages.size(), 1u);  // once per pattern
  EXPECT_NE(messages[0].find("reached the match limit"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0].find(text), std::string::npos);

  // Text that matches is unaffected.
  EXPECT_EQ(re.find("aaaa")->text, "aaaa");
}

TEST(Regex, LongTextsDoNotGiveUp) {
  std::string body;
  while (body.size() < 200 * 1024) body += "Dette er en setning om møtet i går, og den er ganske lang. ";
  auto re = Regex::must("(?s)^(.*?)([.!?,])?\\s+((?i:med vennlig hilsen|hilsen|mvh\\.?)) (\\p{Lu}[\\p{L}-]*)[.!]?$");
  const std::string text = body + "\n\nMed vennlig hilsen Kari";
  // The result has two layers: the outer one fails if the search gave up, the inner one is empty
  // if nothing matched. Both are checked before the groups are read.
  auto caps = re.try_captures(text);
  ASSERT_TRUE(caps.has_value()) << caps.error().message;
  ASSERT_TRUE(caps->has_value());
  EXPECT_EQ((*caps)->get(4)->text, "Kari");

  // A repeated group keeps a backtracking frame per word: more than PCRE2's default JIT stack holds.
  auto words = Regex::must("^(?:(\\w+)[ ,.]*)*$").try_captures(body);
  ASSERT_TRUE(words.has_value()) << words.error().message;
  ASSERT_TRUE(words->has_value());
  // A group inside a repetition keeps what it held in the last round, here the last word of the
  // body.
  EXPECT_EQ((*words)->get(1)->text, "lang");
}

TEST(Regex, TextThatIsNotUtf8IsSearchedSafely) {
  // The literals are split because a hex escape swallows every hex digit after it: "\\xFFb" would
  // be read as one escape.
  const std::string text = "a\xFF" "b\xC3";
  // The stray bytes at 1 and 3 belong to no character, so "." passes over them, and the
  // replacement below keeps them unchanged.
  EXPECT_EQ(spans(Regex::must("."), text), (Spans{{0, 1}, {2, 3}}));
  EXPECT_EQ(Regex::must("b").replace_all(text, "c"), "a\xFF" "c\xC3");
  // An empty match steps over a malformed byte as if it were one character, so iteration still
  // reaches the end.
  EXPECT_EQ(spans(Regex::must(""), "\xFF"), (Spans{{0, 0}, {1, 1}}));
  EXPECT_EQ(Regex::must("a").find("æa", 1)->start, 2u);  // a start inside a character
}

TEST(Regex, PatternsOfTheTextPassesWorkAsWritten) {
  // Lower-case words that may stand where a capitalised name may. They are spliced in at three
  // places, each time inside (?:...), as a bare "|" would split the pattern around them.
  const std::string a = "mamma|pappa|alle";
  auto greeting = Regex::must(
      "(?s)^(Hei hei|Hei igjen|Heisann|Hei|Hallo|God morgen|God dag|God kveld|Kjære)(?:,? (alle sammen|alle|folkens|dere|"
      "(?:[\\p{Lu}][\\p{L}-]*(?: [\\p{Lu}][\\p{L}-]*)?|(?:" +
      a + "))(?:(?:, (?:[\\p{Lu}][\\p{L}-]*|(?:" + a + ")))* og (?:[\\p{Lu}][\\p{L}-]*|(?:" + a +
      ")))?))?([,.!:]) +(\\S.*)$");
  auto c = greeting.captures("Hei Ola, kan du ringe meg?");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->get(2)->text, "Ola");
  EXPECT_EQ(c->get(3)->text, ",");
  c = greeting.captures("God morgen alle sammen! Møtet\nstarter nå.");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->get(2)->text, "alle sammen");
  // (?s) lets the last group run across the line break.
  EXPECT_EQ(c->get(4)->text, "Møtet\nstarter nå.");
  EXPECT_FALSE(greeting.is_match("hei Ola, kan du"));
  // Fails because the pattern demands a space and more text after the punctuation; a greeting on
  // its own is not enough.
  EXPECT_FALSE(greeting.is_match("Hei Ola!"));

  auto mail = Regex::must("(?i)\\b([\\w.-]+) krøllalfa ([\\w-]+(?: (?:punktum|prikk) [\\w-]+)+)");
  c = mail.captures("send til Kari krøllalfa eksempel punktum no i dag");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->get(1)->text, "Kari");
  // Each further part of the address needs "punktum" or "prikk" before it, so the group ends ahead
  // of " i dag".
  EXPECT_EQ(c->get(2)->text, "eksempel punktum no");

  auto command = Regex::must("(?i)\\s*\\bnytt avsnitt\\b[,:]?\\s*");
  // The pattern takes the blanks on both sides and the comma along with the command, so the line
  // breaks stand directly between the two parts.
  EXPECT_EQ(command.replace_all("første del Nytt avsnitt, andre del", "\n\n"), "første del\n\nandre del");
  EXPECT_EQ(command.replace_all("nytt avsnittet", "|"), "nytt avsnittet");
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  const auto re = Regex::must("\\b\\p{Lu}\\w*");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Ola og Åse møtte Kari i går. ";
  const size_t expected = re.find_iter(text).size();
  // Three capitalised words in each of 2000 sentences. "Åse" counts only if \\b and \\p{Lu} go by
  // Unicode.
  ASSERT_EQ(expected, 6000u);
  std::vector<std::thread> threads;
  std::vector<size_t> counts(4);
  for (size_t t = 0; t < counts.size(); ++t) {
    // Each thread searches with its own copy of the pattern and adds to its own element of counts,
    // so no lock is needed. t is captured by value because the loop changes it while the threads
    // run.
    threads.emplace_back([&, t, copy = re] {
      for (int k = 0; k < 10; ++k) counts[t] += copy.find_iter(text).size();
    });
  }
  // The counts may be read only after all threads have been joined.
  for (auto& t : threads) t.join();
  for (size_t n : counts) EXPECT_EQ(n, expected * 10);
}

}  // namespace
