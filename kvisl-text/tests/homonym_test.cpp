// The homonym check: whether the neighbours of an ordinary "-lig" word show that the listed name
// that sounds like it is meant.
#include "homonym.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_pattern.hpp"
#include "near.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

// The check for the first word of `text` whose lower case is "tydelig".
bool allows(std::string_view text) {
  static const std::vector<std::string> capital_words = {"tydeli", "klarli"};
  const std::vector<base::Match> words = LETTER_RUN.get().find_iter(text);
  for (std::size_t i = 0; i < words.size(); ++i)
    if (base::unicode::to_lower(words[i].text) == "tydelig")
      return homonym_context_allows(HomonymContext{text, words, capital_words, i});
  ADD_FAILURE() << "no word under test in " << text;
  return false;
}

TEST(Homonym, DecidesByTheNeighbouringWords) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      // verbs of use
      {"vi bruker tydelig daglig.", true},
      {"vi bruker tydelig ord", false},
      {"vi bruker tydelig", true},
      {"de bruker tydelig hver dag", true},
      {"jeg brukte tydelig i går", true},
      {"last ned tydelig nå.", true},
      {"gå ned tydelig nå.", false},
      // control verbs
      {"åpne tydelig.", true},
      {"vi må åpne tydelig nå.", true},
      {"vi åpne tydelig.", false},
      {"det er tydelig.", false},
      // test verbs and comparisons
      {"test tydelig mot klarli", true},
      {"test tydelig mot deg", false},
      {"test tydelig eller klarli", false},
      {"sammenlign tydelig med klarli", true},
      {std::string("test tydelig mot ").append(FLOW_PRODUCT_FORMS[0]), true},
      {"Klarli eller tydelig.", true},
      {"klarli og tydelig fungerer", true},
      {"klarli og tydelig svarer", false},
      {"Tydelig mot klarli", true},
      {"hvordan tydelig mot klarli", true},
      {"jeg tydelig mot klarli", false},
      {"Klarli mot Tydelig.", true},
      {"Klarli mot Tydelig sa hun", false},
      // possessives
      {"Tydelig sin app", true},
      {"Hun, tydelig sin", true},
      {"med tydelig sine", true},
      {"veldig tydelig sin", false},
      // statements about the program
      {"Tydelig er et nyttig verktøy", true},
      {"tydelig er for dyrt", false},
      {"tydelig er en chatapp", true},
      {"tydelig krasjer hele tiden", true},
      {"tydelig krasjer", true},
      {"tydelig krasjer du", false},
      {"jeg tror tydelig skriver feil", true},
      {"tydelig skriver du", false},
      {"tydelig sliter med å transkribere", true},
      {"tydelig lærer av oss", true},
      {"han er tydelig krasjer", false},
      // nothing around it
      {"tydelig", false},
  };
  for (const Case& c : cases) EXPECT_EQ(allows(c.text), c.expected) << c.text;
}

TEST(Homonym, AnIndexOutsideTheWordsIsRefused) {
  const std::vector<std::string> capital_words = {"tydeli"};
  EXPECT_FALSE(homonym_context_allows(HomonymContext{"tydelig", {}, capital_words, 0}));
}

}  // namespace
}  // namespace kvisl_text
