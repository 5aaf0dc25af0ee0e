// The word classes and span word tests of the removed-span verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/span_words.hpp"
#include "2_tools/polish/punct/hesitation.hpp"

namespace kvisl::helhet {
namespace {

using WordViews = std::vector<std::string_view>;

// The lists are single strings with a space between the words. The counts notice a word lost or
// added by an edit, and also a doubled or trailing space, since each space starts a new piece.
TEST(WordLists, HoldTheirWordCounts) {
  auto count = [](std::string_view list) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos <= list.size(); ++n) {
      std::size_t space = list.find(' ', pos);
      // After the last word the position moves past the length, which ends the loop. For "a b" it
      // goes 0, 2, 4 and counts two.
      pos = space == std::string_view::npos ? list.size() + 1 : space + 1;
    }
    return n;
  };
  using namespace word_lists;
  const std::pair<std::string_view, std::size_t> lists[] = {
      {aux_words, 28},      {pron_words, 20},         {det_words, 27},      {konj_words, 21},
      {prep_words, 25},     {adv_words, 25},          {emphasis_words, 34}, {discourse_particles, 7},
      {copula_words, 6},    {clause_openers, 8},      {altsa_verbs, 15},    {subordinators, 9},
      {naming_verbs, 7},    {inflection_endings, 10},
  };
  for (const auto& [list, n] : lists) EXPECT_EQ(count(list), n) << list;
  EXPECT_TRUE(word_in_list(adv_words, "okei"));
  // A lookup must match one whole entry; a piece of the list with a space in it is no word.
  EXPECT_FALSE(word_in_list(adv_words, "ok okei"));
  EXPECT_FALSE(word_in_list(adv_words, ""));
  // The lookup minds case, so words must be lowercased beforehand.
  EXPECT_FALSE(word_in_list(adv_words, "Ja"));
}

// The first match decides. "ett" is a number before it can be a determiner, while "en" is a
// determiner, and "for" is a conjunction before it can be a preposition. A word found in no list
// is "innhold".
TEST(WordClass, NumbersFirstThenTheListsInOrder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ett", "num"},  {"tre", "num"},  {"en", "det"}, {"så", "konj"},     {"for", "konj"},
      {"nei", "adv"},  {"bilen", "innhold"}, {"er", "aux"}, {"jeg", "pron"}, {"på", "prep"}, {"3", "num"},
  };
  for (const auto& [word, tag] : cases) EXPECT_EQ(word_class(word), std::optional<std::string_view>(tag)) << word;
  // A missing word has no class, so it matches no real word's class. Two missing words would still
  // compare as equal.
  EXPECT_EQ(word_class(std::nullopt), std::nullopt);
  EXPECT_NE(word_class(std::nullopt), word_class("bilen"));
}

// A lone "e" counts as content and isn't left out with hesitations such as "eh". Words in no list,
// such as names, count as content too.
TEST(ContentWords, LeaveOutClosedClassHesitationsAndNegations) {
  for (std::string_view w : {"ikke", "eh", "på", "jeg", "ingenting"}) EXPECT_FALSE(is_content_word(w)) << w;
  for (std::string_view w : {"e", "bilen", "oslo"}) EXPECT_TRUE(is_content_word(w)) << w;
  EXPECT_EQ(content_words(WordViews{"jeg", "kjøpte", "ikke", "bilen", "eh"}), (WordViews{"kjøpte", "bilen"}));
  EXPECT_TRUE(is_marker_pair("jeg", "mener"));
  EXPECT_TRUE(is_marker_pair("nei", "vent"));
  // The order of the pair matters: "mener jeg" is ordinary speech, not a marker.
  EXPECT_FALSE(is_marker_pair("mener", "jeg"));
}

// A cut-off start is a variant of the full word ("tele" and "telefon"), unless the extra letters
// are only an inflection ending: "bil" and "bilen" are two forms that can differ in meaning.
// "kasta" and "kastet" pass, being 0.9 alike by sound.
TEST(SpellingVariant, CompletionsHyphensAndSoundsButNotEndings) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"bil", "bilen", false},       {"tele", "telefon", true}, {"kontor", "kontroll", true},
      {"e-post", "e", true},         {"to", "tre", false},      {"ikke", "ikkje", false},
      {"jeg", "jæ", false},          {"bil", "bilene", false},   {"kasta", "kastet", true},
      {"møte", "3", false},          {"katt", "sofa", false},
  };
  for (const auto& [a, b, variant] : cases) EXPECT_EQ(is_spelling_variant(a, b), variant) << a << " " << b;
}

