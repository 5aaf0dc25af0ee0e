// The comparison tokenizer and the change classifier, against the kinds of edit a model makes.
#include "2_tools/polish/compare/compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2_tools/polish/punct/hesitation.hpp"

namespace kvisl {
namespace {

// Rebuilds each token from its start and end in the original text, so wrong offsets fail the test
// just as a wrong split does. The end is exclusive and the offsets count bytes, which matters for
// marks such as « that take more than one byte.
std::vector<std::string> token_texts(std::string_view text) {
  std::vector<std::string> out;
  for (const Token& t : tokenize_for_compare(text)) out.emplace_back(text.substr(t.start, t.end - t.start));
  return out;
}

TEST(TokenizeForCompare, NumbersWordsAndMarksSplitAsTheGuardsExpect) {
  struct Case {
    std::string_view text;
    std::vector<std::string> tokens;
  };
  // A point, comma or colon between digits keeps a number whole, but not when letters follow the
  // last digits: 1.2.3abc keeps 1.2 and splits off 3abc. After a hyphenated range the point no
  // longer joins, so 12.30-13.00 gives three tokens. Apostrophes and hyphens join only inside a
  // word: the hyphen after don't stands alone. A no-break space counts as white space.
  const Case cases[] = {
      {"12:30", {"12:30"}},
      {"1.000.000 og 3,5", {"1.000.000", "og", "3,5"}},
      {"1,5-2", {"1,5-2"}},
      {"e-post rock'n'roll 10-åring", {"e-post", "rock'n'roll", "10-åring"}},
      {"10.", {"10", "."}},
      {"3.5kg", {"3", ".", "5kg"}},
      {"1.2.3abc", {"1.2", ".", "3abc"}},
      {"12.30-13.00", {"12.30-13", ".", "00"}},
      {"bl.a.", {"bl", ".", "a", "."}},
      {"«Hei»", {"«", "Hei", "»"}},
      {"don't- 'no", {"don't", "-", "'", "no"}},
      {"50 % … ٣", {"50", "%", "…", "٣"}},
      {" \n\u00A0 ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(token_texts(c.text), c.tokens) << c.text;
}

TEST(PunctuationClass, OnlySingleMarksAndOddMarksHaveAClass) {
  EXPECT_EQ(punctuation_class("«"), U'«');
  EXPECT_EQ(punctuation_class("—"), U'—');
  EXPECT_EQ(punctuation_class("["), U'[');
  EXPECT_EQ(punctuation_class("`"), U'`');
  // Two full stops have no class because only a single mark can have one. Signs such as % and …
  // have none either, and the change classifier treats them as content when they are added.
  for (std::string_view none : {"", "a", "7", "%", "&", "…", "..", "/"}) EXPECT_FALSE(punctuation_class(none)) << none;
}

TEST(WordTests, HesitationDigitsAndNumberTokens) {
  EXPECT_TRUE(is_hesitation_sound("øhm"));
  EXPECT_FALSE(is_hesitation_sound("Eh"));
  EXPECT_FALSE(is_hesitation_sound("e"));
  EXPECT_TRUE(is_decimal_digit(U'٣'));
  EXPECT_FALSE(is_decimal_digit(U'²'));
  EXPECT_FALSE(is_decimal_digit(U'½'));
  // One digit-like character is enough to make a token a number, even ², which is not a decimal
  // digit. The word en is left out since it is also the article, so dropping it below gives
  // dropped without number_changed.
  EXPECT_TRUE(is_number_token("x²"));
  EXPECT_TRUE(is_number_token("halvannen"));
  EXPECT_TRUE(is_number_token("5kg"));
  EXPECT_FALSE(is_number_token("en"));
  EXPECT_FALSE(is_number_token("Tre"));  // callers pass lowercased words
}

// Joins the first words of a list of 14, each followed by a space, so two phrases can be put end
// to end. The words differ, so the only repetition is the one a test builds, and the argument must
// not exceed 14.
std::string phrase(std::size_t words) {
  static const char* kWords[] = {"alfa", "bravo", "charlie", "delta", "ekko",  "foxtrot", "golf",
                                 "hotell", "india", "juliett", "kilo", "lima", "mike", "november"};
  std::string out;
  for (std::size_t i = 0; i < words; ++i) out += std::string(kWords[i]) + " ";
  return out;
}

TEST(ClassifyChanges, KindsOfEachEdit) {
  struct Case {
    std::string input;
    std::string output;
    std::vector<std::string> kinds;
  };
  // A repeated run may go without a mark of any kind up to 12 words; at 13 it counts as dropped.
  // Question marks are tied to their place: moving one gives both question_added and
  // question_dropped though the number is unchanged. Three full stops give ellipsis alone, while
  // the single character … also counts as inserted.
  const Case cases[] = {
      {"hei", " \n\t", {"empty"}},
      {"", " ", {"empty"}},
      {"", "hei", {"inserted"}},
      {"Jeg kommer", "jeg kommer", {}},
      {"eh jeg jeg skal", "jeg skal", {}},
      {"det er det er bra", "det er bra", {}},
      {phrase(12) + phrase(12) + "slutt", phrase(12) + "slutt", {}},
      {phrase(13) + phrase(13) + "slutt", phrase(13) + "slutt", {"dropped"}},
      {"tre hus", "hus", {"dropped", "number_changed"}},
      {"fem hus", "5 hus", {"changed", "number_changed"}},
      {"en bil", "bil", {"dropped"}},
      {"Kommer du?", "Kommer du.", {"question_dropped"}},
      {"Kommer du? Ja", "Kommer? du Ja", {"question_added", "question_dropped"}},
      {"Kommer du? Ja", "kommer du? ja", {}},
      {"Vent...", "Vent…", {"inserted"}},
      {"Vent", "Vent…", {"ellipsis", "inserted"}},
      {"Vent", "Vent...", {"ellipsis"}},
      {"hei du", "hei [du]", {"odd_char"}},
      {"hei du", "hei du {", {"odd_char"}},
      {"hei du", "hei du %", {"inserted"}},
      {"hei du", "hei du &", {"inserted"}},
      {"hei du", "\nhei du\n", {}},
      {"hei du", "hei\ndu", {"newline"}},
      {"fem hus", "\nfire?\nhus ... [", {"changed", "ellipsis", "newline", "number_changed", "odd_char", "question_added"}},
      {"jeg skal", "eh jeg skal", {"inserted"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_change_texts(c.input, c.output), c.kinds) << c.input << " -> " << c.output;
  }
}

TEST(ClassifyChanges, HesitationSoundsAloneMayVanish) {
  // The sound eh may vanish freely, so only the new word is reported. In the last check hei is a
  // real word, and losing it is dropped even though the eh beside it is excused.
  EXPECT_EQ(classify_change_texts("eh", "hei"), (std::vector<std::string>{"inserted"}));
  EXPECT_TRUE(classify_changes("eh hm", ".").empty());
  EXPECT_EQ(classify_change_texts("eh hei", "."), (std::vector<std::string>{"dropped"}));
}

TEST(ClassifyChanges, KindsComeOnceEachInByteOrder) {
  // Both fem to fire and tre to 3 change a number, yet number_changed is expected once. Looking
  // for equal neighbours finds every duplicate only because the list is sorted, which the check
  // before it makes sure of.
  const auto kinds = classify_change_texts("fem hus og tre båter?", "fire? [ hus og 3 biler katter hunder…");
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
  EXPECT_EQ(std::adjacent_find(kinds.begin(), kinds.end()), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"changed", "ellipsis", "inserted", "number_changed", "odd_char",
                                             "question_added", "question_dropped"}));
}

}  // namespace
}  // namespace kvisl
