// The word alignment of the dictated text and the model's answer: cleaning, the edit script, the
// index maps, fragments, sentence pairs and edit groups, and the faults that stop a comparison.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"

namespace kvisl::helhet {
namespace {

using K = AlignKind;

// Strips the word indices from the script, for the tests that settle only the order of the step
// kinds.
std::vector<K> kinds(const WordAlignment& a) {
  std::vector<K> out;
  for (const AlignOp& op : a.script) out.push_back(op.kind);
  return out;
}

using helhet_test::align;

TEST(CleanAnswer, TagsAndWrappingQuotes) {
  // A wrapping pair goes only when the same mark does not occur again inside: «Ja.» loses its
  // quotes, but «Han sa «ja».» keeps them all, since taking the outer pair could break the inner
  // one. A lone mark is no pair and stays. An opening tag goes even when its closing tag is
  // absent.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" <tekst>\n Hei på deg. </tekst> ", "Hei på deg."},
      {"<tekst>Hei", "Hei"},
      {"«Ja.»", "Ja."},
      {"«Han sa «ja».»", "«Han sa «ja».»"},
      {"«", "«"},
      {"\" Ja. \"", "Ja."},
      {"\"Han sa \"ja\".\"", "\"Han sa \"ja\".\""},
      {"\"", "\""},
      {"“Ja.”", "Ja."},
      // The pairs are tried in order, each on the one before.
      {"«“Ja.”»", "Ja."},
  };
  for (const auto& [answer, cleaned] : cases) EXPECT_EQ(clean_answer(answer), cleaned) << answer;
  // The alignment keeps the cleaned answer, so model offsets and gaps count from that text and not
  // from the raw one.
  EXPECT_EQ(align("Hei på deg.", "<tekst>Hei på deg.</tekst>").answer, "Hei på deg.");
}

TEST(BuildWordAlignment, NoWordOnEitherSideGivesNothing) {
  // An answer of marks alone has no word to align, so the result is empty, just as for blank
  // dictation.
  EXPECT_FALSE(build_word_alignment("Hei.", " ... "));
  EXPECT_FALSE(build_word_alignment("  ", "Hei."));
  EXPECT_FALSE(build_word_alignment("Hei.", "\"\""));
}

TEST(BuildWordAlignment, WordsLowercaseFormsAndGaps) {
  WordAlignment a = align("  Hei, Øyvind!  ", "Hei Øyvind.");
  EXPECT_EQ(a.dictated, "Hei, Øyvind!");
  // Offsets are bytes into the trimmed text, end exclusive. «Ø» takes two bytes in UTF-8, so the
  // six letters of «Øyvind» run from 5 to 12.
  EXPECT_EQ(a.dictated_words, (std::vector<WordToken>{{"Hei", 0, 3}, {"Øyvind", 5, 12}}));
  EXPECT_EQ(a.dictated_lower, (std::vector<std::string>{"hei", "øyvind"}));
  // Gap k is the text after word k, up to the next word or the end, so there are as many gaps as
  // words.
  EXPECT_EQ(a.dictated_gaps, (std::vector<std::string>{", ", "!"}));
  EXPECT_EQ(a.model_gaps, (std::vector<std::string>{" ", "."}));
  EXPECT_EQ(a.context.dictated_gaps, a.dictated_gaps);
  EXPECT_EQ(a.context.model_gaps, a.model_gaps);
  EXPECT_EQ(a.context.dictated_lower, a.dictated_lower);
  EXPECT_EQ(a.context.span_start, 0u);
  EXPECT_TRUE(a.context.corrected_negations.borrow()->empty());
}

TEST(BuildWordAlignment, EditScriptsAndTheirTieBreaks) {
  {
    WordAlignment a = align("eh jeg tror det", "Jeg tror det");
    EXPECT_EQ(kinds(a), (std::vector<K>{K::DropFiller, K::Keep, K::Keep, K::Keep}));
    EXPECT_EQ(a.context.kept_pairs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {2, 1}, {3, 2}}));
    ASSERT_EQ(a.groups.size(), 1u);
    // The fields are the dictated words, the model words, the anchor and the first script step.
    EXPECT_EQ(a.groups[0], (EditGroup{{0}, {}, 0, 0}));
  }
  {
    WordAlignment a = align("en to tre", "en tre");
    // A step that uses no word on one side carries that side's next position: the deletion of «to»
    // holds model index 1, which the following Keep then uses.
    EXPECT_EQ(a.script, (std::vector<AlignOp>{{0, K::Keep, 0}, {1, K::Delete, 1}, {2, K::Keep, 1}}));
    EXPECT_EQ(a.dictated_to_model, (std::vector<std::optional<std::uint64_t>>{0, std::nullopt, 1}));
    EXPECT_EQ(a.model_to_dictated, (std::vector<std::optional<std::uint64_t>>{0, 2}));
    EXPECT_EQ(a.groups, (std::vector<EditGroup>{{{1}, {}, 1, 1}}));
  }
  {
    WordAlignment a = align("a b", "x y z");
    // With three words against two, the replacements come first and the surplus word is added
    // last. That insertion's dictated index is 2, one past the last dictated word.
    EXPECT_EQ(a.script, (std::vector<AlignOp>{{0, K::Replace, 0}, {1, K::Replace, 1}, {2, K::Insert, 2}}));
    EXPECT_EQ(a.groups, (std::vector<EditGroup>{{{0, 1}, {0, 1, 2}, 0, 0}}));
  }
  {
    // A replacement wins over a drop and an addition.
    WordAlignment a = align("vi tar bussen", "vi tok bussen");
    EXPECT_EQ(kinds(a), (std::vector<K>{K::Keep, K::Replace, K::Keep}));
  }
}

