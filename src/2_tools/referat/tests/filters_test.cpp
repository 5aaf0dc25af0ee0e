#include <gtest/gtest.h>

#include "2_tools/referat/filters.hpp"

namespace {

using namespace kvisl::referat;

TEST(Filters, SmallTalkClass) {
  const struct {
    const char* text;
    TalkClass cls;
  } cases[] = {
      {"God morgen alle sammen", TalkClass::small_talk},
      {"Kaffen koster 30 kroner", TalkClass::ordinary},  // an amount, and no procedure word
      {"Neste møte er 12. mars", TalkClass::procedure},
      {"Vi tar en pause", TalkClass::small_talk},  // procedure without a number
      {"Skolen skal pusses opp", TalkClass::ordinary},
      {"Lunsjen koster ti prosent mer, neste møte i kantina", TalkClass::procedure},
      {"MØTET STARTET kl. 9", TalkClass::procedure},
      {"Agendaen ble gjennomgått", TalkClass::small_talk},
      {"", TalkClass::ordinary},
  };
  for (const auto& c : cases) EXPECT_EQ(small_talk_class(c.text), c.cls) << c.text;
}

TEST(Filters, NotActionable) {
  const struct {
    const char* sentence;
    bool not_actionable;
  } cases[] = {
      {"Vi bør sende tilbudet", true},            // hedge
      {"Jeg sender ikke tilbudet", true},         // a negation one word after the pronoun
      {"Jeg ikke sender", true},                  // and right after it
      {"Jeg sender det ikke", false},             // two words after it: actionable here
      {"Tilbudet må sendes", true},               // a passive duty
      {"Vi tar en pause", true},                  // practical talk
      {"Hun deler skjermen", true},
      {"Da tar vi neste sak", true},              // agenda move
      {"Jeg gir ordet til Kari", true},           // procedure
      {"Jeg sendte tilbudet i går", true},        // past tense
      {"Vi har allerede sendt det", true},
      {"Hun sa at hun har sendt det", false},     // the perfect stands after " at "
      {"Tilbudet blir sendt i morgen", false},    // the passive is taken out first
      {"Tilbudet blir sendt og ringte", true},
      {"Kari sender tilbudet i morgen", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(not_actionable(c.sentence), c.not_actionable) << c.sentence;
}

}  // namespace
