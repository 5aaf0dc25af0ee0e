// The salvage context, its abbreviation dots and name keys, the gap and case tests, and the span
// neighbours of the hearing check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/helhet/hearing_check.hpp"

namespace kvisl::helhet {
namespace {

using Dots = std::unordered_set<std::uint64_t>;

// Gap i is the text that follows word i, so the words are found first and then passed on both to
// cut the gaps and to tell which of them follow an abbreviation.
CleanGaps clean(std::string_view text) {
  std::vector<WordToken> words = word_tokens(text);
  return neutralise_abbreviation_dots(words, word_gaps(text, words));
}

TEST(NeutraliseAbbreviationDots, Cases) {
  // The words are Vi 0, kom 1, kl 2 and ni 3. The gap after kl loses its dot and no longer counts
  // as a break, while dotted records index 2, so that the dot can be put back later.
  CleanGaps kl = clean("Vi kom kl. ni.");
  EXPECT_EQ(kl.gaps, (std::vector<std::string>{" ", " ", " ", "."}));
  EXPECT_EQ(kl.dotted, Dots{2});
  EXPECT_EQ(gap_break(kl.gaps[2]), 0);

  // Here the dot stays in the gap, nothing is recorded, and the gap still counts as a break of 1.
  CleanGaps ca = clean("Det koster ca. 5 kr.");
  EXPECT_EQ(ca.gaps[2], ". ");
  EXPECT_TRUE(ca.dotted.empty());
  EXPECT_EQ(gap_break(ca.gaps[2]), 1);

  // An abbreviation written in two parts gives one entry for each of its dots.
  EXPECT_EQ(clean("f. eks. dette").dotted, (Dots{0, 1}));

  // Only the dot goes. The line feed stays in the gap, so it still breaks the text with value 2.
  CleanGaps osv = clean("epler osv.\nog mer");
  EXPECT_EQ(osv.gaps[1], "\n");
  EXPECT_EQ(osv.dotted, Dots{1});
  EXPECT_EQ(gap_break(osv.gaps[1]), 2);

  // A dot alone becomes a space; more than a dot, or a capital after it, stays.
  std::vector<WordToken> words{{"Kl", 0, 2}, {"ni", 3, 5}};
  EXPECT_EQ(neutralise_abbreviation_dots(words, {".", ""}).gaps, (std::vector<std::string>{" ", ""}));
  EXPECT_TRUE(clean("Det er osv., ja").dotted.empty());
  EXPECT_TRUE(clean("mange osv. Og mer").dotted.empty());
  // Two words and no gaps: the lists must match in length, and a mismatch throws instead of
  // reading past the end.
  EXPECT_THROW(neutralise_abbreviation_dots(words, {}), GuardFault);
}

TEST(SentenceEndMarks, RunsBeforeWhiteSpace) {
  // Spans are half-open byte offsets, and a run of marks is one span: the full stop is byte 2, and
  // ?! covers bytes 7 and 8.
  EXPECT_EQ(sentence_end_marks("Ja. Nei?! Kanskje"), (std::vector<ByteSpan>{{2, 3}, {7, 9}}));
  // Closing quotes and brackets may stand between the mark and the white space, but they are not
  // part of the span. Each guillemet takes two bytes, which puts the first full stop at byte 4.
  EXPECT_EQ(sentence_end_marks("«Ja.» Nei.\") ok"), (std::vector<ByteSpan>{{4, 5}, {11, 12}}));
  EXPECT_TRUE(sentence_end_marks("Ja.").empty());
  // A dot inside a number has no white space after it, and the ellipsis character is not an end
  // mark.
  EXPECT_TRUE(sentence_end_marks("3.5 og… ja").empty());
}

TEST(GapTests, Classes) {
  // Each row holds the gap, its break and its strength. Strength rises from 0 for plain space
  // through comma 1, colon or semicolon 2 and sentence end 3 to line feed 4. The two scales
  // differ: a semicolon has strength 2 but break 0, while a colon breaks with 2. A full stop
  // without white space after it scores 0 on both.
  const std::tuple<std::string_view, int, int> cases[] = {
      {"?» ", 1, 3}, {" ", 0, 0}, {" – ", 0, 0}, {": ", 2, 2}, {", ", 0, 1},
      {";\n", 2, 4}, {".", 0, 0}, {"; ", 0, 2}, {". ", 1, 3}, {"\n", 2, 4},
  };
  for (const auto& [gap, brk, strength] : cases) {
    EXPECT_EQ(gap_break(gap), brk) << gap;
    EXPECT_EQ(gap_strength(gap), strength) << gap;
  }
}

TEST(WordCase, FirstCharacter) {
  EXPECT_TRUE(starts_uppercase("Øyvind"));
  EXPECT_TRUE(starts_uppercase("NRK"));
  EXPECT_FALSE(starts_uppercase("iPhone"));
  // A digit or an empty word has no case, so both tests answer false; one being false does not
  // make the other true.
  EXPECT_FALSE(starts_uppercase("3D"));
  EXPECT_FALSE(starts_uppercase(""));
  EXPECT_TRUE(starts_lowercase("ærlig"));
  EXPECT_TRUE(starts_lowercase("iPhone"));
  EXPECT_FALSE(starts_lowercase("Ærlig"));
  EXPECT_FALSE(starts_lowercase("5"));
  EXPECT_FALSE(starts_lowercase(""));
}

TEST(Marks, TypographyAndMarkup) {
  // Reduces the marks to their flags in the fixed order checked below: tankestrek, rett_anforsel,
  // ellipse.
  auto flags = [](std::string_view text) {
    std::vector<bool> out;
    for (const MarkFlag& m : typography_marks(text)) out.push_back(m.present);
    return out;
  };
  auto marks = typography_marks("");
  EXPECT_EQ(marks[0].code, "tankestrek");
  EXPECT_EQ(marks[1].code, "rett_anforsel");
  EXPECT_EQ(marks[2].code, "ellipse");
  EXPECT_EQ(flags("a – b"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(flags("a — \"b\""), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(flags("a - b.. c"), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(flags("a... b…"), (std::vector<bool>{false, false, true}));
  // One such character anywhere in the text is enough, so each is tried alone.
  for (char c : std::string_view("<>[]{}|\\^~`")) EXPECT_TRUE(has_markup_chars(std::string("a") + c)) << c;
  EXPECT_FALSE(has_markup_chars("(a) «b» /c/ *d* #e"));
}

TEST(BuildSalvageContext, VerdictsGapsAndNameKeys) {
  BuiltTermIndex built = build_term_index({{"Kvisla Pro", {}}});
  auto ctx = build_salvage_context("Vi bor i Bergen. Hun kom kl. ni", "Vi bor i Bergen. hun kom kl. ni.", built.index, {});
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->verdicts.size(), ctx->alignment.groups.size());
  // Keys are in lower case. Bergen counts because its capital stands inside a sentence, and the
  // term is there although neither text mentions it. Hun and Vi have capitals only at a sentence
  // start, which says nothing about a name.
  EXPECT_TRUE(ctx->name_keys.contains("bergen"));
  EXPECT_TRUE(ctx->name_keys.contains("kvisla pro"));
  EXPECT_FALSE(ctx->name_keys.contains("hun"));
  EXPECT_FALSE(ctx->name_keys.contains("vi"));
  // Counted from 0 across the whole text, kl is word 6 on both sides.
  EXPECT_EQ(ctx->dictated_abbreviation_dots, Dots{6});
  EXPECT_EQ(ctx->answer_abbreviation_dots, Dots{6});
  EXPECT_EQ(ctx->clean_dictated_gaps[6], " ");

  // An abbreviation's dot before a capital stays a sentence end, so the capital is no name.
  auto after_dot = build_salvage_context("vi møtes kl. Ola kommer", "vi møtes kl. Ola kommer", {}, {});
  ASSERT_TRUE(after_dot);
  EXPECT_FALSE(after_dot->name_keys.contains("ola"));

  // A side without words gives no context, whether it holds only punctuation or only white space.
  EXPECT_FALSE(build_salvage_context("Hei.", " ... ", {}, {}));
  EXPECT_FALSE(build_salvage_context(" ", "Hei.", {}, {}));
}

TEST(IsGuardedWord, NumbersNegationsAndTermWords) {
  BuiltTermIndex built = build_term_index({{"Kvisla", {}}});
  for (std::string_view w : {"ett", "nei", "tjue", "3", "intet", "verken", "kvisla"}) {
    EXPECT_TRUE(is_guarded_word(built.index, w)) << w;
  }
  // The word must already be in lower case: Ikke and Kvisla are not recognised with their
  // capitals.
  for (std::string_view w : {"en", "Ikke", "bilen", "Kvisla"}) EXPECT_FALSE(is_guarded_word(built.index, w)) << w;
}

TEST(SpanNeighbours, WordsAroundTheIndexes) {
  const std::vector<std::string> words{"a", "b", "c"};
  using Pair = std::pair<std::vector<std::string>, std::vector<std::string>>;
  // Neighbours are taken outside the first and last index, and a side that touches the edge of the
  // text comes back empty.
  EXPECT_EQ(span_neighbours(words, {0, 1}), (Pair{{}, {"c"}}));
  EXPECT_EQ(span_neighbours(words, {1}), (Pair{{"a"}, {"c"}}));
  EXPECT_EQ(span_neighbours(words, {1, 2}), (Pair{{"a"}, {}}));
  EXPECT_THROW(span_neighbours(words, {}), GuardFault);
  // Index 3 lies just past the three words. Like an empty index list, it throws.
  EXPECT_THROW(span_neighbours(words, {1, 3}), GuardFault);
}

}  // namespace
}  // namespace kvisl::helhet