// The first list is what would be removed, the second what is said after it. "du" needs no
// counterpart because it isn't a content word, but "kl" does and has none. Abbreviations match
// their full words: "evt" with "eventuelt", "ca" with "cirka".
TEST(NewContentWord, LooksForAContentWordWithoutCounterpart) {
  EXPECT_FALSE(has_new_content_word(WordViews{"jeg", "vil", "at", "du"}, WordViews{"jeg", "vil", "at", "dere", "kommer"}));
  EXPECT_TRUE(has_new_content_word(WordViews{"møte", "kl"}, WordViews{"møte"}));
  EXPECT_FALSE(has_new_content_word(WordViews{"evt", "møte"}, WordViews{"eventuelt", "møte"}));
  EXPECT_FALSE(has_new_content_word(WordViews{"ca", "ti"}, WordViews{"cirka", "ti"}));
  // Respelled at the same position is no new word; a different word is.
  EXPECT_FALSE(has_new_content_word(WordViews{"telefon"}, WordViews{"telefonen"}) &&
               has_new_content_word(WordViews{"tele"}, WordViews{"telefon"}));
  EXPECT_TRUE(has_new_content_word(WordViews{"bil"}, WordViews{"sykkel"}));
}

// "bussen" is the third word of the second list and counts; "toget" is the fourth and doesn't.
TEST(SharesEarlyWord, OnlyTheFirstThreeWordsCount) {
  EXPECT_FALSE(shares_early_word(WordViews{"toget"}, WordViews{"vi", "tar", "bussen", "toget"}));
  EXPECT_TRUE(shares_early_word(WordViews{"bussen"}, WordViews{"vi", "tar", "bussen", "toget"}));
  EXPECT_TRUE(shares_early_word(WordViews{"vi"}, WordViews{"vi"}));
  EXPECT_FALSE(shares_early_word(WordViews{}, WordViews{"vi"}));
}

// Aligns the text with itself, so no word counts as removed, and gives back only the context for
// the tests that need the dictated words.
GuardContext context_of(std::string_view dictated) {
  auto a = build_word_alignment(dictated, dictated);
  return std::move(a->context);
}

// The words are numbered from 0: eh, t, skr, hm, liksom, bilen, står. The indexes returned are
// places in the whole text, so the first word kept is 4, not 0.
TEST(SpanWords, LeaveOutHesitationsAndFragments) {
  // "t" and "skr" are fragments.
  GuardContext ctx = context_of("eh t skr hm liksom bilen står");
  ASSERT_EQ(ctx.dictated_lower.size(), 7u);
  EXPECT_TRUE(span_words(ctx, 0, 4).empty());
  EXPECT_EQ(span_words(ctx, 0, 7), (WordViews{"liksom", "bilen", "står"}));
  // With true as the last argument, fillers such as "liksom" are left out too.
  EXPECT_EQ(span_word_copies(ctx, 0, 7, true), (std::vector<std::string>{"bilen", "står"}));
  EXPECT_EQ(span_word_indexes(ctx, 0, 7), (std::vector<std::uint64_t>{4, 5, 6}));
  // The text has seven words, so a range that ends at 8 throws.
  EXPECT_THROW(span_words(ctx, 5, 8), GuardFault);
}

// The search begins with the word at the given index itself and passes over "eh" and "t". Asked
// for three words from index 1, it finds only two before the text ends.
TEST(NextWordsAfter, StopsAtTheEndOfTheText) {
  GuardContext ctx = context_of("vi tar eh t bussen");
  auto skip = [](std::string_view w) { return is_hesitation_sound(w); };
  EXPECT_EQ(next_words_after(ctx, 1, 3, skip), (std::vector<std::string>{"tar", "bussen"}));
  EXPECT_EQ(next_words_after(ctx, 0, 1, skip), (std::vector<std::string>{"vi"}));
  EXPECT_TRUE(next_words_after(ctx, 5, 2, skip).empty());
  // A start past the end gives an empty list, where a bad range in span_words throws.
  EXPECT_TRUE(next_words_after(ctx, 99, 2, skip).empty());
}

}  // namespace
}  // namespace kvisl::helhet
