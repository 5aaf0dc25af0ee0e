#include "ascii.hpp"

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
  EXPECT_EQ(base::ascii_trim("\t v \r", " \t"), "v \r");
}

TEST(Ascii, EditDistanceCountsByteEdits) {
  EXPECT_EQ(base::ascii_edit_distance("", ""), 0u);
  EXPECT_EQ(base::ascii_edit_distance("abc", ""), 3u);
  EXPECT_EQ(base::ascii_edit_distance("", "ab"), 2u);
  EXPECT_EQ(base::ascii_edit_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(base::ascii_edit_distance("skolen", "skoglen"), 1u);
  EXPECT_EQ(base::ascii_edit_distance("tonje", "tanga"), 3u);
  EXPECT_EQ(base::ascii_edit_distance("ab", "ba"), 2u);
}
