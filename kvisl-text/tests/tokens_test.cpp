// The silence-phrase test the transcription paths use to drop invented texts.
#include <gtest/gtest.h>

#include <string>

#include "tokens.hpp"

namespace kvisl_text {
namespace {

TEST(SilencePhrase, KnownPhrasesAloneAreSilence) {
  struct Case {
    std::string text;
    bool silence;
  };
  const Case cases[] = {
      {"Takk for at du så på videoen.", true},
      {"Takk for at du så på videoen!", true},
      {"takk for at dere har sett på denne videoen", true},
      {"takk for å se på takk for å se på", true},
      {"TAKK FOR Å SE PÅ", true},
      {"takk_for å se på", true},  // "_" is a blank
      {"  Lik og abonner!  ", true},
      {"Abonner på kanalen vår.", true},
      {"Husk å abonnere på kanalen min", true},
      {"Tekst av Studio Nord", true},
      {"Teksting av NRK", true},
      {"Undertekster av 24 Media AS Oslo", true},  // a digit opens the credit, three words follow
      {"tekst nrk", true},
      {"NRK teksting TV 2", true},
      {"...", true},  // punctuation only
      {"?!", true},
      // Not silence:
      {"", false},
      {"   \n\t", false},
      {"takk for å se på filmen", false},
      {"tekst av studio nord", false},  // the credit needs a capital letter or a digit after "av"
      {"Tekst av Studio Nord Vest Film AS", false},  // at most three words after the name
      {"Takk for at du så på videoen. Hei", false},
      {"takk for å se påtakk for å se på", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_silence_phrase(c.text), c.silence) << c.text;
}

}  // namespace
}  // namespace kvisl_text
