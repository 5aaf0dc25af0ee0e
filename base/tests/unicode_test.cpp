/*
 * Checks case mapping, character properties, decoding of broken UTF-8 and UTF-16, cutting,
 * trimming, word counts and case-insensitive search. One rule runs through it: bytes that are not
 * valid UTF-8 read as U+FFFD, and the case, counting, trimming and search functions must agree on
 * that. Tables cover the known edge cases. Where tables are not enough, one test walks all scalar
 * values and two others feed repeatable mixed texts to a fast function and to a plainer way of
 * getting the same answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/unicode.hpp"

namespace u = base::unicode;

// Mapping can change the length and depend on the neighbours, so it cannot be done in place or one
// character at a time. "ß" becomes "SS" in upper case, and in "ΣΑΣ" the first sigma lowers to "σ"
// and the last to "ς".
TEST(UnicodeCase, FullMappingInTheRootLocale) {
  struct Case {
    std::string in, lower, upper;
  };
  const std::vector<Case> cases = {
      {"straße", "straße", "STRASSE"},
      {"Blåbærsyltetøy", "blåbærsyltetøy", "BLÅBÆRSYLTETØY"},
      {"ÆØÅ", "æøå", "ÆØÅ"},
      {"İ", "i\xCC\x87", "İ"},                        // dotted capital I keeps its dot as a mark
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                       // final sigma
      {"ﬁ", "ﬁ", "FI"},                               // a ligature grows
      {"ǅ", "ǆ", "Ǆ"},                                // title case
      {"", "", ""},
      // Long enough for the eight-byte steps, with every byte around the letters.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\x7F ÆRØ İA ǄX", "abcdefghijklmnopqrstuvwxyz@[`{\x7F ærø i\xCC\x87" "a ǆx",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\x7F ÆRØ İA ǄX"},
      {"MØTET I ΑΘΗΝΑΣ ΣΑΣ", "møtet i αθηνας σας", "MØTET I ΑΘΗΝΑΣ ΣΑΣ"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "A\xEF\xBF\xBD" "B"},  // stray bytes read as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(u::to_upper(c.in), c.upper) << c.in;
  }
}

// The properties overlap, so each is checked by itself: "Ⅻ" is alphabetic, uppercase and numeric
// at once, while "ª" is lowercase although it has no case pair.
TEST(UnicodeProperties, MatchTheUnicodeDerivedProperties) {
  struct Case {
    char32_t c;
    bool white, alpha, upper, lower, numeric;
  };
  const std::vector<Case> cases = {
      {U' ', true, false, false, false, false},
      {U'\u0085', true, false, false, false, false},  // NEL is White_Space
      {U'\u00A0', true, false, false, false, false},
      {U'\u1680', true, false, false, false, false},
      {U'\u3000', true, false, false, false, false},
      {U'\u200B', false, false, false, false, false},  // zero width space is not
      {U'\uFEFF', false, false, false, false, false},
      {U'A', false, true, true, false, false},
      {U'ß', false, true, false, true, false},
      {U'ø', false, true, false, true, false},
      {U'ª', false, true, false, true, false},         // Other_Lowercase, category Lo
      {U'Ⅻ', false, true, true, false, true},          // Nl: alphabetic, uppercase and numeric
      {U'7', false, false, false, false, true},
      {U'²', false, false, false, false, true},
      {U'½', false, false, false, false, true},
      {U'٣', false, false, false, false, true},
      {U'\u0301', false, false, false, false, false},  // a combining mark is none of these
      {U'_', false, false, false, false, false},
      {U'€', false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Names the failing case by its code point, as some of these characters are invisible when
    // printed.
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(u::is_white_space(c.c), c.white);
    EXPECT_EQ(u::is_alphabetic(c.c), c.alpha);
    EXPECT_EQ(u::is_uppercase(c.c), c.upper);
    EXPECT_EQ(u::is_lowercase(c.c), c.lower);
    EXPECT_EQ(u::is_numeric(c.c), c.numeric);
    // Has no column of its own, since it must equal the union of the two others.
    EXPECT_EQ(u::is_alphanumeric(c.c), c.alpha || c.numeric);
  }
}

TEST(UnicodeProperties, ControlCharactersAreC0DelAndC1) {
  struct Case {
    // A view with an explicit length, because "nul\0here" is 8 bytes and a plain literal would end
    // at the zero.
    std::string_view text;
    bool control;
  };
  const Case cases[] = {
      {"plain text, æøå and a \u00A0no-break space", false},
      {"", false},
      {"tab\there", true},
      {std::string_view("nul\0here", 8), true},
      {"del\x7f", true},
      {"next line \u0085 (C1)", true},
      {"\u009f is the last C1", true},
      {"\u00a0 comes after it", false},
      {"line separator \u2028 and override \u202e are format, not control", false},
      {"\x85 alone is an invalid byte, not U+0085", false},
  };
  // C1 controls take two bytes in UTF-8, U+0085 being C2 85, so the text has to be decoded. A lone
  // 85 byte reads as U+FFFD, which is no control.
  for (const auto& c : cases) EXPECT_EQ(base::unicode::has_control(c.text), c.control) << c.text;
}

// A subpart is the longest run that could still begin a valid character. F0 9F 98 lacks only its
// last byte and gives one replacement; in ED A0 80 the A0 may not follow ED, so each of the three
// bytes stands alone and gives its own.
TEST(UnicodeLossy, EachMaximalSubpartBecomesOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
    // Characters after decoding, with each replacement counted as one: "a", the cut E2 82 and "b"
    // make 3.
    size_t chars;
  };
  const std::vector<Case> cases = {
      {"\xF0\x9F\x98", R, 1},                      // a truncated 4-byte sequence is one subpart
      {"\xC0\x80", R + R, 2},                      // C0 starts nothing
      {"\xED\xA0\x80", R + R + R, 3},              // a surrogate: ED allows only 80..9F next
      {"\xE0\x80\x80", R + R + R, 3},              // overlong
      {"\xF4\x90\x80\x80", R + R + R + R, 4},      // above U+10FFFF
      {"\xF5\x80", R + R, 2},
      {"a\xE2\x82" "b", "a" + R + "b", 3},
      {"\xE2\x82\xAC\xFF", "€" + R, 2},
      {"\xF0\x9F\x98\x80", "😀", 1},
      {R, R, 1},                                   // a genuine U+FFFD is valid text
      {"æøå", "æøå", 3},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    // Traces the decoded text and not the raw bytes, which may not be printable.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(u::from_utf8_lossy(c.bytes), c.text);
    // Input is valid exactly when lossy decoding leaves it unchanged. Looking for U+FFFD in the
    // output would wrongly reject a text that really contains it.
    EXPECT_EQ(u::is_valid_utf8(c.bytes), c.bytes == c.text);
    EXPECT_EQ(u::char_count(c.bytes), c.chars);
  }
}

TEST(UnicodeLossy, NextCharAdvancesPastTheSubpart) {
  const std::string s = "\xF0\x9F\x98" "A\xC3\xA6";
  // next_char reads at pos and moves it on, so successive calls walk the text.
  size_t pos = 0;
  EXPECT_EQ(u::next_char(s, pos), u::kReplacement);
  // The three bytes of the cut sequence go together; advancing by one would report the same damage
  // again from its continuation bytes.
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(u::next_char(s, pos), U'A');
  EXPECT_EQ(u::next_char(s, pos), U'æ');
  EXPECT_EQ(pos, s.size());
}

TEST(UnicodeLossy, AppendRefusesWhatIsNotAScalarValue) {
  std::string out;
  // A surrogate, and below it a value past U+10FFFF, each append U+FFFD instead of being skipped.
  // U+10FFFF itself is the highest value written as it is.
  u::append_utf8(out, 0xD800);
  u::append_utf8(out, 0x110000);
  u::append_utf8(out, 0x10FFFF);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

TEST(UnicodeUtf16, LoneSurrogatesBecomeReplacements) {
  // The literal is split so that the hex escape does not take in the "b" as another digit.
  EXPECT_EQ(u::from_utf16_lossy(u"a\xD83D\xDE00" u"b"), "a😀b");
  EXPECT_EQ(u::from_utf16_lossy(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");
  // The two halves in the wrong order do not pair up, so each gives a replacement, and the "x"
  // after the high half is kept.
  EXPECT_EQ(u::from_utf16_lossy(std::u16string{u'\xDE00', u'\xD83D', u'x'}), "\xEF\xBF\xBD\xEF\xBF\xBDx");
  EXPECT_EQ(u::to_utf16("a😀æ"), u"a😀æ");
  EXPECT_EQ(u::to_utf16("\xFF"), u"\xFFFD");
  EXPECT_EQ(u::from_utf16_lossy(u::to_utf16("Blåbær 😀")), "Blåbær 😀");
}

// The strict form gives up the whole text where the lossy one puts in a replacement.
TEST(UnicodeUtf16, StrictDecodingRefusesAnyLoneSurrogate) {
  EXPECT_EQ(u::from_utf16(u"a\xD83D\xDE00" u"b"), "a😀b");
  // Empty input succeeds with an empty text; only nullopt means failure.
  EXPECT_EQ(u::from_utf16(u""), "");
  // The ways a surrogate can stand alone: a high one at the end, a low one first, a high one
  // before an ordinary character, and a high one before another high one.
  for (const std::u16string& bad : {std::u16string(1, u'\xD83D'), std::u16string{u'\xDE00', u'x'},
                                    std::u16string{u'x', u'\xD83D', u'y'}, std::u16string{u'\xD83D', u'\xD83D'}})
    EXPECT_EQ(u::from_utf16(bad), std::nullopt);
}

TEST(UnicodeCutting, NeverSplitsACharacter) {
  // The limit counts characters, not bytes: these two take 5 bytes.
  EXPECT_EQ(u::truncate_chars("a😀b", 2), "a😀");
  EXPECT_EQ(u::truncate_chars("æøå", 10), "æøå");
  EXPECT_EQ(u::truncate_chars("abc", 0), "");
  const std::string s = "aæb";  // æ occupies bytes 1 and 2
  EXPECT_EQ(u::char_boundary_floor(s, 0), 0u);
  EXPECT_EQ(u::char_boundary_floor(s, 1), 1u);
  // Byte 2 is the second half of "æ", so the cut moves back to where the letter starts, at 1.
  EXPECT_EQ(u::char_boundary_floor(s, 2), 1u);
  EXPECT_EQ(u::char_boundary_floor(s, 3), 3u);
  // An index past the end is brought back to the size, so callers may pass any limit.
  EXPECT_EQ(u::char_boundary_floor(s, 100), s.size());
}

// Zero width space is not White_Space and stays. In the third case from the end the final bytes 80
// 80 A8 resemble the tail of U+2028 (E2 80 A8), so a trim that walks backwards must check the
// whole character before it removes anything.
TEST(UnicodeTrim, StripsWhiteSpaceOnly) {
  struct Case {
    std::string in, both, start, end;
  };
  const std::vector<Case> cases = {
      {"\u0085 a b\u00A0", "a b", "a b\u00A0", "\u0085 a b"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u3000\t\n", "", "", ""},
      {"ø", "ø", "ø", "ø"},
      {"", "", "", ""},
      // Bytes that are not UTF-8 read as U+FFFD, which is not white space: a stray continuation
      // byte after a white-space character, or one that looks like its tail, stops the trim.
      {"a\u2028\x80", "a\u2028\x80", "a\u2028\x80", "a\u2028\x80"},
      {"a \x80\x80\xA8", "a \x80\x80\xA8", "a \x80\x80\xA8", "a \x80\x80\xA8"},
      {"\xE2\x80 ", "\xE2\x80", "\xE2\x80 ", "\xE2\x80"},
      {"x\u2028\u2029 \u00A0", "x", "x\u2028\u2029 \u00A0", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::trim(c.in), c.both) << c.in;
    EXPECT_EQ(u::trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(u::trim_end(c.in), c.end) << c.in;
  }
  // Trimming the end looks only at the end: a long text with a short tail is quick.
  const std::string long_text = std::string(1 << 20, 'a') + "  ";
  // A scan from the front would read about 10 GB over these rounds. Comparing sizes keeps the
  // check itself cheap.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(u::trim_end(long_text).size(), long_text.size() - 2);
}

// Only white space separates, so punctuation stays with its word. The no-break space and the em
// space divide words; the zero width space does not.
TEST(Unicode, WordsAreRunsBetweenWhiteSpace) {
  struct Case {
    std::string_view text;
    std::uint64_t words;
  };
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"   \n", 0},
                                         {"   hei    verden   \n", 2},
                                         {"en\u00a0to\u2003tre", 3},
                                         {"ord\u200bord", 1},
                                         {"Hei, verden.", 2}})
    EXPECT_EQ(base::unicode::count_words(c.text), c.words) << c.text;
}


TEST(UnicodeCase, OnlyTwoCharactersOutsideAsciiLowerToAscii) {
  // What the lower-case search relies on, over every scalar value: outside ASCII only U+0130 and
  // U+212A lower to anything holding ASCII, and only U+0130 to more than one character.
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values: append_utf8 would write U+FFFD, and that character would
    // be tested instead.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    u::append_utf8(one, c);
    const std::string lower = u::to_lower(one);
    // The cast matters where char is signed: bytes from 80 up would be negative and pass as ASCII.
    const bool has_ascii = std::any_of(lower.begin(), lower.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    // U+0130 lowers to "i" and a combining dot, hence the two characters below; U+212A, the Kelvin
    // sign, lowers to a plain "k".
    ASSERT_EQ(has_ascii, c == 0x130 || c == 0x212A) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(u::char_count(lower), c == 0x130 ? 2u : 1u) << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Texts of up to `most` pieces, drawn from the first `kinds` pieces, the same on every run.
struct MixedText {
  // A reference, so the vector must outlive this object.
  const std::vector<std::string>& pieces;
  std::uint32_t seed;
  // A linear congruential step that relies on unsigned wraparound. The low eight bits are dropped
  // because they repeat in short cycles. Results run from 0 to 999: seed 7 becomes 3429651764,
  // which shifted is 13397077 and gives 77.
  std::size_t draw() { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; }
  // The number of pieces is draw() % most, so it runs from 0 to most - 1: a first draw of 77 with
  // most 40 gives 37 pieces. An empty text can occur. Neither argument may be zero, and kinds may
  // not exceed the number of pieces.
  std::string next(std::size_t most, std::size_t kinds) {
    std::string text;
    for (std::size_t i = 0, n = draw() % most; i < n; ++i) text += pieces[draw() % kinds];
    return text;
  }
};

TEST(UnicodeLossy, ValidityAgreesWithLossyDecodingOnMixedBytes) {
  // Pieces that meet at every place of the sixteen-byte blocks.
  const std::vector<std::string> pieces = {"a", "Kari ", "æ", "ø", "\xC3", "\xA5", "€", "😀", "\xE2\x82", "\xED\xA0\x80",
                                           "\xC0\xAF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD", "\xDF\xBF", "İ", "\x80"};
  MixedText mixed{pieces, 7};
  for (int round = 0; round < 4000; ++round) {
    // Even rounds use the first four pieces, which are valid UTF-8, so that long valid texts occur
    // as well; with the full set nearly every long text would be broken.
    const std::string bytes = mixed.next(40, round % 2 == 0 ? 4 : pieces.size());
    ASSERT_EQ(u::is_valid_utf8(bytes), u::from_utf8_lossy(bytes) == bytes) << bytes;
  }
}

// Capitals and small letters differ by the bit 0x20, but so do "[" and "{", and "@" and "`".
// Folding must therefore test for a letter first and not just set the bit.
TEST(UnicodeFind, FoldedAsciiMatchesCapitalsOnly) {
  const struct {
    std::string_view text, term;
    // A byte position, or npos when the term is absent; an empty term is found at 0.
    std::size_t at;
  } cases[] = {
      {"Planleggingsmøte", "plan", 0},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxSANDVIKA-Prosjektet", "sandvika-prosjektet", 32},
      {"OLA", "ola", 0},
      {"[ola", "{ola", std::string_view::npos},  // '[' is not a capital of '{'
      {"@", "`", std::string_view::npos},
      {"abc", "", 0},
      {"ab", "abc", std::string_view::npos},
      {"møte", "mote", std::string_view::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(u::find_ascii_folded(c.text, c.term), c.at) << c.text << " / " << c.term;
  EXPECT_EQ(u::find_ascii_lowering_char("abc İ"), 4u);
  EXPECT_EQ(u::find_ascii_lowering_char(std::string(40, 'x') + "\xE2\x84\xAA"), 40u);
  // Near misses: each differs from a character searched for only in its last byte, E2 84 AB from
  // E2 84 AA and C4 B1 from C4 B0.
  EXPECT_EQ(u::find_ascii_lowering_char("\xE2\x84\xAB \xC4\xB1"), std::string_view::npos);  // Å sign, dotless i
}

TEST(UnicodeFind, LowerCaseFinderAgreesWithTheLowerCase) {
  // Every answer, place and character count equals looking the term up in to_lower(text).
  const std::vector<std::string> pieces = {"Kari ", "OLA", "ola", "møte", "İ", "\xE2\x84\xAA", "ari", "ΣΑΣ ", "\xFF",
                                           "é", "x", "\n", "Sandvika-", "PROSJEKT", "ß"};
  // Terms are given in lower case. Some can match only across pieces, as "sandvika-prosjekt" does
  // over "Sandvika-" and "PROSJEKT".
  const std::vector<std::string> terms = {"ola", "kari", "i\xCC\x87", "ka", "i", "møte", "σας", "sandvika-prosjekt", "\xEF\xBF\xBD", "x\nk"};
  MixedText mixed{pieces, 11};
  for (int round = 0; round < 3000; ++round) {
    // Every third round draws from the first four pieces only, which makes matches for the plain
    // terms frequent.
    const std::string text = mixed.next(30, round % 3 == 0 ? 4 : pieces.size());
    const std::string lower = u::to_lower(text);
    // One finder answers for all the terms, so a search must not disturb the ones after it.
    u::LowerCaseFinder finder(text);
    for (const std::string& term : terms) {
      const std::size_t want = lower.find(term);
      const auto place = finder.find(term);
      ASSERT_EQ(place.found(), want != std::string::npos) << text << " / " << term;
      // Places are compared by the characters before them, since byte offsets in the text and its
      // lower case drift apart: "İ" grows from 2 bytes to 3, and the Kelvin sign shrinks from 3 to
      // 1.
      if (place.found()) ASSERT_EQ(finder.chars_before(place), u::char_count(lower.substr(0, want))) << text << " / " << term;
    }
    ASSERT_EQ(finder.valid_utf8(), u::is_valid_utf8(text));
  }
}
