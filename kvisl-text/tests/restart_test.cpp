// Spoken self-corrections and restarted words: the three line rules, the search-phrase rule and
// the gap helpers they share.
#include "restart.hpp"

#include <gtest/gtest.h>

#include "base/regex.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// The word split reads letters and numbers as the pattern [\p{L}\p{N}]+ does, Latin-1 and the
// characters only the pattern can judge included.
TEST(LoweredWords, SplitAsTheLetterAndNumberPattern) {
  const auto pattern = base::Regex::compile(R"([\p{L}\p{N}]+)");
  ASSERT_TRUE(pattern);
  for (const char* text : {"", "Møtet er HER, 2024!", "ÆØÅ×÷ßÿ ª µ º ² ½ «sitat» ¡", "1 000 kr–2 000 kr … ’",
                           "naïve Ⅻ ٣ Ⓐ कि ΣΟΦΙΑ ǅ", "a\xC3(b \xFF c", "slutt."}) {
    std::vector<std::pair<std::size_t, std::size_t>> expected, got;
    for (const base::Match& m : pattern.value().find_iter(text)) expected.emplace_back(m.start, m.end);
    for (const LoweredWord& w : lowered_words(text)) got.emplace_back(w.start, w.end);
    EXPECT_EQ(got, expected) << text;
  }
  EXPECT_EQ(lowered_words("Møtet ÆRE")[1].lower, "ære");
}

TEST(RestartedPhrases, KeepTheLastAttempt) {
  const Cases cases = {
      {"Vi møtes klokka tre, nei vent, vi møtes klokka fire.", "Vi møtes klokka fire."},
      // Kind 1, a one-word restart on a preposition two words before the phrase.
      {"Legg den på bordet, unnskyld, på hylla.", "Legg den på hylla."},
      // Kind 0, a one-word restart at the window start.
      {"Ring Per, nei vent, ring Kari.", "Ring Kari."},
      {"Kom klokka tre! Nei vent, kom klokka fire!", "Kom klokka fire."},
      // Kind 2 with two agreeing words from the window start.
      {"jeg vil ha kaffe, nei, jeg vil ha te", "jeg vil ha te"},
      {"Send den til Per, jeg mener send den til Kari.", "Send den til Kari."},
      // A lower-case earlier attempt lower-cases the kept text.
      {"ring Per, nei vent, Ring Kari", "ring Kari"},
      // Two commas and a space pass the separator test.
      {"Ring Per,, nei vent, ring Kari", "Ring Kari"},
  };
  for (const auto& [in, out] : cases) {
    CleanupTally tally;
    EXPECT_EQ(remove_restarted_phrases(in, tally), out) << in;
    EXPECT_EQ(tally, (CleanupTally{1, true})) << in;
  }
}

TEST(RestartedPhrases, LeftAloneWhenNoRuleAllows) {
  const std::vector<std::string> cases = {
      "Legg den på bordet, beklager, på hylla.",  // "beklager" takes no one-word restart
      "Jeg vil ha kaffe, nei, te.",               // nothing repeats after "nei"
      "Ring Per, nei, ring Kari.",                // kind 2 needs two agreeing words
      "Ring Per nei ring Kari.",                  // kind 2 needs ", " before the phrase
      "Ring Per. Jeg mener ring Kari.",           // kind 2 needs ", " before the phrase
      "Nei vent, kom hit.",                       // the phrase is the first word
      "Kom hit, nei vent",                        // nothing follows the phrase
      "kaffe - nei vent - te",                    // a spaced dash is no separator
      "Ring Per,nei vent, ring Kari",             // a comma without a space is no separator
      "Ring Per, nei  ,  vent, ring Kari",        // the inner gap is neither " " nor ", "
      "Ring Per. Ja, nei vent, ring Kari",        // the window stops at the full stop
      "",
  };
  for (const std::string& in : cases) {
    CleanupTally tally;
    EXPECT_EQ(remove_restarted_phrases(in, tally), in) << in;
    EXPECT_EQ(tally, CleanupTally{}) << in;
  }
}

TEST(RestartedPhrases, SixCorrectionsAtMostPerLine) {
  CleanupTally tally;
  const std::string line =
      "ring a, nei vent, ring b, nei vent, ring c, nei vent, ring d, nei vent, ring e, nei vent, ring f, nei vent, "
      "ring g, nei vent, ring h";
  EXPECT_EQ(remove_restarted_phrases(line, tally), "ring g, nei vent, ring h");
  EXPECT_EQ(tally, (CleanupTally{6, true}));
}

