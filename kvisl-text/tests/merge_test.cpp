// Word keys, hesitations, the repeat test at seams, the alignment of words and marks, and the piece merge.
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

std::string joined(const std::vector<MergedWord>& words) {
  std::string out;
  for (const MergedWord& w : words) out += (out.empty() ? "" : " ") + w.core + w.marks;
  return out;
}

TEST(AlignPieceWords, WordsFromWordsTextMarksAndNamesFromPartner) {
  const struct {
    const char *words, *marks, *out;
  } cases[] = {
      {"vi skal til oslo i morgen", "Vi skal til Oslo i morgen.", "vi skal til Oslo i morgen."},
      {"det er bra", "Det er bra, ikke sant?", "det er bra?"},
      {"møte med per hansen", "Møte med Per Hanssen.", "møte med Per Hansen."},
      {"en to", "En tre fire.", "en to."},
      {"", "Ja. Takk.", "ja. takk."},
      {"e-post nå", "Epost nå.", "epost nå."},
      {"ja takk", "Ehm, ja takk.", "ja takk."},
      {"", "Ehm, ja.", "ehm, ja."},
      {"se f.eks. per hansen", "Se f.eks. Per Hansen.", "se f.eks. Per Hansen."},
      {"se f.eks. oslo og bergen", "Se f.eks. Oslo og Bergen.", "se f.eks. oslo og Bergen."},
      {"ring nrk", "Ring NRK.", "ring NRK."},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(align_piece_words(c.words, c.marks)), c.out) << c.words;
}

TEST(MergePieces, SeamsFinalMarkAndCapitals) {
  const struct {
    std::vector<MergePiece> pieces;
    std::vector<std::string> out;
  } cases[] = {
      {{{"ja vi gjør det", std::nullopt, 0}}, {"Ja vi gjør det."}},
      {{{"vi tar det", "Vi tar det.", 0}, {"etterpå", "Etterpå.", 300}}, {"Vi tar det", "etterpå."}},
      {{{"vi tar det", "Vi tar det.", 0}, {"jeg drar nå", "Jeg drar nå.", 300}}, {"Vi tar det.", "Jeg drar nå."}},
      // The stop stays at the seam before «og», and the flow then joins the clause.
      {{{"vi tar det", "Vi tar det.", 0}, {"og så drar vi", "Og så drar vi.", 300}}, {"Vi tar det,", "og så drar vi."}},
      {{{"kommer du", "Kommer du?", 0}, {"etterpå", "Etterpå.", 300}}, {"Kommer du?", "Etterpå."}},
      {{{"vi tar det", "Vi tar det.", 0}, {"Ehm. Mm.", std::nullopt, 300}, {"og så drar vi", std::nullopt, 300}},
       {"Vi tar det,", "", "og så drar vi."}},
      {{{"vi drar altså,", std::nullopt, 0}}, {"Vi drar altså."}},
      {{{"se f.eks. denne", std::nullopt, 0}}, {"Se f.eks. denne."}},
      {{{"ring tlf.? ja", std::nullopt, 0}}, {"Ring tlf.? Ja."}},
      {{{"ßtraße ja", std::nullopt, 0}}, {"SStraße ja."}},
      {{{"vi kommer,", std::nullopt, 0}, {"nok", std::nullopt, 300}}, {"Vi kommer,", "nok."}},
      {{}, {}},
      {{{"", std::nullopt, 0}}, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_pieces(c.pieces), c.out) << (c.out.empty() ? "" : c.out.front());
}

TEST(MergePieces, FlowThatMakesAFillerPutsTheEarlierMarksBack) {
  // The flow joins the fragment «liksom.» backward with a comma after «sa»; with the comma the
  // partner put after «liksom» the span would read as «, liksom,», so its kept mark returns.
  const MergePiece piece{"han sa liksom det går bra", "Han sa. Liksom, det går bra.", 0};
  const std::vector<std::string> out = merge_pieces(std::span<const MergePiece>(&piece, 1));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].find(", liksom,"), std::string::npos) << out[0];
  EXPECT_EQ(merge_piece_texts("ja vi gjør det", "Ja, vi gjør det."), "Ja, vi gjør det.");
  EXPECT_EQ(merge_piece_texts("", ""), "");
}

}  // namespace
}  // namespace kvisl_text
