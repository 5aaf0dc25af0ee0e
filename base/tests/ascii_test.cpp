/*
 * Checks the byte-wise text helpers (case change, trimming, hex digit values, edit distance)
 * against literal results. The tests share no state, and several feed in bytes of 0x80 and above,
 * which the helpers must pass through or refuse but never change.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(base::ascii_lower("HTTPS://Ex-A_Z.09@[]`{"), "https://ex-a_z.09@[]`{");
  EXPECT_EQ(base::ascii_upper("abc-xyz_09@[]`{"), "ABC-XYZ_09@[]`{");
  // Bytes of other characters stay as they are, whatever the locale would say.
  EXPECT_EQ(base::ascii_lower("ÆØÅ \xC4\xB0"), "ÆØÅ \xC4\xB0");
  EXPECT_EQ(base::ascii_upper("æøå \xFF"), "æøå \xFF");
  EXPECT_TRUE(base::ascii_equal_ignoring_case("Allow", "aLLOW"));
  EXPECT_FALSE(base::ascii_equal_ignoring_case("allow", "allows"));
  EXPECT_FALSE(base::ascii_equal_ignoring_case("Æ", "æ"));
}

TEST(Ascii, TrimTakesAsciiWhiteSpaceOrTheGivenBytesFromBothEnds) {
  EXPECT_EQ(base::ascii_trim(" \t\r\n\v\f a b \f\v\n\r\t "), "a b");
  EXPECT_EQ(base::ascii_trim(" \t\r\n"), "");
  // A no-break space is not ASCII white space: its bytes stay.
  EXPECT_EQ(base::ascii_trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  // The given set replaces the default one: the \r is not in it, so it stops the trim at the end
  // and keeps the space before it.
  EXPECT_EQ(base::ascii_trim("\t v \r", " \t"), "v \r");
  // The end alone: what leads stays.
  EXPECT_EQ(base::ascii_trim_end(" a b \t\n"), " a b");
  EXPECT_EQ(base::ascii_trim_end(",.ja.,!", ",.!"), ",.ja");
  EXPECT_EQ(base::ascii_trim_end("...", "."), "");
}

TEST(Ascii, HexDigitValues) {
  // '/' and ':' stand just before '0' and just after '9', and 'g' just after 'f', so a range check
  // off by one shows here.
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {' ', -1}, {'\xC3', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(base::ascii_hex_digit_value(c), value) << c;
}

TEST(Ascii, EditDistanceCountsByteEdits) {
  EXPECT_EQ(base::ascii_edit_distance("", ""), 0u);
  EXPECT_EQ(base::ascii_edit_distance("abc", ""), 3u);
  EXPECT_EQ(base::ascii_edit_distance("", "ab"), 2u);
  // Three edits: k to s, e to i, and a g added.
  EXPECT_EQ(base::ascii_edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(base::ascii_edit_distance("skolen", "skoglen"), 1u);
  EXPECT_EQ(base::ascii_edit_distance("tonje", "tanga"), 3u);
  // A swap of neighbours counts as two edits, not one.
  EXPECT_EQ(base::ascii_edit_distance("ab", "ba"), 2u);
}