TEST(BuildWordAlignment, AnAdditionIsAnchoredAtTheLatestKeep) {
  WordAlignment a = align("vi tar bussen", "vi tar den bussen");
  EXPECT_EQ(kinds(a), (std::vector<K>{K::Keep, K::Keep, K::Insert, K::Keep}));
  // «den» follows the kept «tar», dictated word 1, so the anchor is 1, while the group starts at
  // script step 2.
  EXPECT_EQ(a.groups, (std::vector<EditGroup>{{{}, {2}, 1, 2}}));
  WordAlignment start = align("bussen", "den bussen");
  // With no kept word before the addition, the anchor falls back to 0.
  EXPECT_EQ(start.groups, (std::vector<EditGroup>{{{}, {0}, 0, 0}}));
}

TEST(BuildWordAlignment, DeletesAroundAFillerMergeIntoOneGroup) {
  WordAlignment a = align("a b eh c d", "a d");
  EXPECT_EQ(kinds(a), (std::vector<K>{K::Keep, K::Delete, K::DropFiller, K::Delete, K::Keep}));
  // Only the kept words at either end bound the group; the filler step between the two deletions
  // does not split it.
  EXPECT_EQ(a.groups, (std::vector<EditGroup>{{{1, 2, 3}, {}, 1, 1}}));
}

TEST(BuildWordAlignment, SentencePairsNeedABoundaryOnBothSides) {
  WordAlignment both = align("Hei. Vi ses.", "Hei. Vi sees.");
  // Each pair holds two half-open word ranges, dictated first: the second sentence is words 1 and
  // 2 on both sides.
  EXPECT_EQ(both.sentences, (std::vector<SentencePair>{{0, 1, 0, 1}, {1, 3, 1, 3}}));
  WordAlignment one = align("Hei. Vi ses.", "Hei vi sees.");
  // The answer has no stop after «Hei», so the dictated full stop there splits nothing and one
  // pair covers all three words.
  EXPECT_EQ(one.sentences, (std::vector<SentencePair>{{0, 3, 0, 3}}));
  WordAlignment line = align("Hei\nVi ses", "Hei! Vi ses");
  // The two boundaries need not be the same mark: a line break meets an exclamation mark.
  EXPECT_EQ(line.sentences.size(), 2u);
}