TEST(RestatedSentences, KeepTheSecondPartWhenItRestartsTheFirst) {
  CleanupTally tally;
  EXPECT_EQ(apply_restated_sentence_corrections("Vi sees i morgen, nei vent, vi sees på fredag.", tally),
            "Vi sees på fredag.");
  EXPECT_EQ(apply_restated_sentence_corrections("Hei. Vi sees i morgen, eller rettere sagt, vi sees på fredag.", tally),
            "Hei. Vi sees på fredag.");
  EXPECT_EQ(tally, (CleanupTally{2, true}));

  CleanupTally untouched;
  EXPECT_EQ(apply_restated_sentence_corrections("Vi sees i morgen, nei vent, på fredag.", untouched),
            "Vi sees i morgen, nei vent, på fredag.");
  // Sentences come back trimmed and joined with one space even when nothing changed.
  EXPECT_EQ(apply_restated_sentence_corrections("  Hei.  Du der ", untouched), "Hei. Du der");
  EXPECT_EQ(apply_restated_sentence_corrections("", untouched), "");
  EXPECT_EQ(untouched, CleanupTally{});
}

TEST(InsteadOfCorrections, ReplaceTheWordInTheSentenceBefore) {
  const Cases changed = {
      {"Send det til Per. Nei vent, skriv Kari i stedet for Per.", "Send det til Kari."},
      {"Hils Per og Per. Nei vent, skriv Kari i stedet for Per.", "Hils Kari og Per."},
      {"Åpne fil.txt nå. Eller nei, bruk fil2.txt i stedet for fil.txt", "Åpne fil2.txt nå."},
  };
  for (const auto& [in, out] : changed) {
    CleanupTally tally;
    EXPECT_EQ(apply_instead_of_corrections(in, tally), out) << in;
    EXPECT_EQ(tally, (CleanupTally{1, true})) << in;
  }
  const Cases kept = {
      {"Send det til Per. Nei vent, skriv Kari i stedet for Ola.", "Send det til Per. Nei vent, skriv Kari i stedet for Ola."},
      {"Send det til per. Nei vent, skriv Kari i stedet for Per.", "Send det til per. Nei vent, skriv Kari i stedet for Per."},
      {"Nei vent, skriv Kari i stedet for Per.", "Nei vent, skriv Kari i stedet for Per."},
      {"Hei.   Du", "Hei. Du"},
      // Nothing is left of "..." once its full stops go: no word to replace, nothing inserted.
      {"Send det til Per. Nei vent, skriv Kari i stedet for ...", "Send det til Per. Nei vent, skriv Kari i stedet for ..."},
      {"", ""},
  };
  for (const auto& [in, out] : kept) {
    CleanupTally tally;
    EXPECT_EQ(apply_instead_of_corrections(in, tally), out) << in;
    EXPECT_EQ(tally, CleanupTally{}) << in;
  }
}

TEST(GapHelpers, SpliceAndSentenceMarks) {
  const std::string text = "a,  \xEE\x80\x80 b";
  EXPECT_EQ(splice_text(text, 1, text.size() - 1), ", ");
  EXPECT_EQ(splice_text("a \t  b", 1, 5), " \t ");
  EXPECT_EQ(splice_text("ab", 1, 1), "");
  EXPECT_FALSE(contains_sentence_mark(""));
  EXPECT_FALSE(contains_sentence_mark(" – "));
  EXPECT_TRUE(contains_sentence_mark("\n"));
  EXPECT_TRUE(contains_sentence_mark("… "));
  EXPECT_TRUE(contains_sentence_mark("?"));
}

TEST(RestartCorrections, DropTheBrokenOffWordAndTheSearchPhrase) {
  const Cases cases = {
      {"vi trenger en skru hva heter det skrutrekker", "vi trenger en skrutrekker"},
      {"vi trenger en skru, hva heter det, en skrutrekker", "vi trenger en en skrutrekker"},
      {"Skru, altså skrutrekker trengs.", "Skrutrekker trengs."},
      {"og kons er det som konsulenten kom", "og konsulenten kom"},
      {"Kons er det som konsulenten kom", "Kons er det som konsulenten kom"},
      {"bil det vil si bilverksted", "bil det vil si bilverksted"},
      {"å skru altså skrutrekker", "å skru altså skrutrekker"},
      {"skru altså skrue", "skru altså skrue"},
      {"vi så Oslo altså Oslogate", "vi så Oslo altså Oslogate"},
      {"Oslo altså Oslogate", "Oslogate"},
      {"skru. Altså skrutrekker", "skru. Altså skrutrekker"},
      {"en skru hva heter det en fin skrutrekker", "en skru hva heter det en fin skrutrekker"},
      {"Ja. Skru det vil si skrutrekker, takk", "Ja. Skrutrekker, takk"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_restart_corrections(in), out) << in;
}

TEST(FunctionWords, ExactLowerCaseWords) {
  EXPECT_TRUE(restart::is_function_word("så"));
  EXPECT_TRUE(restart::is_function_word("når"));
  EXPECT_TRUE(restart::is_function_word("i"));
  EXPECT_FALSE(restart::is_function_word("Og"));
  EXPECT_FALSE(restart::is_function_word("ikke"));
  EXPECT_FALSE(restart::is_function_word("de"));
  EXPECT_FALSE(restart::is_function_word(""));
}

}  // namespace
}  // namespace kvisl_text
