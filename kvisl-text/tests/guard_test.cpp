// The change guard: which kinds of damage a rewrite did, in their fixed order.
#include "guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvisl_text {
namespace {

using Flags = std::optional<std::vector<std::string_view>>;

// An empty optional means that no damage was found, so a clean rewrite is compared with nullopt
// and not with an empty list.
Flags flags(std::string before, std::string_view after, std::vector<DictEntry> terms = {},
            std::vector<std::pair<std::size_t, std::size_t>> spans = {}) {
  return change_guard_flags(GuardedText{std::move(before), std::move(spans)}, after, terms);
}

std::vector<std::string_view> list(std::initializer_list<std::string_view> codes) { return codes; }

TEST(ChangeGuard, ReportsEachKindOfDamage) {
  // Numbers are compared by their digits and not by their place, so "3 og 5" may become "5 og 3".
  // A plain or no-break space between thousands is ignored, but losing the decimal comma in "12,5"
  // makes another number.
  EXPECT_EQ(flags("Vi sees kl. 10.", "Vi sees klokka ti."), list({"numbers-changed"}));
  EXPECT_EQ(flags("Det koster 1 000 kroner", "Det koster 1000 kroner."), std::nullopt);
  EXPECT_EQ(flags("Det koster 1\u00a0000 kroner", "Det koster 1000 kroner."), std::nullopt);
  EXPECT_EQ(flags("3 og 5", "5 og 3"), std::nullopt);
  EXPECT_EQ(flags("12,5 prosent", "125 prosent"), list({"numbers-changed"}));
  EXPECT_EQ(flags("Jeg kommer ikke.", "Jeg kommer."), list({"negation-lost"}));
  // Negations are counted, not just looked for: two before and one after is a loss even though one
  // is left. They must be whole words, so "ikkebare" holds none.
  EXPECT_EQ(flags("IKKE nå, Ikke da", "Ikke nå, da"), list({"negation-lost"}));
  EXPECT_EQ(flags("ikkebare", "bare"), std::nullopt);
  // Every word that denies a clause counts, not only the common five.
  EXPECT_EQ(flags("Det er intet problem.", "Det er et problem."), list({"negation-lost"}));
  EXPECT_EQ(flags("Hun vil verken spise eller sove.", "Hun vil spise og sove."), list({"negation-lost"}));
  EXPECT_EQ(flags("Kommer du?", "Kommer du."), list({"question-lost"}));
  EXPECT_EQ(flags("Kommer du.", "Kommer du?"), std::nullopt);
  // An em dash in the result is reported even when the input had it too. Straight quotes and an
  // ellipsis are reported only when the rewrite added them, and "…" and "..." count as the same.
  EXPECT_EQ(flags("Ja — nei", "Ja — nei"), list({"em-dash"}));
  EXPECT_EQ(flags("Han sa hei", "Han sa \"hei\""), list({"straight-quote"}));
  EXPECT_EQ(flags("Han sa \"hei\"", "Han sa \"hei\"."), std::nullopt);
  EXPECT_EQ(flags("Vent", "Vent..."), list({"ellipsis-added"}));
  EXPECT_EQ(flags("Vent…", "Vent..."), std::nullopt);
  EXPECT_EQ(flags("Same text.", "Same text."), std::nullopt);
  EXPECT_EQ(flags("Kommer du kl. 10?", "Kommer du kl. 11."), list({"numbers-changed", "question-lost"}));
}

TEST(ChangeGuard, NamesOfEnabledWordsAndProtectedSpansMustSurvive) {
  // Just one of the three can be lost: the first is switched off and the second is a snippet. The
  // comparison is case-sensitive, so "kvisla" does not stand in for "Kvisla".
  const std::vector<DictEntry> terms = {
      {.written = "Tripletex", .enabled = false},
      {.kind = DictKind::Tekstbit, .written = "Mvh Ola", .enabled = true},
      {.written = "Kvisla", .enabled = true},
  };
  EXPECT_EQ(flags("Bruk Kvisla og Tripletex. Mvh Ola", "Bruk kvisla og tripletex. Hilsen", terms), list({"name-lost"}));
  EXPECT_EQ(flags("Bruk Tripletex. Mvh Ola", "Bruk tripletex.", terms), std::nullopt);
  EXPECT_EQ(flags("Ingen navn her", "Ingen navn", {{.written = "Kvisla", .enabled = true}}), std::nullopt);

  // Spans are byte offsets with the end left out, and Å, æ, ø and å take two bytes each. "Åse" is
  // therefore 5 to 9 and "Værøy" 14 to 21. Offset 6 falls inside "Å" and 16 inside "æ", which is
  // why two of the spans at the end are passed over.
  const std::string before = "Møt Åse på Værøy";
  EXPECT_EQ(flags(before, "Møt Åse på Værøy i dag", {}, {{5, 9}, {14, 21}}), std::nullopt);
  EXPECT_EQ(flags(before, "Møt Åsa på Værøy", {}, {{5, 9}}), list({"protected-word-lost"}));
  // Spans that are reversed, past the end or not on character boundaries are passed over.
  EXPECT_EQ(flags(before, "Møt Åsa", {}, {{9, 5}, {5, 99}, {6, 9}, {5, 16}}), std::nullopt);
}

}  // namespace
}  // namespace kvisl_text
