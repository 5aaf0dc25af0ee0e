#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/referat/owner.hpp"

namespace {

using namespace kvisl::referat;

const std::vector<Deltaker> kKari{{"Kari Nordmann", "Rådmann"}};
const std::vector<Deltaker> kKariAndPer{{"Kari Nordmann", ""}, {"Per Hansen", ""}};

TEST(OwnerEvidence, CommitmentOwner) {
  const struct {
    const char* quote;
    const char* line;  // "" for the quote itself
    const char* text;
    const char* transcript;
    const std::vector<Deltaker>* participants;
    OwnerEvidence owner;
  } cases[] = {
      // C1: a first-person promise names nobody; «vi» only with a cue.
      {"Jeg tar det.", "", "Ta saken", "", &kKari, ""},
      {"Vi tar det.", "", "Ta saken", "", &kKari, std::nullopt},
      {"Vi tar det.", "Hvem tar det? Vi tar det.", "Ta saken", "", &kKari, ""},
      {"Vi tar det i morgen.", "", "Ta saken", "", &kKari, ""},
      // C2: «jeg skal» with an action; «vi skal ha» is none.
      {"Jeg skal sende det.", "", "Sende saken", "", &kKari, ""},
      {"Vi skal ha det i morgen.", "", "Saken", "", &kKari, std::nullopt},
      // C3: lead words before an inverted pronoun.
      {"Da sender vi det i morgen.", "", "Sende saken", "", &kKari, std::nullopt},
      {"Da sender jeg det inn.", "", "Sende saken", "", &kKari, ""},
      {"Her sender jeg det inn.", "", "Sende saken", "", &kKari, std::nullopt},
      {"Da tar vi neste sak.", "", "Neste sak", "", &kKari, std::nullopt},  // agenda talk, skipped
      // A: a question answered yes, the name before it or inside it.
      {"Ja.", "Kari, kan du sende referatet? Ja.", "Sende referatet", "", &kKari, "Kari"},
      {"Ja.", "Kan du sende referatet, Kari? Ja.", "Sende referatet", "", &kKari, "Kari"},
      {"Ja.", "Bjørn, kan du sende referatet? Ja.", "Sende referatet", "", &kKari, ""},
      {"Ja.", "Styret, kan du sende referatet? Ja.", "Sende referatet", "Styret, kan du", &kKari, ""},
      {"Ja.", "Kan du kanskje sende referatet, Kari? Ja.", "Sende referatet", "", &kKari, std::nullopt},
      // A question about something else is skipped for the next one.
      {"Jada.", "Kari, kan du ta kaffen? Ja. Per, kan du sende referatet? Jada.", "Sende referatet", "",
       &kKariAndPer, "Per"},
      // B: a named commitment in the line.
      {"", "Kari, du sender referatet i morgen.", "Sende referatet", "", &kKari, "Kari"},
      {"", "Per sa at han sender referatet.", "Sende referatet", "", &kKariAndPer, "Per"},
      {"", "Per sa at han ringer rektor.", "Sende referatet", "", &kKariAndPer, std::nullopt},  // no shared stem
      // D and E: «så tar Kari», «Kari sender».
      {"Så tar Kari referatet.", "", "Referatet", "", &kKari, "Kari"},
      {"Kari sender tilbudet i morgen.", "", "Sende tilbudet", "", &kKari, "Kari"},
      {"Bjørn sender tilbudet i morgen.", "", "Sende tilbudet", "", &kKari, std::nullopt},
      {"Bjørn sender tilbudet i morgen.", "", "Sende tilbudet", "Takk for det, Bjørn.", &kKari, "Bjørn"},
      // A decision statement in the quote leaves D to G out.
      {"Styret vedtok at Kari sender tilbudet.", "", "Sende tilbudet", "", &kKari, std::nullopt},
      // F: «det tar …» only after a «hvem».
      {"Hvem tar det? Det tar Kari.", "", "Ta saken", "", &kKari, "Kari"},
      {"Det tar Kari.", "", "Ta saken", "", &kKari, std::nullopt},
      {"Hvem tar det? Det tar Bjørn.", "", "Ta saken", "", &kKari, ""},
      {"Hvem tar det? Det tar tid.", "", "Ta saken", "", &kKari, std::nullopt},
      {"Hvem tar det? Det tar kari.", "", "Ta saken", "", &kKari, ""},  // not capitalised
      // G: a passive future with a deadline.
      {"Referatet blir sendt i morgen.", "", "Referatet", "", &kKari, ""},
      {"Referatet blir sendt.", "", "Referatet", "", &kKari, std::nullopt},
      {"", "", "Referatet", "", &kKari, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string_view line = *c.line ? c.line : c.quote;
    EXPECT_EQ(commitment_owner(c.quote, line, c.text, c.transcript, *c.participants), c.owner)
        << c.quote << " | " << c.line;
  }
}

TEST(OwnerEvidence, IsPersonName) {
  EXPECT_FALSE(is_person_name("Styret", "Hei, Styret. Takk, Styret.", kKari));
  EXPECT_TRUE(is_person_name("Kari", "", kKari));
  EXPECT_TRUE(is_person_name("nordmann", "", kKari));
  EXPECT_FALSE(is_person_name("Rådmann", "", kKari));  // a role is not a name
  EXPECT_TRUE(is_person_name("Bjørn", "Det var bra, Bjørn.", kKari));
  EXPECT_TRUE(is_person_name("Bjørn", "Så Bjørn, hva tror du", kKari));
  EXPECT_TRUE(is_person_name("Bjørn", "Bjørn sa at det gikk", kKari));
  EXPECT_TRUE(is_person_name("Bjørn", "Vi ringer Bjørn i dag", kKari));
  // At sentence starts without a comma, and inside runs of capitalised words: no name.
  EXPECT_FALSE(is_person_name("Bodø", "Bodø er fin. Vi reiste til Nye Bodø Sentrum.", kKari));
  EXPECT_FALSE(is_person_name("Bodø", "Bodø er fin. Vi reiste til Bodø Sentrum.", kKari));
  EXPECT_FALSE(is_person_name("Bjørn", "", kKari));
}

// A name holding regular-expression characters stands for itself: it answers as a plain name that
// the transcript uses the same way, and it never stops the program.
TEST(OwnerEvidence, NamesWithPatternCharacters) {
  const auto uses = [](std::string_view name) {
    const std::string n(name);
    return std::vector<std::pair<std::string, bool>>{
        {"Det var bra, " + n + ".", true},               // addressed: a name
        {"Kommer du, " + n + "? Ja.", true},
        {n + " er her. Vi reiste videre.", false},       // only at a sentence start
        {"Hei, Per kom. Ja!", false},                     // marks and commas, but not the name
        {"Ingenting om det", false},
    };
  };
  for (const char* name : {"Bjørn", "Ola (", "a+b", "[x", "\\", "\\\\", "$1", "(?i)", "a|b", "x{2}", "^a$", ".*"}) {
    for (const auto& [text, answer] : uses(name)) {
      bool got = !answer;
      ASSERT_NO_THROW(got = is_person_name(name, text, kKari)) << name;
      EXPECT_EQ(got, answer) << name << " in «" << text << "»";
    }
  }
  // Bytes that are no UTF-8 give no pattern at all: not a name, and no stop.
  EXPECT_FALSE(is_person_name("\xff\xfe", "Det var bra, \xff\xfe.", kKari));
}

}  // namespace
