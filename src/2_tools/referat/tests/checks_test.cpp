#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/referat/checks.hpp"

namespace {

using namespace kvisl::referat;
using Texts = std::vector<std::string>;

std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? " ord" : "ord";
  return out;
}

TEST(TextChecks, TidyHeading) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  budsjett og økonomi.:  ", "Budsjett og økonomi"},
      {"Tema: .", "Tema:"},  // the space stops the stripping; the second trim takes it
      {"...", ""},
      {"ønsker", "Ønsker"},
      {"ßtraße", "SStraße"},
      {"\u00a0åpne saker:\u3000", "Åpne saker"},
      {"", ""},
      {"\u200b", ""},
      {" – :", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_heading(c.in), c.out) << c.in;
}

TEST(TextChecks, LooksLikeProse) {
  const struct {
    std::string text;
    bool prose;
  } cases[] = {
      {"Vi vedtok. Saken ble utsatt. Alle var enige.", true},
      {"Vi vedtok. Saken ble utsatt.", false},
      {"Vi vedtok.Saken ble utsatt.Alle var enige.", false},  // no white space after the marks
      {"Ja!? Nei... ", false},
      {"Ja!? Nei... Kanskje?", true},
      {words(46), true},
      {words(45), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_prose(c.text), c.prose) << c.text;
}

TEST(TextChecks, ThemeName) {
  EXPECT_EQ(theme_name("økonomi:"), "Økonomi");
  EXPECT_EQ(theme_name("Minnesord"), "Minnesord");  // «Min» is only a whole word
  EXPECT_EQ(theme_name("Seks ord er fortsatt et tema"), "Seks ord er fortsatt et tema");
  // Six words of 16 characters and the run of x; «Å» and «ø» are two bytes each.
  const auto theme = [](std::size_t xs) { return "Årsmøte " + std::string(xs, 'x') + " b c d e"; };
  EXPECT_EQ(theme_name(theme(45)), std::nullopt);  // 61 characters
  EXPECT_EQ(theme_name(theme(44)), theme(44));     // 60 characters, 62 bytes
  for (const char* refused : {"", " :. ", "\u200b", "Budsjettet for neste år og videre fremover", "Vi må spare", "VÅR plan",
                              "Én. To. Tre."})
    EXPECT_EQ(theme_name(refused), std::nullopt) << refused;
}

TEST(TextChecks, CoveredByTexts) {
  // Told in stem sets; each word below is its own stem.
  const struct {
    const char* text;
    Texts others;
    bool covered;
  } cases[] = {
      // 2 of 3 shared with one text of 5.
      {"alfa beta gamma", {"alfa beta delta omega sigma"}, true},
      // 2 of 5 shared with one text of 6: below 0.5 ...
      {"alfa beta gamma delta kappa", {"alfa beta omega sigma tau rho"}, false},
      // ... but with a second text sharing 2 other stems, 4 of 5 are in the union.
      {"alfa beta gamma delta kappa", {"alfa beta omega sigma tau rho", "gamma delta omega sigma tau rho"}, true},
      // Two texts, but only one shares two stems.
      {"alfa beta gamma delta kappa", {"alfa beta omega sigma tau rho", "gamma omega sigma tau rho"}, false},
      // 1 shared with a text of 1 stem.
      {"alfa beta gamma", {"alfa"}, false},
      {"og det er", {"alfa"}, true},
      {"og det er", {}, false},
      {"alfa beta", {}, false},
      // Texts without stems are passed over.
      {"alfa beta gamma", {"og det", "alfa beta"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(covered_by_texts(c.text, c.others), c.covered) << c.text;
}

TEST(TextChecks, NumbersMissingFrom) {
  const struct {
    const char* text;
    const char* reference;
    Texts flags;
  } cases[] = {
      {"Kostnaden er 3,5 millioner og 12 stillinger", "det koster 3,5 millioner", {"sjekk tallet: 12"}},
      {"12 og 12 igjen", "ingen tall", {"sjekk tallet: 12"}},
      {"1,5 liter", "1.5 liter", {"sjekk tallet: 1,5"}},
      {"7 og 12", "", {"sjekk tallet: 12", "sjekk tallet: 7"}},
      {"Ingen tall her", "", {}},
      {"versjon 2.0.1", "2.0", {"sjekk tallet: 1"}},
      // Whole numbers, not pieces of them: group spaces belong to the number, a date to its month.
      {"Kvart over 9", "klokka 19", {"sjekk tallet: 9"}},
      {"Budsjettet er 2 000 000 kroner", "vi har 1 200 000 kroner", {"sjekk tallet: 2 000 000"}},
      {"Budsjettet er 1 200 000 kroner", "vi har 1\u00a0200\u00a0000 kroner", {}},
      {"Budsjettet er 200 000 kroner", "vi har 1 200 000 kroner", {"sjekk tallet: 200 000"}},
      {"Fristen er 1. november", "fristen er 1. september, sak 1", {"sjekk tallet: 1. november"}},
      {"Fristen er 1. november", "til 1 november", {}},
      {"Møtet 12.03.2025 vedtok 3 saker", "den 12.03.2025 var det 3 saker", {}},
      {"Møtet 12.03.2025", "den 12.03 i 2025", {"sjekk tallet: 12.03.2025"}},
      {"Vi var 12 345 deltakere", "12 345", {}},
      // By value: group spaces or none, a month by name or in digits, a year in two digits or four.
      {"Budsjettet er 1200000 kroner", "vi har 1 200 000 kroner", {}},
      {"Budsjettet er 1 200 000 kroner", "vi har 1200000 kroner", {}},
      {"Budsjettet er 1 200 000,50 kroner", "vi har 1200000,50 kroner", {}},
      {"Budsjettet er 1200000 kroner", "vi har 1 200 001 kroner", {"sjekk tallet: 1200000"}},
      {"Fristen er 15. desember 2025", "fristen er 15.12.2025", {}},
      {"Fristen er 15.12.2025", "fristen er 15. desember 2025", {}},
      {"Fristen er 05.03.25", "innen 5. mars 2025", {}},
      {"Fristen er 15. desember", "fristen er 15.12.2025", {}},  // the year only adds to it
      {"Fristen er 15. desember 2025", "fristen er 15. desember", {"sjekk tallet: 15. desember 2025"}},
      {"Fristen er 15. desember 2025", "fristen er 15.12.2024", {"sjekk tallet: 15. desember 2025"}},
      {"Fristen er 16.12.2025", "fristen er 15. desember 2025", {"sjekk tallet: 16.12.2025"}},
      // Weekdays as dates: a changed day is flagged, another form of the same day is not.
      {"Kari sender rapporten innen mandag", "jeg sender den innen fredag", {"sjekk tallet: mandag"}},
      {"Kari sender rapporten innen Fredag", "jeg sender den innen fredagen", {}},
      {"Møtet flyttes til lørdag 3. mai", "vi flytter til søndag 3. mai", {"sjekk tallet: lørdag"}},
      {"Mandagsmøtet utgår", "", {}},  // a word of its own, no weekday
      // A day and month in digits is the date in words; a month alone is a number of its own.
      {"Fristen er 15.12", "fristen er 15. desember", {}},
      {"Fristen er 15. desember", "fristen er 15.12", {}},
      {"Fristen er 16.12", "fristen er 15. desember", {"sjekk tallet: 16.12"}},
      {"Ferien starter i juli", "ferien starter i august", {"sjekk tallet: juli"}},
      {"Ferien starter i Juli", "ferien starter i juli", {}},
      {"Fristen er i desember", "fristen er 15. desember", {}},
      {"Fristen er 15. desember", "fristen er i desember", {"sjekk tallet: 15. desember"}},
      {"Vi møtes på måndag", "vi møtes på fredag", {"sjekk tallet: måndag"}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers_missing_from(c.text, c.reference), c.flags) << c.text;
}

TEST(TextChecks, BlankIsWithoutLetterOrDigit) {
  for (const char* blank : {"", "   ", "\u200b", ".", " . ", "–", "\u00a0\u3000", "«»", "...!?"})
    EXPECT_TRUE(is_blank_text(blank)) << blank;
  for (const char* filled : {"a", " 7 ", "Ø.", "\u200bx", "½"}) EXPECT_FALSE(is_blank_text(filled)) << filled;
}

TEST(TextChecks, NegationsUnlikeTheQuote) {
  const struct {
    const char* text;
    const char* quote;
    Texts flags;
  } cases[] = {
      // A denial dropped or added.
      {"Kommunen får statlig tilskudd i år", "Kommunen får ikke statlig tilskudd i år", {"sjekk nektingen: ikke"}},
      {"Kommunen får ikke statlig tilskudd i år", "kommunen får statlig tilskudd i år", {"sjekk nektingen: ikke"}},
      {"Skolen åpner aldri før klokka åtte", "skolen åpner før klokka åtte", {"sjekk nektingen: aldri"}},
      {"Prosjektet har budsjett", "prosjektet har ingen budsjett", {"sjekk nektingen: ingen"}},
      {"Vi fant nøkkelen i huset", "vi fant nøkkelen ingensteds i huset", {"sjekk nektingen: ingensteds"}},
      // The same denial in other words, or both saying yes.
      {"Kommunen mottar ikke statlig tilskudd", "kommunen får ikke statlig tilskudd i år", {}},
      {"Prosjektet har ikke noe budsjett", "prosjektet har ingen budsjett", {}},
      {"Kommunen får statlig tilskudd i år", "kommunen får statlig tilskudd i år", {}},
      // A denied clause beside the one the point retells says nothing of it.
      {"Kommunen får statlig tilskudd i år", "det er ikke sikkert, men kommunen får statlig tilskudd i år", {}},
      {"Kommunen får statlig tilskudd i år", "vi vet ikke alt men kommunen får statlig tilskudd i år", {}},
      // Each clause against its own.
      {"Skolen får penger, men barnehagen får ingen midler", "skolen får penger og barnehagen får midler",
       {"sjekk nektingen: ingen"}},
      // «verken» denies the clause after its «eller» as well.
      {"Styret vedtok planen i dag", "Styret vedtok verken budsjettet eller planen i dag", {"sjekk nektingen: verken"}},
      {"Styret vedtok verken budsjettet eller planen", "styret vedtok verken budsjettet eller planen i dag", {}},
      {"Styret vedtok budsjettet eller planen", "styret vedtok budsjettet eller planen i dag", {}},
      // Nothing the quote retells: no judgement.
      {"Kommunen får statlig tilskudd", "", {}},
      {"Kommunen får statlig tilskudd", "helt andre ord her", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(negations_unlike(c.text, c.quote), c.flags) << c.text;
}

}  // namespace
