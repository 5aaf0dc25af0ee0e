#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/referat/summary_checks.hpp"

namespace {

using namespace kvisl::referat;
using Texts = std::vector<std::string>;

TEST(SummaryChecks, Numbers) {
  const struct {
    const char* summary;
    const char* evidence;
    const char* kept;
  } cases[] = {
      {"Budsjettet er på 4,5 millioner.", "rammen er 3 millioner", ""},
      {"Budsjettet er på 4,5 millioner.", "rammen er 4,5 millioner", "Budsjettet er på 4,5 millioner."},
      {"Saken ble utsatt. Vi tar den opp igjen.", "", "Saken ble utsatt."},
      {"En. To. Tre. Fire. Fem. Seks.", "", "En. To. Tre. Fire. Fem."},
      {"En. Vi to. Tre. Fire. Fem. Seks. Sju.", "", "En. Tre. Fire. Fem. Seks."},
      {"Prisen er 12 kroner og 7 øre.", "12 og 17", "Prisen er 12 kroner og 7 øre."},  // «7» stands in «17»
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check_summary_numbers(c.summary, c.evidence), c.kept) << c.summary;
}

TEST(SummaryChecks, Claims) {
  const Texts decisions{"Styret vedtok budsjettet for skolen", "Rådmannen fikk fullmakt til innkjøp"};
  const Texts tasks{"Kari: sender tilbudet til kommunen"};
  const struct {
    const char* summary;
    const char* kept;
    std::size_t removed;
  } cases[] = {
      {"Møtet tok tre beslutninger.", "", 1},
      {"Møtet tok to beslutninger.", "Møtet tok to beslutninger.", 0},
      {"Vi fikk fire oppgaver.", "", 1},
      // The count of a covered task claim decides.
      {"Det ble én oppgave til Kari om tilbudet til kommunen.", "Det ble én oppgave til Kari om tilbudet til kommunen.", 0},
      {"Kari fikk 1 oppgave om tilbudet.", "Kari fikk 1 oppgave om tilbudet.", 0},
      // Digits beyond 64 bits are no number (2^64 + 1 would wrap to the one task).
      {"Kari fikk 18446744073709551617 oppgaver om tilbudet.", "", 1},
      {"Kari fikk 18446744073709551615 oppgaver om tilbudet.", "", 1},
      // A claim whose words the tasks do not bear out.
      {"Det ble én oppgave.", "", 1},
      // A decision word on an open matter is no claim.
      {"Hvem som får kontrakten er ikke avklart, selv om noe er besluttet om fotballbanen.",
       "Hvem som får kontrakten er ikke avklart, selv om noe er besluttet om fotballbanen.", 0},
      // Only the clause after «at» is checked, against the decisions.
      {"Styret besluttet at budsjettet for skolen vedtas.", "Styret besluttet at budsjettet for skolen vedtas.", 0},
      {"Kommunestyret besluttet at fotballbanen skal males grønn.", "", 1},
      // Without «at» the whole sentence is the clause.
      {"Fotballbanen ble vedtatt.", "", 1},
      {"Budsjettet for skolen ble vedtatt av styret.", "Budsjettet for skolen ble vedtatt av styret.", 0},
      // A task claim is checked against the tasks.
      {"Kari skal sende tilbudet til kommunen.", "Kari skal sende tilbudet til kommunen.", 0},
      {"Per skal ringe rektor om bussen.", "", 1},
      // A clause after «at» with fewer than two stems is not checked.
      {"Det ble avtalt at det ordnes.", "Det ble avtalt at det ordnes.", 0},
      {"Saken ble drøftet. Møtet tok tre beslutninger. Alt var fint.", "Saken ble drøftet. Alt var fint.", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const CheckedClaims r = check_summary_claims(c.summary, decisions, tasks);
    EXPECT_EQ(r.summary, c.kept) << c.summary;
    EXPECT_EQ(r.removed, c.removed) << c.summary;
  }
}

}  // namespace
