// The removed-span verdict and its window checks, on alignments of real dictated texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/span_words.hpp"

namespace kvisl::helhet {
namespace {

using RK = RemovalKind;

using helhet_test::align;

// One row of a case table: a dictated text, the answer it is aligned with, the range to judge and
// the verdict expected. An accepted row names its kinds and leaves the reason empty; a refused row
// does the opposite.
struct SpanCase {
  const char* dictated;
  const char* answer;  // only the kept words and the answer's gaps matter
  // The range is half-open and counts every dictated word, hesitations and fragments too: in "jeg
  // eh hm kom", [1, 3) is "eh hm".
  std::uint64_t start;
  std::uint64_t end;
  std::vector<RK> kinds;  // empty: refused
  std::string_view reason;
};

// Aligns the two texts, judges the range and compares the whole verdict. The kinds are compared as
// a list, so their order counts.
void expect_case(const SpanCase& c) {
  WordAlignment a = align(c.dictated, c.answer);
  SpanVerdict v = judge_removed_span(a.context, c.start, c.end);
  SCOPED_TRACE(std::string(c.dictated) + " [" + std::to_string(c.start) + ", " + std::to_string(c.end) + ")");
  EXPECT_EQ(v.accepted, !c.kinds.empty());
  EXPECT_EQ(v.kinds, c.kinds);
  EXPECT_EQ(v.reason, c.reason);
  // The judge records the start of the range in the context, for refused ranges too.
  EXPECT_EQ(a.context.span_start, c.start);
}

// The answer's punctuation can decide the verdict. "på en måte" in [3, 6) may go when the answer
// has a comma in its place, but not when a full stop stands there or the answer ends. In the same
// way "altså" before "kan" may go only when the answer is a question. A range can also have two
// grounds: "jeg liksom" in [1, 3) is a repetition followed by a filler.
TEST(JudgeRemovedSpan, Cases) {
  const SpanCase cases[] = {
      {"jeg kom", "jeg kom", 1, 1, {RK::Hesitation}, ""},
      {"jeg eh hm kom", "jeg kom", 1, 3, {RK::Hesitation}, ""},
      {"jeg eh t kom", "jeg kom", 1, 3, {RK::Fragment}, ""},
      {"jeg tenker liksom bare at det går", "jeg tenker bare at det går", 2, 3, {RK::Filler}, ""},
      {"vi leker på liksom", "vi leker på", 3, 4, {}, "fyllord_med_mening"},
      {"det var på en måte som han sa", "det var som han sa", 2, 5, {}, "fyllord_med_mening"},
      {"det var fint på en måte men vi dro", "Det var fint, men vi dro.", 3, 6, {RK::Filler}, ""},
      {"det var fint på en måte men vi dro", "Det var fint. Men vi dro.", 3, 6, {}, "fyllord_med_mening"},
      {"det var fint på en måte men vi dro", "Det var fint", 3, 6, {}, "fyllord_med_mening"},
      // A filler phrase at the start with an open next word, and "altså" before a verb in a question.
      {"på en måte er det bra", "er det bra", 0, 3, {RK::Filler}, ""},
      {"han altså kan komme", "Han kan komme?", 1, 2, {RK::Filler}, ""},
      {"han altså kan komme", "Han kan komme.", 1, 2, {}, "fyllord_med_mening"},
      {"vi så bilen huset katten hunden treet båten veien byen skogen i dag", "vi så i dag", 2, 11, {},
       "omstart_for_lang"},
      {"vi skal e skal vi dra", "vi skal dra", 2, 5, {RK::Repetition}, ""},
      {"jeg sa eh liksom at", "jeg sa at", 2, 4, {RK::Filler}, ""},
      {"jeg jeg liksom tror det", "jeg tror det", 1, 3, {RK::Repetition, RK::Filler}, ""},
      {"vi møtes torsdag nei", "vi møtes", 2, 4, {}, "merke_uten_rettelse"},
      {"vi har ikke tre biler", "vi har biler", 2, 4, {}, "negasjon"},
      {"vi har tre biler", "vi har biler", 2, 3, {}, "tall"},
      {"han sa at hun kom", "han sa at kom", 3, 4, {}, "ord_fjernet"},
  };
  for (const SpanCase& c : cases) expect_case(c);
}

// A reordered restart says the words before the "e" again in another order: "vi skal e skal vi".
// Said again in the same order, as in "vi skal e vi skal", they must not pass by this rule.
TEST(JudgeRemovedSpan, SameOrderAfterEIsNoReorderedRestart) {
  WordAlignment a = align("vi skal e vi skal dra", "vi skal dra");
  // Only the verdict of a lone repetition is ruled out; the test leaves open which other verdict
  // the range gets.
  EXPECT_NE(judge_removed_span(a.context, 2, 5).kinds, std::vector<RK>{RK::Repetition});
  EXPECT_FALSE(is_reordered_restart(a.dictated_lower, 2, {"e", "vi", "skal"}));
  EXPECT_TRUE(is_reordered_restart({"vi", "skal", "e", "skal", "vi"}, 2, {"e", "skal", "vi"}));
  // Too few words before the range to be said again.
  EXPECT_FALSE(is_reordered_restart({"skal", "e", "skal", "vi"}, 1, {"e", "skal", "vi"}));
}

// Removing either "jeg" leaves the same text, and an alignment may mark either one, so the verdict
// must not depend on which. From [1, 2) the window can slide left, because words 0 and 1 are
// equal, but not right, because "tror" differs from "jeg". The range asked for comes first in the
// list.
TEST(JudgeRemovedSpan, WindowsSlideOverTheSameWords) {
  WordAlignment a = align("jeg jeg tror", "jeg tror");
  EXPECT_EQ(span_windows(a.context, 1, 2), (std::vector<SpanWindow>{{1, 2}, {0, 1}}));
  EXPECT_EQ(span_windows(a.context, 0, 1), (std::vector<SpanWindow>{{0, 1}, {1, 2}}));
  EXPECT_EQ(judge_removed_span(a.context, 0, 1).kinds, std::vector<RK>{RK::Repetition});
  EXPECT_EQ(judge_removed_span(a.context, 1, 2).kinds, std::vector<RK>{RK::Repetition});
}

// The judge can be called again while a range is being judged. The last argument marks such a
// nested call, which must leave the outer range's start in the context.
TEST(JudgeRemovedSpan, NestedCallsLeaveTheAnchorAlone) {
  WordAlignment a = align("det var fint på en måte men vi dro", "Det var fint, men vi dro.");
  // Stands for an outer call that began at word 3.
  a.context.span_start = 3;
  judge_removed_span(a.context, 6, 7, true);
  EXPECT_EQ(a.context.span_start, 3u);
  judge_removed_span(a.context, 6, 7, false);
  // A call that isn't nested sets the start to its own, 6.
  EXPECT_EQ(a.context.span_start, 6u);
}

// The text has three words, so a range may end at 3 at most and may not end before it starts. An
// empty range at the very end, [3, 3), is valid.
TEST(JudgeRemovedSpan, BadRangesAreGuardFaults) {
  WordAlignment a = align("jeg kom hjem", "jeg kom");
  EXPECT_THROW(judge_removed_span(a.context, 2, 1), GuardFault);
  EXPECT_THROW(judge_removed_span(a.context, 2, 4), GuardFault);
  EXPECT_NO_THROW(judge_removed_span(a.context, 3, 3));
}

// The reason goes by rank, not by the order of the words: "tre ikke" is reported as a negation
// although the number comes first, and "nei ett" as a number although the correction word comes
// first. A range with no words gets the general reason.
TEST(RemovalReason, NegationThenNumberThenCorrectionWord) {
  EXPECT_EQ(removal_reason({"tre", "ikke"}), "negasjon");
  EXPECT_EQ(removal_reason({"nei", "ett"}), "tall");
  EXPECT_EQ(removal_reason({"bilen", "sorry"}), "merke_uten_rettelse");
  EXPECT_EQ(removal_reason({"bilen"}), "ord_fjernet");
  EXPECT_EQ(removal_reason({}), "ord_fjernet");
}

// A doubled word isn't always a slip. It stays when it can be emphasis ("veldig veldig", "nei
// nei", or a comma between the two) and when the grammar can call for both ("det det gjelder"). A
// correction needs a word of the same class after its marker, as "fredag" follows "torsdag nei". A
// restart may not lose a content word: "kjøpt" doesn't come back in "jeg har solgt", so that range
// is refused, while the "du" of "jeg vil at du" is no content word and may go. A cut-off "el",
// "ell" or "elle" ending a longer candidate doesn't stop a restart.
TEST(SpanWindowChecks, Cases) {
  const SpanCase cases[] = {
      // Repetition.
      {"jeg jeg tror det", "jeg tror det", 1, 2, {RK::Repetition}, ""},
      {"det var veldig veldig bra", "det var veldig bra", 3, 4, {}, "gjentakelse_emfase"},
      {"nei nei det går fint", "nei det går fint", 1, 2, {}, "gjentakelse_emfase"},
      {"det var stor, stor glede", "det var stor glede", 3, 4, {}, "gjentakelse_emfase"},
      {"en rød, rød bil", "en rød bil", 2, 3, {}, "gjentakelse_emfase"},
      {"det som er er viktig", "det som er viktig", 3, 4, {}, "gjentakelse_grammatikk"},
      {"han kom der der", "han kom der", 3, 4, {}, "gjentakelse_grammatikk"},
      {"vi tok med oss oss", "vi tok med oss", 4, 5, {}, "gjentakelse_grammatikk"},
      {"det det gjelder er tid", "det gjelder er tid", 1, 2, {}, "gjentakelse_grammatikk"},
      {"vi skal vi skal dra", "vi skal dra", 0, 2, {RK::Repetition}, ""},
      // Corrections.
      {"vi møtes torsdag nei fredag", "vi møtes fredag", 2, 4, {RK::SelfCorrection}, ""},
      {"vi møtes på torsdag jeg mener fredag", "vi møtes på fredag", 3, 6, {RK::SelfCorrection}, ""},
      {"vi møtes ikke torsdag nei fredag", "vi møtes fredag", 2, 5, {}, "negasjon"},
      // Restarts.
      {"jeg vil at du jeg vil at dere kommer", "jeg vil at dere kommer", 0, 4, {RK::Restart}, ""},
      {"jeg har kjøpt jeg har solgt bilen", "jeg har solgt bilen", 0, 3, {}, "ord_fjernet"},
      {"vi tar bussen el vi tar bussen hjem", "vi tar bussen hjem", 2, 4, {RK::Restart}, ""},
      {"vi tar bussen ell vi tar bussen hjem", "vi tar bussen hjem", 2, 4, {RK::Restart}, ""},
      {"vi tar bussen elle vi tar bussen hjem", "vi tar bussen hjem", 2, 4, {RK::Restart}, ""},
      // A one-word candidate keeps its "el".
      {"vi tar el bussen hjem", "vi tar bussen hjem", 2, 3, {}, "ord_fjernet"},
  };
  for (const SpanCase& c : cases) expect_case(c);
}

// A removed negation normally refuses the range. Here "ikke mandag men tirsdag" takes back the
// first "mandag", so the negation belongs to the correction and may go with it.
TEST(SpanWindowChecks, NegatedCorrectionLetsItsNegationGo) {
  WordAlignment a = align("vi møtes mandag ikke mandag men tirsdag", "vi møtes tirsdag");
  EXPECT_EQ(judge_removed_span(a.context, 2, 6).kinds, std::vector<RK>{RK::SelfCorrection});
  // The set holds indexes of dictated words; 3 is the "ikke" after "vi", "møtes" and "mandag".
  EXPECT_EQ(*a.context.corrected_negations.borrow(), (std::unordered_set<std::uint64_t>{3}));

  // Any word that denies a clause is the negation of the correction, by the one rule.
  WordAlignment never = align("vi møtes mandag aldri mandag men tirsdag", "vi møtes tirsdag");
  EXPECT_EQ(judge_removed_span(never.context, 2, 6).kinds, std::vector<RK>{RK::SelfCorrection});
  EXPECT_EQ(*never.context.corrected_negations.borrow(), (std::unordered_set<std::uint64_t>{3}));

  // The word after the correction has another class than the corrected words: no correction.
  WordAlignment other = align("vi møtes mandag ikke mandag men og", "vi møtes og");
  SpanVerdict v = judge_removed_span(other.context, 2, 6);
  EXPECT_FALSE(v.accepted);
  // A refused correction must leave no negation marked as corrected.
  EXPECT_TRUE(other.context.corrected_negations.borrow()->empty());
}

TEST(SpanWindowChecks, BorrowConflictIsAGuardFault) {
  WordAlignment a = align("vi møtes mandag ikke mandag men tirsdag", "vi møtes tirsdag");
  // The named variable keeps the borrow open until the test ends. As a temporary it would end with
  // this statement, and the judge could then borrow the set itself.
  auto held = a.context.corrected_negations.borrow();
  EXPECT_THROW(judge_removed_span(a.context, 2, 6), GuardFault);
}

// These helpers compare whole words: "somme" isn't "som" and "mens" isn't "men".
TEST(SpanWindowChecks, SmallWordTests) {
  std::vector<std::string> words{"vi", "tok", "vi", "med"};
  // The search runs backwards from just before the third argument down to the fourth, which is
  // included. It finds the nearest "vi", at 2, and not the one at 0.
  EXPECT_EQ(find_word_before(words, "vi", 3, 0), 2u);
  EXPECT_EQ(find_word_before(words, "vi", 2, 0), 0u);
  EXPECT_EQ(find_word_before(words, "vi", 2, 1), std::nullopt);
  // The word at the end index itself isn't looked at, so "med" at 3 isn't found.
  EXPECT_EQ(find_word_before(words, "med", 3, 0), std::nullopt);

  WordAlignment a = align("en rød, rød bil", "en rød bil");
  // Words 1 and 2 are the two "rød", with the comma in the gap between them.
  EXPECT_TRUE(comma_between(a.context, 1, 2));
  EXPECT_FALSE(comma_between(a.context, 2, 4));
  // The text has four words, so index 6 lies outside it and the check throws instead of answering
  // false.
  EXPECT_THROW(comma_between(a.context, 3, 6), GuardFault);

  EXPECT_TRUE(is_filler_particle("eh"));
  EXPECT_TRUE(is_filler_particle("bare"));
  EXPECT_FALSE(is_filler_particle("ikke"));
  EXPECT_TRUE(has_som({"det", "som"}));
  EXPECT_FALSE(has_som({"somme"}));
  EXPECT_TRUE(has_negation_or_men({"x", "men"}));
  EXPECT_TRUE(has_negation_or_men({"aldri"}));
  EXPECT_FALSE(has_negation_or_men({"mens"}));
}

}  // namespace
}  // namespace kvisl::helhet