TEST(BuildWordAlignment, FragmentWords) {
  WordAlignment a = align("OK ok s t ø i å kg NRK skr hm ost f eks fr Ø", "x");
  // By index these are «s», «t», «ø», «skr», «hm», «fr» and «Ø». The one-letter words «i» and «å»,
  // the unit «kg» and the capitals of «NRK» are left out.
  std::vector<std::uint64_t> expected{2, 3, 4, 9, 10, 14, 15};
  std::vector<std::uint64_t> got(a.context.fragment_words.begin(), a.context.fragment_words.end());
  // Sorting keeps the comparison independent of the order in which the container yields its
  // indices.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  // "f" before "eks" is the abbreviation, not a fragment; on its own it is one.
  EXPECT_TRUE(align("f", "x").context.fragment_words.contains(0));
  // A word written with its full stop, or right after a number (its unit), is an abbreviation.
  WordAlignment units = align("kl. 9 tlf. 2 dl 4 stk. pkt. 3 t b bilen", "x");
  std::vector<std::uint64_t> cut(units.context.fragment_words.begin(), units.context.fragment_words.end());
  // Only «b» is left: «t» at index 9 comes right after the number 3 and so counts as its unit, but
  // «b» follows «t».
  EXPECT_EQ(cut, (std::vector<std::uint64_t>{10}));
}

TEST(WordPredicates, AllCapsAndNumberLike) {
  EXPECT_TRUE(is_all_caps("NRK"));
  EXPECT_TRUE(is_all_caps("A4"));
  EXPECT_TRUE(is_all_caps("ÆØÅ"));
  EXPECT_FALSE(is_all_caps("iPhone"));
  EXPECT_FALSE(is_all_caps(""));
  // Digits may stand among the capitals, as in «A4», but at least one letter is needed.
  EXPECT_FALSE(is_all_caps("42"));
  for (std::string_view w : {"m²", "3,5", "tjueen", "halvannen", "null", "x³"}) EXPECT_TRUE(is_number_like(w)) << w;
  // «en» and «ett» are also articles, so they do not count as numbers here. «Tjue» with its
  // capital does not count either.
  for (std::string_view w : {"en", "ett", "½", "Tjue", "bil"}) EXPECT_FALSE(is_number_like(w)) << w;
}

TEST(WordTokens, DropPunctuationTokens) {
  // The lone hyphen is dropped, while the decimal comma stays inside its number and «%» is a word
  // of its own. «Hei» starts at 2 because the opening quote takes two bytes.
  EXPECT_EQ(word_tokens("«Hei», sa han - 3,5 %"),
            (std::vector<WordToken>{{"Hei", 2, 5}, {"sa", 9, 11}, {"han", 12, 15}, {"3,5", 18, 21}, {"%", 22, 23}}));
  EXPECT_TRUE(word_tokens(" .,!? ").empty());
}

// Over random word lists: the sentence pairs tile both sides, the maps mirror each other, and
// every index of the script and the groups lies inside its list.
TEST(BuildWordAlignment, InvariantsHoldOverRandomTexts) {
  const std::vector<std::string> vocabulary{"vi", "tar", "bussen", "eh", "liksom", "Hei", "ses", "i", "morgen",
                                            "t", "ikke", "altså", "NRK"};
  const std::vector<std::string> gaps{" ", ". ", ", ", "! ", "\n", " - "};
  // The fixed seed repeats the same texts from run to run, so a failing round can be reproduced.
  std::mt19937 rng(20260417);
  auto text = [&] {
    std::string out;
    // At least one word is drawn, so neither side is empty and every round has an alignment to
    // check.
    std::size_t n = 1 + rng() % 14;
    for (std::size_t k = 0; k < n; ++k) out += vocabulary[rng() % vocabulary.size()] + gaps[rng() % gaps.size()];
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    std::string dictated = text();
    std::string answer = text();
    WordAlignment a = align(dictated, answer);
    const std::uint64_t n = a.dictated_words.size();
    const std::uint64_t m = a.model_words.size();
    // This must stop the test, since front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(a.sentences.empty());
    EXPECT_EQ(a.sentences.front().dictated_from, 0u);
    EXPECT_EQ(a.sentences.front().model_from, 0u);
    EXPECT_EQ(a.sentences.back().dictated_to, n);
    EXPECT_EQ(a.sentences.back().model_to, m);
    for (std::size_t k = 0; k + 1 < a.sentences.size(); ++k) {
      EXPECT_EQ(a.sentences[k].dictated_to, a.sentences[k + 1].dictated_from);
      EXPECT_EQ(a.sentences[k].model_to, a.sentences[k + 1].model_from);
      // No pair before the last may be empty on the dictated side.
      EXPECT_LT(a.sentences[k].dictated_from, a.sentences[k].dictated_to);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      if (auto j = a.dictated_to_model[i]) {
        EXPECT_EQ(a.model_to_dictated.at(*j), std::optional<std::uint64_t>(i));
      }
    }
    // The reverse direction is checked too: the loop above would miss a model word that points at
    // a dictated word mapped elsewhere.
    for (std::uint64_t j = 0; j < m; ++j) {
      if (auto i = a.model_to_dictated[j]) {
        EXPECT_EQ(a.dictated_to_model.at(*i), std::optional<std::uint64_t>(j));
      }
    }
    for (const EditGroup& g : a.groups) {
      for (std::uint64_t i : g.dictated) EXPECT_LT(i, n);
      for (std::uint64_t j : g.model) EXPECT_LT(j, m);
      // The anchor may equal n, unlike the word indices, which must name an existing word.
      EXPECT_LE(g.anchor, n);
      EXPECT_LT(g.first_step, a.script.size());
    }
    // The script must use up the dictation. A final Insert already stands at n, as {2, Insert, 2}
    // does for two words; any other final step names the last word, n - 1, so one is added.
    EXPECT_EQ(a.script.back().dictated + (a.script.back().kind == K::Insert ? 0 : 1), n);
  }
}

