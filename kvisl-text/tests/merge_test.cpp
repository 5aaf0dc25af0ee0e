// Word keys, hesitations, the repeat test at seams, and the piece merge's current pass-through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge.hpp"

namespace kvisl_text {
namespace {

TEST(MergeWordKey, KeepsLettersDigitsAndUnderscoreLowerCased) {
  const std::pair<std::string, std::string> cases[] = {
      {"E-post,", "epost"}, {"Per's", "pers"},   {"3.", "3"},       {"snake_case", "snake_case"},
      {"—", ""},            {"ÆRLIG", "ærlig"},  {"«Hei!»", "hei"}, {"Straße", "straße"},
      {"", ""},             {"x²", "x²"},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(merge_word_key(word), key) << word;
}

TEST(HesitationWord, MatchesWholeHesitationSoundsOnly) {
  for (const char* word : {"Ehm,", "mmm", "Hmm?", "øh...", "EHHH", "mhm", "æh", "ee"})
    EXPECT_TRUE(is_hesitation_word(word)) << word;
  for (const char* word : {"hei", "ehmm-ja", "um", "", "ehm ja", "m"}) EXPECT_FALSE(is_hesitation_word(word)) << word;
}

TEST(RemoveSeamRepeat, NeedsTheFourKeyPhraseTwiceInThePartnerTexts) {
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<std::string_view> words;
    bool heard;
  };
  const Case cases[] = {
      {{"vi kan ta det vi kan ta det i morgen"}, {"vi", "kan", "ta", "det"}, true},
      {{"vi kan ta det i morgen"}, {"vi", "kan", "ta", "det"}, false},
      // Hesitations are skipped on both sides, case and marks do not matter.
      {{"Vi kan, ehm, ta det. Vi kan ta det!"}, {"eh", "vi", "kan", "ta", "det"}, true},
      // A run may span from one text into the next.
      {{"så vi kan", "ta det, vi kan ta det"}, {"vi", "kan", "ta", "det"}, true},
      // Three words are never a phrase, however often they occur.
      {{"vi kan ta vi kan ta vi kan ta"}, {"vi", "kan", "ta"}, false},
      // Only the first four keys count.
      {{"en to tre fire en to tre fire"}, {"en", "to", "tre", "fire", "fem"}, true},
      // A keyless word stays in the phrase and then matches nothing.
      {{"vi kan ta det vi kan ta det"}, {"vi", "—", "kan", "ta", "det"}, false},
      // Overlapping occurrences count separately.
      {{"ja ja ja ja ja"}, {"ja", "ja", "ja", "ja"}, true},
      {{}, {"vi", "kan", "ta", "det"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove_seam_repeat(c.texts, c.words), c.heard) << (c.texts.empty() ? "" : c.texts.front());
  }
}

TEST(MergePieces, GivesOneTextPerPieceInOrder) {
  const MergePiece pieces[] = {{"vi tar det", "Vi tar det.", 0}, {"", std::nullopt, 300}, {"etterpå", "Etterpå.", 900}};
  EXPECT_EQ(merge_pieces(pieces), (std::vector<std::string>{"vi tar det", "", "etterpå"}));
  EXPECT_TRUE(merge_pieces({}).empty());
}

}  // namespace
}  // namespace kvisl_text
