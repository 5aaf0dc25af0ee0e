// The punctuation step: what it takes from the answer, what it refuses, and the no-break spaces.
#include "2_tools/polish/punct/punct.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvisl {
namespace {

TEST(SplitWordsAndGaps, TheTextIsItsGapsAndWords) {
  // There is one gap more than there are words: gap i stands before word i, and the last gap ends
  // the text. Three words therefore give four gaps, and joining them in turn gives the text back.
  const WordsAndGaps s = split_words_and_gaps("«Hei», sa han.");
  EXPECT_EQ(s.words, (std::vector<std::string_view>{"Hei", "sa", "han"}));
  EXPECT_EQ(s.gaps, (std::vector<std::string_view>{"«", "», ", " ", "."}));
  // Without words the whole text is a single gap, so the gap list still has its one extra entry.
  const WordsAndGaps none = split_words_and_gaps(" ... ");
  EXPECT_TRUE(none.words.empty());
  EXPECT_EQ(none.gaps, (std::vector<std::string_view>{" ... "}));
}

TEST(LcsMatch, PartnersRiseAndTiesAdvanceTheFirstList) {
  // The result has one entry per word of the first list, holding the partner's index in the
  // second. Pairing "b" with index 4 would rule out "c" and "d", so "b" goes without: a, c, d is
  // three matches against two for a, b.
  const WordMatch m = lcs_match({"a", "b", "c", "d"}, {"a", "x", "c", "d", "b"});
  EXPECT_EQ(m, (WordMatch{0, std::nullopt, 2, 3}));
  EXPECT_EQ(lcs_match({"a", "a"}, {"a"}), (WordMatch{0, std::nullopt}));
}

TEST(SentenceTests, EndsBreaksAndStarts) {
  // A closing quote may stand on either side of the full stop, and one line feed may follow it,
  // but a full stop with a blank line after it does not count here.
  EXPECT_TRUE(ends_sentence("»."));
  EXPECT_TRUE(ends_sentence(".»\n"));
  EXPECT_FALSE(ends_sentence(".\n\n"));
  EXPECT_FALSE(ends_sentence(","));
  // A break needs white space after the mark, so a lone full stop at the end of a gap's text is
  // not one.
  EXPECT_TRUE(has_sentence_break(".» "));
  EXPECT_FALSE(has_sentence_break("."));
  // With the flag set, a bare opening quote is a start. Without it the gap itself has to show one,
  // by a line break or by a colon before an opening quote; the comma after the quote in ": «, "
  // spoils that.
  EXPECT_TRUE(is_sentence_start("«", true));
  EXPECT_FALSE(is_sentence_start(" ", false));
  EXPECT_TRUE(is_sentence_start(", \n", false));
  EXPECT_TRUE(is_sentence_start(": « ", false));
  EXPECT_FALSE(is_sentence_start(": «, ", false));
  // "Ø" takes two bytes, so the comparison has to go by character. Equal words give false, as does
  // a difference in a later letter.
  EXPECT_TRUE(differs_only_in_first_letter_case("Øl", "øl"));
  EXPECT_FALSE(differs_only_in_first_letter_case("øl", "øl"));
  EXPECT_FALSE(differs_only_in_first_letter_case("Øl", "øL"));
  EXPECT_TRUE(quotes_balanced("«a» (b) “c” \"d\""));
  EXPECT_FALSE(quotes_balanced("\"d"));
  EXPECT_EQ(collapse_white_space("a \u00A0\n b"), "a b");
}

TEST(ProtectedWords, TermsInnerCapitalsAndMidSentenceCapitals) {
  // "Vi" and "Oslo" are left out because they open a sentence, where a capital proves nothing.
  // "Per" has its capital in mid-sentence, "iPhone" has one inside the word, and the term is split
  // into its words. The set is kept in lower case.
  const ProtectedWords p = protected_words("Vi drar. Oslo er fin med Per og iPhone", {"Nord Norge"});
  EXPECT_EQ(p, (ProtectedWords{"nord", "norge", "per", "iphone"}));
}

struct StepCase {
  std::string dictated;
  std::string answer;
  std::vector<std::string> terms;
  std::string text;  // the text the chain would use
  std::vector<std::string> labels;
};

// Mirrors the choice between the two texts: the transferred text counts only when no label refuses
// it, otherwise the dictation stands.
std::string used_text(const StepCase& c, const PunctuationOutcome& o) {
  return o.transferred && o.labels.empty() ? o.text : c.dictated;
}

TEST(PunctuationStep, TakesOnlyGapsBetweenTheSameWords) {
  // In the first row the sentence start gives "Hei" its capital, but "per" keeps its dictated case
  // because it stands in mid-sentence and the answer's capital is not taken there. With "heldag,"
  // the words "hel dag" have no partner, so the comma beside them is not taken either. The two
  // Oslo rows differ in the term list alone: when the full stop becomes a comma, a listed name
  // keeps its capital and an unlisted word loses it.
  const StepCase cases[] = {
      {"hei jeg heter per", "Hei, jeg heter Per.", {}, "Hei, jeg heter per.", {}},
      // A full stop whose next word stays lower case is refused; with the capital it is taken.
      {"jeg kommer i morgen vi ses", "jeg kommer i morgen. vi ses", {}, "jeg kommer i morgen vi ses", {}},
      {"jeg kommer i morgen vi ses", "jeg kommer i morgen. Vi ses", {}, "jeg kommer i morgen. Vi ses", {}},
      {"Kommer du. Ja", "Kommer du? Ja.", {}, "Kommer du. Ja.", {}},
      {"kommer du i dag", "Kommer du? I dag.", {}, "Kommer du i dag.", {}},
      {"jeg tenkte nei", "Jeg tenkte... nei.", {}, "Jeg tenkte nei.", {}},
      {"ja nei", "Ja — nei.", {}, "Ja nei.", {}},
      {"ja nei", "Ja [nei].", {}, "Ja nei", {}},
      // The end of the text is taken only from a sentence mark after the last dictated word.
      {"hei jeg heter per", "Hei, jeg heter Per,", {}, "Hei, jeg heter per", {}},
      {"hei jeg heter per", "Hei, jeg heter Per", {}, "Hei, jeg heter per", {}},
      {"hei jeg heter per", "Hei, jeg heter Per Olsen.", {}, "Hei, jeg heter per", {}},
      {"første del andre del", "Første del.\n\n\nAndre del.", {}, "Første del.\n\nAndre del.", {}},
      {"første del andre del", "Første del, \nandre del.", {}, "Første del, andre del.", {}},
      {"Vi drar. Oslo er fin", "Vi drar, oslo er fin", {"Oslo"}, "Vi drar, Oslo er fin", {}},
      {"Vi drar. Oslo er fin", "Vi drar, oslo er fin", {}, "Vi drar, oslo er fin", {}},
      {"møte med Per", "Møte med per.", {}, "Møte med Per.", {}},
      {"vi har hel dag i morgen", "Vi har heldag, i morgen.", {}, "Vi har hel dag i morgen.", {}},
  };
  // Labels are checked beside the text because a refused outcome falls back to the dictation, and
  // in a row that expects the dictation unchanged that would look like a right result.
  for (const StepCase& c : cases) {
    const PunctuationOutcome o = punctuate_from_answer(c.dictated, c.answer, c.terms);
    EXPECT_TRUE(o.transferred) << c.answer;
    EXPECT_EQ(o.labels, c.labels) << c.answer;
    EXPECT_EQ(used_text(c, o), c.text) << c.answer;
  }
}

TEST(PunctuationStep, AnInnerCapitalTakenAtASentenceStartIsRefused) {
  // "iPhone" is protected by its inner capital, yet the new full stop before it makes a sentence
  // start and brings in "IPhone". The text is still filled in; it is the label that tells the
  // caller not to use it.
  const PunctuationOutcome o = punctuate_from_answer("jeg kjøpte den iPhone er fin", "Jeg kjøpte den. IPhone er fin.", {});
  EXPECT_EQ(o.text, "Jeg kjøpte den. IPhone er fin.");
  EXPECT_EQ(o.labels, (std::vector<std::string>{"punct_case"}));
}

TEST(PunctuationStep, UnbalancedQuotesRunTheTransferAgainWithoutThem) {
  // The answer opens a quote and does not close it, so the first transfer is unbalanced. The
  // second one leaves quotes out, and the result has neither mark.
  const PunctuationOutcome stripped = punctuate_from_answer("han sa «hei» til meg", "Han sa «hei til meg.", {});
  EXPECT_EQ(stripped.text, "Han sa hei til meg.");
  EXPECT_TRUE(stripped.labels.empty());
  // Here the quote comes from the dictation: "? " before a lower-case word is refused, so the
  // dictated gap with its « stays, while the gap that held » is replaced by a space. Running again
  // without the answer's quotes cannot mend that, and the label remains.
  const PunctuationOutcome kept = punctuate_from_answer("han sa «hei» til meg", "Han sa? hei til meg.", {});
  EXPECT_EQ(kept.text, "Han sa «hei til meg.");
  EXPECT_EQ(kept.labels, (std::vector<std::string>{"punct_quotes"}));
}

// A blank answer, an answer of marks alone and a blank dictation each leave nothing to pair, so no
// transfer is reported and the caller keeps the dictation.
TEST(PunctuationStep, NoTransferWithoutWordsOnBothSides) {
  EXPECT_FALSE(punctuate_from_answer("hei", "  ", {}).transferred);
  EXPECT_FALSE(punctuate_from_answer("hei", "...", {}).transferred);
  EXPECT_FALSE(punctuate_from_answer(" ", "Hei.", {}).transferred);
}

TEST(TransferPunctuation, StripQuotesKeepsApostrophes) {
  const WordsAndGaps d = split_words_and_gaps("han sa hei og ja");
  const WordsAndGaps a = split_words_and_gaps("han sa «hei og ’ja");
  // Each word is paired with itself, so any difference between the two results below comes from
  // the last argument. The ’ stays in both because it can be an apostrophe.
  const WordMatch m = lcs_match({"han", "sa", "hei", "og", "ja"}, {"han", "sa", "hei", "og", "ja"});
  EXPECT_EQ(transfer_punctuation(d, a, m, {}, true), "han sa hei og ’ja");
  EXPECT_EQ(transfer_punctuation(d, a, m, {}, false), "han sa «hei og ’ja");
}

TEST(PunctRefusalLabels, WordsCaseAndChanges) {
  EXPECT_EQ(punct_refusal_labels("hei du", " ", {}), (std::vector<std::string>{"empty"}));
  // Comparing whole vectors makes the order of the labels part of the check, and shows in the next
  // line that a pure change of case does not also count as a changed word.
  EXPECT_EQ(punct_refusal_labels("hei du", "hei deg", {}),
            (std::vector<std::string>{"changed", "punct_words"}));
  EXPECT_EQ(punct_refusal_labels("hei Per", "hei per", {"per"}), (std::vector<std::string>{"punct_case"}));
  EXPECT_TRUE(punct_refusal_labels("hei du", "Hei\ndu.", {}).empty());  // a line break alone does not refuse
}

TEST(NoBreakSpaces, DigitGroupsStayJoined) {
  const std::string dictated = "10\u00A0000 kroner";
  // A comma inside a group that was dictated with a no-break space splits the number and fails. An
  // ordinary space or no space at all keeps it whole, and a dictation without no-break spaces has
  // nothing to hold the answer to.
  EXPECT_FALSE(compare_nbsp_words(dictated, "10, 000 kroner"));
  EXPECT_TRUE(compare_nbsp_words(dictated, "10 000 kroner"));
  EXPECT_TRUE(compare_nbsp_words(dictated, "10000 kroner"));
  EXPECT_TRUE(compare_nbsp_words("10 000 kroner", "10, 000 kroner"));
  // The no-break space goes back only where plain white space stands between the same words.
  // "10000" has no gap to put it in, and ", " is left as it is.
  EXPECT_EQ(carry_over_nbsp(dictated, "10 000 kroner."), "10\u00A0000 kroner.");
  EXPECT_EQ(carry_over_nbsp(dictated, "10000 kroner."), "10000 kroner.");
  EXPECT_EQ(carry_over_nbsp(dictated, "10, 000 kroner."), "10, 000 kroner.");
  // The two spaces are replaced by the single no-break space, not added to. In the next line the
  // dictation has none, so the double space is left alone.
  EXPECT_EQ(carry_over_nbsp("Per\u00A0Olsen kom", "Per  Olsen kom."), "Per\u00A0Olsen kom.");
  EXPECT_EQ(carry_over_nbsp("hei du", "hei  du"), "hei  du");
}

}  // namespace
}  // namespace kvisl

namespace kvisl {
namespace {

TEST(TransferPunctuation, AMatchThatDoesNotFitGivesTheDictatedText) {
  const WordsAndGaps d = split_words_and_gaps("hei du");
  const WordsAndGaps a = split_words_and_gaps("Hei, du.");
  // One entry for two words: the match is too short. In the next line partner 7 lies outside an
  // answer of two words. Both are turned away before being used as indexes, and the dictation
  // comes back whole.
  EXPECT_EQ(transfer_punctuation(d, a, WordMatch{0}, {}, false), "hei du");
  EXPECT_EQ(transfer_punctuation(d, a, WordMatch{0, 7}, {}, false), "hei du");
  EXPECT_EQ(transfer_punctuation(d, a, WordMatch{0, 1}, {}, false), "Hei, du.");
}

}  // namespace
}  // namespace kvisl
