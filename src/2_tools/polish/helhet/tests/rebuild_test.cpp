// The sentence rebuild: which words come from which side, the gaps between them, capitals at the
// new sentence boundaries and abbreviation dots; and its small word and gap helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"

namespace kvisl::helhet {
namespace {

using helhet_test::bilen;

// Builds the context with no terms and no names, so a case's outcome rests on its two texts alone.
// It throws because GoogleTest's ASSERT macros work only in functions that return void; the
// exception still fails the test that asked for the context.
SalvageContext context(std::string_view dictated, std::string_view answer) {
  std::optional<SalvageContext> ctx = build_salvage_context(dictated, answer, {}, {});
  if (!ctx) throw std::runtime_error("no context");
  return std::move(*ctx);
}

TEST(RebuildSentence, Cases) {
  // k picks the sentence to rebuild and strict picks the form. rebuilt is that one sentence with
  // the gap after it, or nullopt when every item would come from the dictation.
  struct Case {
    const char* name;
    std::string dictated;
    std::string answer;
    std::size_t k;
    bool strict;
    std::optional<std::string> rebuilt;
  };
  // The two kasta rows differ only in strict. The change from vi to de is undone in both, while
  // the near change from kasta to kastet stands in the loose form and goes back in the strict one.
  // The kl. row expects text that ends in a space: sentence 0 stops after the abbreviation, and
  // ni. is left to sentence 1.
  const Case cases[] = {
      {"no Keep word: every item dictated", "Møtes.", "Treffes.", 0, false, std::nullopt},
      {"an accepted swap beside a refused deletion, in script order",
       "Jeg prøvde og ringe deg men du svarte ikke i dag.", "Jeg prøvde å ringe deg, du svarte ikke i dag.", 0, false,
       "Jeg prøvde å ringe deg men du svarte ikke i dag."},
      {"a near change kept by the loose form", "Hun kasta ballen og vi dro hjem sammen.",
       "Hun kastet ballen og de dro hjem sammen.", 0, false, "Hun kastet ballen og vi dro hjem sammen."},
      {"and undone by the strict form", "Hun kasta ballen og vi dro hjem sammen.",
       "Hun kastet ballen og de dro hjem sammen.", 0, true, "Hun kasta ballen og vi dro hjem sammen."},
      {"a long deletion: only its hesitations stay out",
       "Vi kom hjem og sa at eh det var en lang tur med bil og buss og eh tog til slutt i kveld.", "Vi kom hjem.", 0,
       false, "Vi kom hjem og sa at det var en lang tur med bil og buss og tog til slutt i kveld."},
      // Restored words keep the dictation's gaps: the model's full stop around a dropped word
      // does not end a clause the dictation went on with.
      {"a restored word between the model's words keeps its gaps", "Vi dro hjem, telefonen er med.",
       "Vi dro hjem. Er med.", 0, false, "Vi dro hjem, telefonen er med."},
      {"a restored word after a dictated sentence end gets a capital", "Vi dro hjem. telefonen er med.",
       "Vi dro hjem. Er med.", 0, false, "Vi dro hjem. Telefonen er med."},
      {"iPhone keeps its spelling there", "Vi dro hjem. iPhone er med.", "Vi dro hjem. Er med.", 0, false,
       "Vi dro hjem. iPhone er med."},
      {"the model's capital after its own full stop is lowered",
       "Det var fint i dag. Vi dro hjem og spiste middag sammen.", "Det var fint i dag. Vi dro hjem. Spiste middag sammen.",
       1, false, "Vi dro hjem og spiste middag sammen."},
      {"the abbreviation dot comes back before its gap", "Han kommer kl. ni.", "Hun kommer kl. ni.", 0, false,
       "Han kommer kl. "},
      {"a gap without white space takes the dictated space", "Vi dro hjem og spiste middag.",
       "Vi dro hjem.spiste middag.", 0, false, "Vi dro hjem og spiste middag."},
      {"leading text of the answer when an answer word comes first", "Vi møtes i morgen og han kommer.",
       "- Vi møtes i morgen og hun kommer.", 0, false, "- Vi møtes i morgen og han kommer."},
      {"leading text of the dictation when a dictated word comes first", "(Møtes i dag og han kommer.",
       "Treffes i dag og hun kommer.", 0, false, "(Møtes i dag og han kommer."},
      // The model ended on a comma: the dictated full stop takes its place rather than following it.
      {"a clause mark before the end goes with the model's end", "Han kjøpte en bil i går.",
       "Hun kjøpte en bil i går,", 0, false, "Han kjøpte en bil i går."},
      {"the strict form against a change budget", "Hun kasta" + bilen(10) + ". Vi laga og han" + bilen(8) + ".",
       "Hun kastet" + bilen(10) + ". Vi laget, og hun" + bilen(8) + ".", 1, true, "Vi laga og han" + bilen(8) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a context of its own, because judging a span writes into the context and one
    // case must not start from what another left there.
    SalvageContext ctx = context(c.dictated, c.answer);
    EXPECT_EQ(rebuild_sentence(ctx, c.k, c.strict), c.rebuilt);
  }
}

TEST(RebuildSentence, AHesitationInARefusedSwapStaysOut) {
  // The aligner files a hesitation as its own group; joined into the swap's group here, the rule
  // for a refused swap applies to it.
  SalvageContext ctx = context("Hun ga den til eh meg i går.", "Hun ga den til deg i går.");
  // One group holds eh and the other the swap of meg for deg. The check also guards the indexing
  // of groups[1] below.
  ASSERT_EQ(ctx.alignment.groups.size(), 2u);
  EditGroup joined = ctx.alignment.groups[0];
  // Words count from 0: Hun 0, ga 1, den 2, til 3, eh 4, meg 5. The joined group thus covers both
  // the hesitation and the swapped pronoun.
  joined.dictated = {4, 5};
  joined.model = ctx.alignment.groups[1].model;
  // Groups and verdicts pair up by position, so both lists are replaced together, one entry each.
  ctx.alignment.groups = {joined};
  ctx.verdicts = {EditVerdict{"pronomen_byttet", 0, 0.0, false}};
  const std::vector<KeepItem> items = rebuild_keep_list(ctx, 0, false);
  // The four unchanged words fill items 0 to 3, so item 4 is the first one from the joined group.
  // It has to be meg, word 5, and not eh, word 4.
  EXPECT_EQ(items[4], (KeepItem{KeepItem::Origin::Dictated, 5}));
  EXPECT_EQ(rebuild_sentence(ctx, 0, false), "Hun ga den til meg i går.");
}

TEST(RebuildSentence, ALongDeletionIsNotJudgedSpanBySpan) {
  SalvageContext ctx =
      context("Vi kom hjem og sa at eh det var en lang tur med bil og buss og eh tog til slutt i kveld.", "Vi kom hjem.");
  // The dictation has 23 words and the answer keeps the first three, which leaves 20 in a single
  // deletion.
  ASSERT_EQ(ctx.alignment.groups.front().dictated.size(), 20u);
  // No word index reaches 999 in a text of 23 words, so finding the value unchanged afterwards
  // shows that no span was judged.
  ctx.alignment.context.span_start = 999;  // every judged span writes it
  std::vector<KeepItem> items = rebuild_keep_list(ctx, 0, false);
  // Three kept words, plus the 20 deleted ones less the two eh, give 21 items.
  EXPECT_EQ(items.size(), 3u + 18u);
  EXPECT_EQ(ctx.alignment.context.span_start, 999u);
}

TEST(MarkDroppableSpans, KeepsRestartsAndDropsHesitations) {
  SalvageContext ctx = context("Vi eh vi dro hjem.", "Vi dro hjem.");
  std::unordered_set<std::uint64_t> dropped;
  // The words are Vi 0, eh 1, vi 2, dro 3 and hjem 4, so index 1 is the hesitation. The function
  // adds to the caller's set, which is why the next call gets an empty one.
  mark_droppable_spans(ctx.alignment.context, 0, 3, dropped);
  EXPECT_TRUE(dropped.contains(1));
  std::unordered_set<std::uint64_t> none;
  mark_droppable_spans(ctx.alignment.context, 2, 2, none);
  EXPECT_TRUE(none.empty());
}

TEST(GapAndWordHelpers, Cases) {
  EXPECT_TRUE(is_lowercase_word("ære"));
  EXPECT_FALSE(is_lowercase_word("iPhone"));
  EXPECT_FALSE(is_lowercase_word("12"));
  EXPECT_TRUE(is_title_case("Oslo"));
  // A single capital counts as title case, while a word written all in capitals, such as NAV, does
  // not.
  EXPECT_TRUE(is_title_case("Å"));
  EXPECT_FALSE(is_title_case("NAV"));
  EXPECT_FALSE(is_title_case("oslo"));
  EXPECT_EQ(capitalise_word("øya"), "Øya");
  // The capital of ß is two letters, so a capitalised word can have more characters than the word
  // it came from.
  EXPECT_EQ(capitalise_word("ßen"), "SSen");
  EXPECT_EQ(decapitalise_word("Ærlig"), "ærlig");
  EXPECT_EQ(decapitalise_word(""), "");
}

}  // namespace
}  // namespace kvisl::helhet
