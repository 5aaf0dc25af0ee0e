// Minutes as lines of text: the example layout in Markdown and plain form, the upgrade of the
// older layouts, the labels of both languages and the dates.
#include <gtest/gtest.h>

#include "4_product/mote/minutes_text.hpp"
#include "2_tools/referat/finish.hpp"

namespace kvisl::mote {
namespace {

using referat::Linje;
using referat::Punkt;
using referat::Referat;
using Lines = std::vector<std::string>;

// Only these four fields are set; a test that needs another, such as the sub-bullets in under,
// assigns it afterwards.
Linje line(std::string tekst, bool beslutning = false, std::string kilde = "", std::string tidligere = "") {
  Linje l;
  l.tekst = std::move(tekst);
  l.beslutning = beslutning;
  l.kilde_segment = std::move(kilde);
  l.tidligere = std::move(tidligere);
  return l;
}

// Already in layout 2, so it renders without an upgrade. Each call builds a new record, which lets
// a test change its own copy freely.
Referat example() {
  Referat r;
  r.oppsett = 2;
  r.kort = "Vi ble enige om budsjettet.";
  r.besluttet = {line("Budsjettet er 50 000 kroner", true, "", "45 000 kroner")};
  r.neste_steg = {referat::Steg{"Tor", "Send tilbud", "fredag", "", "", ""}};
  r.seksjoner = {referat::Seksjon{"Hovedpunkter", {line("Leverandør A er billigst")}}};
  return r;
}

TEST(MinutesText, TheExampleInBothModes) {
  const Lines markdown = {"## Kort fortalt",
                          "Vi ble enige om budsjettet.",
                          "",
                          "## Beslutninger",
                          "- ✓ Budsjettet er 50 000 kroner",
                          "  - Før: 45 000 kroner",
                          "",
                          "## Oppgaver",
                          "- [ ] Tor: Send tilbud (fredag)",
                          "",
                          "## Hovedpunkter",
                          "- Leverandør A er billigst",
                          ""};
  EXPECT_EQ(minutes_markdown(example(), MinutesMode::markdown, norwegian_labels()), markdown);
  Lines plain = markdown;
  // The plain form is derived from the Markdown one, so the two can differ only in what is changed
  // here: headings lose their three leading characters, and the task line, index 8, loses its
  // checkbox. The ✓ of a decision stays in both.
  for (std::string& l : plain)
    if (l.starts_with("## ")) l.erase(0, 3);
  plain[8] = "- Tor: Send tilbud (fredag)";
  EXPECT_EQ(minutes_markdown(example(), MinutesMode::plain, norwegian_labels()), plain);

  // The earlier value keeps no word for "earlier"; sub-bullets follow it.
  Referat r = example();
  // The lower-case Norwegian prefix is cut off and the label of the chosen language put in its
  // place, giving "Before: 45 000" rather than "Before: før: 45 000".
  r.besluttet[0].tidligere = "før: 45 000";
  r.besluttet[0].under = {"av styret"};
  // With neither a person nor a deadline, the line has no leading "name: " and no empty
  // parentheses.
  r.neste_steg = {referat::Steg{"", "Ring kunden", "", "", "", ""}};
  r.kort.clear();
  // Only the exact title "Annet" is translated, to "Other"; "annet" is printed as it stands. A
  // section without points gets no heading.
  r.seksjoner = {referat::Seksjon{"Annet", {line("Kaffe")}}, referat::Seksjon{"annet", {line("Te")}},
                 referat::Seksjon{"Tomt", {}}};
  r.apne = {line("Hvem betaler?")};
  EXPECT_EQ(minutes_markdown(r, MinutesMode::plain, english_labels()),
            (Lines{"Decisions", "- ✓ Budsjettet er 50 000 kroner", "  - Before: 45 000", "  - av styret", "",
                   "Tasks", "- Ring kunden", "", "Open questions", "- Hvem betaler?", "", "Other", "- Kaffe", "",
                   "annet", "- Te", ""}));

  Referat empty;
  // With nothing to show, the result has no lines at all, not even headings or blanks.
  empty.oppsett = 2;
  EXPECT_TRUE(minutes_markdown(empty, MinutesMode::markdown, norwegian_labels()).empty());
}

TEST(MinutesText, OlderLayoutsAreBroughtUpToDate) {
  // Version 0 with only the lists: the layout finish_minutes makes of them.
  Referat lists;
  lists.sammendrag = "Vi møttes. Vi bestemte oss.";
  Punkt decision;
  decision.type = referat::Typ::beslutning;
  decision.tekst = "Budsjettet vedtas";
  lists.beslutninger = {decision};
  Punkt point;
  point.tekst = "Leverandør A er billigst";
  lists.poeng = {point};
  Referat expected = lists;
  // The expected record comes from finish_minutes itself, so this test holds fyll_oppsett to the
  // same result instead of to a copied layout.
  referat::finish_minutes(expected, {}, {});
  Referat upgraded = lists;
  fyll_oppsett(upgraded);
  EXPECT_EQ(upgraded, expected);
  EXPECT_EQ(upgraded.oppsett, 2u);
  EXPECT_EQ(lists.oppsett, 0u);
  EXPECT_EQ(minutes_markdown(lists, MinutesMode::markdown, norwegian_labels()),
            minutes_markdown(expected, MinutesMode::markdown, norwegian_labels()))
      << "the text works on an upgraded copy";

  // Version 1: decisions leave their sections, sorted by segment; an emptied section goes.
  Referat first;
  first.oppsett = 1;
  first.sammendrag = "En. To. Tre. Fire.";
  first.tldr = "Kort.";
  // This entry is missing from the result below: the upgrade rebuilds the list from the sections
  // and does not append to it.
  first.besluttet = {line("gammel")};
  first.seksjoner = {referat::Seksjon{"Pris", {line("B", true, "S0009"), line("prat"), line("A", true, "S0002")}},
                     referat::Seksjon{"Vedtak", {line("C", true, ""), line("D", true, "S0002")}},
                     referat::Seksjon{"Tom", {}}};
  fyll_oppsett(first);
  // The short text is the first three of the four sentences in sammendrag; tldr is not used for
  // it.
  EXPECT_EQ(first.kort, "En. To. Tre.");
  EXPECT_EQ(first.oppsett, 2u);
  // "Vedtak" held only decisions and "Tom" was empty from the start, so just "Pris" remains.
  ASSERT_EQ(first.seksjoner.size(), 1u);
  EXPECT_EQ(first.seksjoner[0].tittel, "Pris");
  EXPECT_EQ(first.seksjoner[0].punkter, std::vector<Linje>{line("prat")});
  std::vector<std::string> decided;
  for (const Linje& l : first.besluttet) decided.push_back(l.tekst);
  // C has no segment and sorts first. A and D share S0002 and keep the order of their sections,
  // and B with S0009 comes last.
  EXPECT_EQ(decided, (std::vector<std::string>{"C", "A", "D", "B"}));
  EXPECT_EQ(first.tldr, "Kort.");

  // Version 2 is left alone, also with a one-line summary.
  Referat current = example();
  current.tldr = "Noe.";
  // In version 1 this flag would move the point out of its section; here it must stay.
  current.seksjoner[0].punkter[0].beslutning = true;
  const Referat before = current;
  fyll_oppsett(current);
  EXPECT_EQ(current, before);
}

TEST(MinutesText, LabelsAndDates) {
  // The code is matched at its start and without regard to case: "nO-x" counts, while "xnb" and
  // the too short "n" do not.
  for (const char* nb : {"nb", "NB", "nn-NO", "no", "nO-x"}) EXPECT_TRUE(labels_for_language(nb).norsk) << nb;
  for (const char* en : {"n", "en", "sv", "", "xnb"}) EXPECT_FALSE(labels_for_language(en).norsk) << en;
  EXPECT_EQ(norwegian_labels().footer_plain, "KI-utkast laget av Kvisla · kvisla.brattelidan.no");
  EXPECT_EQ(english_labels().footer_markdown,
            "AI draft made by Kvisla · [kvisla.brattelidan.no](https://kvisla.brattelidan.no?kilde=referat)");
  base::CivilTime day;
  // Months count from 1. January and December test both ends of the month names, and days are
  // printed without a leading zero.
  day.year = 2025, day.month = 1, day.day = 1;
  EXPECT_EQ(norwegian_date(day), "1. januar 2025");
  EXPECT_EQ(meeting_date(day, false), "1 January 2025");
  day.month = 3, day.day = 5;
  EXPECT_EQ(meeting_date(day, true), "5. mars 2025");
  day.month = 12, day.day = 31;
  EXPECT_EQ(meeting_date(day, false), "31 December 2025");
}

}  // namespace
}  // namespace kvisl::mote
