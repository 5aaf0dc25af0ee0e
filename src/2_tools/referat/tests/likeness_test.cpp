#include <gtest/gtest.h>

#include "2_tools/referat/likeness.hpp"

namespace {

using namespace kvisl::referat;
using Words = std::vector<std::string>;

Punkt quoted_point(std::string tekst, std::string sitat, std::optional<std::size_t> source = std::nullopt) {
  Punkt p;
  p.tekst = std::move(tekst);
  p.sitat = std::move(sitat);
  p.source_segment = source;
  return p;
}

TEST(Likeness, WordOverlap) {
  const struct {
    Words a, b;
    double overlap;
  } cases[] = {
      {{"en", "to", "tre"}, {"en", "to", "tre"}, 1.0},
      {{"en", "to"}, {"tre", "fire"}, 0.0},
      {{}, {"en"}, 0.0},
      {{"en"}, {}, 0.0},
      {{"ja", "ja", "ja"}, {"ja"}, 1.0},
      {{"sende", "tilbud"}, {"vi", "skal", "sende", "et", "tilbud", "til", "kommunen"}, 1.0},
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c", "x", "y", "z"}, 0.6},
      {{"a", "b", "b", "c"}, {"c", "d"}, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(word_overlap(c.a, c.b), c.overlap);
    EXPECT_DOUBLE_EQ(word_overlap(c.b, c.a), c.overlap);
  }
}

TEST(Likeness, SamePoint) {
  // Quotes sharing three of five distinct words are the same point, whatever the texts.
  EXPECT_TRUE(same_point(quoted_point("Helt ulikt", "a b c d e"), quoted_point("Noe annet", "a b c x y z")));
  // Two of five: the texts decide, at 0.75.
  EXPECT_FALSE(same_point(quoted_point("Helt ulikt", "a b c d e"), quoted_point("Noe annet", "a b x y z")));
  EXPECT_TRUE(same_point(quoted_point("Vi sender tilbudet nå", "a b c d e"), quoted_point("vi sender tilbudet i morgen", "a b x y z")));
  // Empty quotes: only the texts.
  EXPECT_TRUE(same_point(quoted_point("en to tre fire", ""), quoted_point("en to tre fem", "")));
  EXPECT_FALSE(same_point(quoted_point("en to tre fire", ""), quoted_point("en to fem seks", "")));
  EXPECT_FALSE(same_point(quoted_point("", ""), quoted_point("", "")));
}

TEST(Likeness, DropRepeatedQuotes) {
  const auto texts = [](const std::vector<Punkt>& points) {
    Words out;
    for (const auto& p : points) out.push_back(p.tekst);
    return out;
  };
  // Half of the smaller quote's words shared within one segment: the later is dropped.
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d", 4), quoted_point("2", "c d e f", 4)})), (Words{"1"}));
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d", 4), quoted_point("2", "d e f g", 4)})), (Words{"1", "2"}));
  // Other segments, or none, are never compared.
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d", 4), quoted_point("2", "a b c d", 5)})), (Words{"1", "2"}));
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d"), quoted_point("2", "a b c d")})), (Words{"1", "2"}));
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d"), quoted_point("2", "a b c d", 4)})), (Words{"1", "2"}));
  // A dropped point is not compared with later ones.
  EXPECT_EQ(texts(drop_repeated_quotes({quoted_point("1", "a b c d", 1), quoted_point("2", "c d e f", 1), quoted_point("3", "e f g h", 1)})),
            (Words{"1", "3"}));
  EXPECT_TRUE(drop_repeated_quotes({}).empty());
}

}  // namespace