TEST(GuardFaults, ReachTheCallerAsTheGuardFault) {
  WordAlignment a = align("vi tar ikke bussen", "vi tar bussen");
  {
    auto reading = a.context.corrected_negations.borrow();
    // Two readers may hold the set at once; it is the writer that is refused while they live. The
    // block ends both borrows before the next one begins.
    auto second = a.context.corrected_negations.borrow();
    EXPECT_THROW(a.context.corrected_negations.borrow_mut(), GuardFault);
  }
  {
    auto writing = a.context.corrected_negations.borrow_mut();
    writing->insert(2);
    // A writer shuts out readers as well, so the set cannot be read halfway through a change.
    EXPECT_THROW(a.context.corrected_negations.borrow(), GuardFault);
  }
  // Both blocks have closed, so reading works again and the inserted index is still there.
  EXPECT_TRUE(a.context.corrected_negations.borrow()->contains(2));
  EXPECT_THROW(checked_at(a.dictated_words, 4), GuardFault);
  // «å» is bytes 2 and 3, so a cut at 3 would split the letter. The next slice fails because 9
  // lies past the four bytes.
  EXPECT_THROW(checked_slice("blå", 0, 3), GuardFault);
  EXPECT_THROW(checked_slice("blå", 2, 9), GuardFault);
  EXPECT_EQ(checked_slice("blå", 2, 4), "å");
}

TEST(GuardFaults, TheCostTableIsABandAndItsCapIsAFaultNotAnAllocation) {
  std::string dictated;
  // The number makes each word unique, so a word can match only its own twin.
  for (int k = 0; k < 4096; ++k) dictated += "ord" + std::to_string(k) + " ";
  // 4096 by 4096 words, beyond a full table's cap, align in the band around the diagonal; so
  // does a stretch of 40 dropped words in the middle.
  EXPECT_EQ(align(dictated, dictated).script.size(), 4096u);
  std::string shorter;
  for (int k = 0; k < 4096; ++k) {
    // From here on the sides are 40 places apart, dictated word 2040 meeting model word 2000, and
    // the band must still reach the match.
    if (k < 2000 || k >= 2040) shorter += "ord" + std::to_string(k) + " ";
  }
  const WordAlignment dropped = align(dictated, shorter);
  // 4056 kept words and 40 deletions make 4096 steps. The loop indexes the script, so a wrong size
  // has to stop the test first.
  ASSERT_EQ(dropped.script.size(), 4096u);
  for (int k = 0; k < 4096; ++k) {
    const AlignKind expected = k >= 2000 && k < 2040 ? AlignKind::Delete : AlignKind::Keep;
    ASSERT_EQ(dropped.script[k].kind, expected) << k;
  }
  // 130,000 words a side need 130,001 rows of 131 cells: more than the cap.
  std::string huge;
  for (int k = 0; k < 130'000; ++k) huge += "ord ";
  // Both sides are the same text, so the size alone causes the fault: 130,001 times 131 is
  // 17,030,131 cells.
  EXPECT_THROW(build_word_alignment(huge, huge), GuardFault);
}

}  // namespace
}  // namespace kvisl::helhet
