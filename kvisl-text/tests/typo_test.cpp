// Capitals for proper names and commas between places.
#include "typo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "abbreviations.hpp"

namespace kvisl_text {
namespace {

TEST(CapitalizeProperNames, CapitalisesFreeStandingNamesAndSeparatesPlaces) {
  const std::vector<std::string> no_capitals;
  const WordSet none;
  // A name is left alone when a slash, underscore, dot, at sign, digit or hyphen ties it to other
  // text, as in "oslo-turen", but a closing stop does not tie it: "i oslo." gets its capital. The
  // comma goes only between two places parted by a single blank, so "Oslo  Bergen" and the place
  // and person in "Oslo Espen" stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"jeg bor i skien og jobber i porsgrunn", "jeg bor i Skien og jobber i Porsgrunn"},
      {"møte med espen i morgen", "møte med Espen i morgen"},
      {"per", "per"},
      {"oslo/bergen", "oslo/bergen"},
      {"user_oslo", "user_oslo"},
      {"x.oslo", "x.oslo"},
      {"oslo@firma", "oslo@firma"},
      {"2oslo", "2oslo"},
      {"oslo-turen", "oslo-turen"},
      {"oSLO", "oSLO"},
      {"i oslo.", "i Oslo."},
      {"Oslo Bergen", "Oslo, Bergen"},
      {"Oslo  Bergen", "Oslo  Bergen"},
      {"Oslo Espen", "Oslo Espen"},
      {"Oslo, Bergen", "Oslo, Bergen"},
      {"Oslo Bergen Trondheim", "Oslo, Bergen, Trondheim"},
      {"oslo bergen trondheim skien drammen", "Oslo, Bergen, Trondheim, Skien, Drammen"},
      {"Hei", "Hei"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(capitalize_proper_names(in, no_capitals, none), out) << in;

  // A word in the known set keeps its lower case although it is also a name.
  const WordSet known = {"espen"};
  EXPECT_EQ(capitalize_proper_names("møte med espen", no_capitals, known), "møte med espen");
  // The caller's capitals win over the known set: "espen" is in both and is written "Espen". They
  // also add names of their own, such as "kvislaby".
  const std::vector<std::string> capitals = {"espen", "kvislaby"};
  EXPECT_EQ(capitalize_proper_names("møte med espen", capitals, known), "møte med Espen");
  EXPECT_EQ(capitalize_proper_names("til kvislaby", capitals, none), "til Kvislaby");
}

}  // namespace
}  // namespace kvisl_text

// The typo pass and the closing-stop tests.
namespace kvisl_text {
namespace {

TEST(TypoPass, SpacingMarksAndCapitals) {
  // Of several marks in a row one is kept: "?." ends as "?", ",." as "." and ",,," as ",". A
  // number with a stop inside a line is an ordinal, so "1. mai" keeps its small letter, while at
  // the start of a line it is a list marker and "2. punkt" becomes "2. Punkt". After "ca." the
  // capital of "Fem" is lowered but that of "Oslo" stays. Four line breaks shrink to two.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hei  ,  du ..", "Hei, du."},
      {"Hva?.", "Hva?"},
      {"Ja,.", "Ja."},
      {"Vent...", "Vent."},
      {"Ja,,, takk", "Ja, takk"},
      {"Hei\t\tdu !", "Hei du!"},
      {" ,, hei", "Hei"},
      {"Møtet er 1. mai", "Møtet er 1. mai"},
      {"Det var kl. ti.", "Det var kl. ti."},
      {"Det koster ca. tre kroner", "Det koster ca. tre kroner"},
      {"Det er ferdig. neste uke", "Det er ferdig. Neste uke"},
      {"Hva? ja! nei", "Hva? Ja! Nei"},
      {"Punkter:\n- punkt en", "Punkter:\n- punkt en"},
      {"Liste\n2. punkt to", "Liste\n2. Punkt to"},
      {"Første\nandre", "Første\nAndre"},
      {"Se side 3. eksempel.no", "Se side 3. eksempel.no"},
      {"bl.a. Oslo", "Bl.a. Oslo"},
      {"Vi har bl.a. Det", "Vi har bl.a. det"},
      {"Ta f.eks. Det", "Ta f.eks. det"},
      {"Ca. Fem", "Ca. fem"},
      {"Det koster ca. Oslo", "Det koster ca. Oslo"},
      {"Ta evt. Det", "Ta evt. Det"},
      {"Ett\n\n\n\nTo", "Ett\n\nTo"},
      {"Ett  \n  To ", "Ett\nTo"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_typo_pass(in), out) << in;
}

TEST(TypoPass, OnlyAFormThatCannotEndASentenceLowersTheWordAfterIt) {
  // The pass takes a capital away after "pga." but not after "osv.", and it gives none after
  // either: "osv. vi" stays, whereas "ferdig. neste" in the test above becomes "ferdig. Neste".
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A unit after its number and a list's close may end the sentence: the capital is the speaker's.
      {"Husk melk, egg, brød osv. Vi trenger det.", "Husk melk, egg, brød osv. Vi trenger det."},
      {"Jeg har bestilt 10 stk. Det holder.", "Jeg har bestilt 10 stk. Det holder."},
      {"Det koster 300 kr. Det er billig.", "Det koster 300 kr. Det er billig."},
      {"Vi flytter bord m.m. Det ordner Per.", "Vi flytter bord m.m. Det ordner Per."},
      {"Ta med te o.l. De kommer snart.", "Ta med te o.l. De kommer snart."},
      {"Prisen er inkl. mva. Den betales nå.", "Prisen er inkl. mva. Den betales nå."},
      {"Vi fikk 40 stk. I morgen kommer resten.", "Vi fikk 40 stk. I morgen kommer resten."},
      {"Kjøp tape e.l. Det holder.", "Kjøp tape e.l. Det holder."},
      // A form that stands before a word or a number goes on with the sentence.
      {"Ta med noe pga. Det er kaldt.", "Ta med noe pga. det er kaldt."},
      {"Vi går iflg. Den planen.", "Vi går iflg. den planen."},
      {"Skriv vedr. Det møtet.", "Skriv vedr. det møtet."},
      {"30 kr pr. Hver time", "30 kr pr. hver time"},
      // The word after a form of either kind keeps a lower case it was given.
      {"Husk brød osv. vi trenger det.", "Husk brød osv. vi trenger det."},
      {"Det koster 30 kr pr. kg.", "Det koster 30 kr pr. kg."},
      // A word off the list changes no letter after it.
      {"Vi tok bussen. Det gikk fint.", "Vi tok bussen. Det gikk fint."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_typo_pass(in), out) << in;
}

TEST(AbbreviationStop, OneRuleOfWhereASentenceEnds) {
  using S = AbbreviationStop;
  // The second field is the raw text after the word, with its blank or line break. For a form that
  // may end a sentence this text decides: "osv." ends before " Vi" and goes on before " vi", and
  // "kr." goes on before a number. An opening quotation mark is looked through, as in " «Det".
  // With nothing after it "m.m." ends the sentence, but "ca." still goes on. Without its dot "stk"
  // is no abbreviation here.
  const struct {
    const char* word;
    const char* after;
    S stop;
  } cases[] = {
      {"osv.", " Vi trenger", S::Ends}, {"stk.", " Det", S::Ends},     {"Kr.", "\nNeste", S::Ends},
      {"m.m.", "", S::Ends},            {"e.l.", " «Det", S::Ends},    {"mva.", " Den", S::Ends},
      {"osv.", " vi", S::GoesOn},       {"kr.", " 300", S::GoesOn},    {"kl.", " Ni", S::GoesOn},
      {"pkt.", " 7", S::GoesOn},        {"f.eks.", " Det", S::GoesOn}, {"vedr.", " Parkeringen", S::GoesOn},
      {"pr.", " Kg", S::GoesOn},        {"ca.", "", S::GoesOn},        {"iflg.", " Per", S::GoesOn},
      {"km.", " Vi", S::NoAbbreviation}, {"bussen.", " Det", S::NoAbbreviation}, {"stk", " Det", S::NoAbbreviation},
  };
  for (const auto& c : cases) EXPECT_EQ(abbreviation_stop(c.word, c.after), c.stop) << c.word << c.after;
  // The question is about the word, so it may be passed with or without the dot and with a
  // capital.
  EXPECT_TRUE(written_without_dot("Kr."));
  EXPECT_TRUE(written_without_dot("pr"));
  EXPECT_FALSE(written_without_dot("osv."));
}

TEST(TypoPass, ListItemsAndClosingStops) {
  // The blank after the marker is required, the text after it is not: "- " counts and "-" does
  // not. A number may have several digits but nothing else before its stop, which rules out "3a."
  // and a bare ". x".
  EXPECT_TRUE(is_list_item_text("- a"));
  EXPECT_FALSE(is_list_item_text("-"));
  EXPECT_TRUE(is_list_item_text("- "));
  EXPECT_TRUE(is_list_item_text("3. ting"));
  EXPECT_TRUE(is_list_item_text("12. punkt"));
  EXPECT_FALSE(is_list_item_text("3a. ting"));
  EXPECT_FALSE(is_list_item_text(". x"));
  EXPECT_FALSE(is_list_item_text(""));

  // One short phrase such as "ok takk" gets no stop; an earlier sentence or a greeting line above
  // makes the text long enough. A last word like "i" or "OG" shows a sentence broken off and
  // blocks the stop, even below a greeting. The line above must be a short greeting: "Hei du der"
  // counts, "Hei på deg du der" does not. A text that already ends in a mark needs nothing, but a
  // final digit does.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ok takk", false},
      {"Ja. Det går fint", true},
      {"Vi sees i", false},
      {"Ja. Vi sees OG", false},
      {"Hei Ola\nKommer du", true},
      {"Hei Ola\n", false},
      {"Hei Ola og Kari\nKommer dere", true},
      {"Hei du der\nKommer du", true},
      {"Hei du, der\nKommer du", true},
      {"Hei du. Der\nKommer du", true},
      {"Hei du der\nkommer du og", false},
      {"Hei alle sammen\nKommer dere", true},
      {"Hei på deg du der\nKommer du", false},
      {"Hei, det er meg som skriver\nKommer du", false},
      {"Det kostet 5 kr.", false},
      {"Takk!", false},
      {"Ja. Det var 2", true},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(needs_closing_full_stop(text), want) << text;
}

}  // namespace
}  // namespace kvisl_text
