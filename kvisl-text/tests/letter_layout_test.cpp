// The letter layout pass: greeting line, closing wish and sign-off as blocks of their own.
#include <gtest/gtest.h>

#include <string>

#include "tokens.hpp"

namespace kvisl_text {
namespace {

// Feeds whole dictated messages to apply_token_rules and compares the laid-out text exactly, blank
// lines and final marks included. One table covers the end of a message, the closing wish and the
// sign-off, and the other covers the greeting at its start. Both tables mix texts that must be
// split with near misses that must come back unchanged, so a looser rule fails as clearly as a
// missing one.
struct Case {
  const char* text;
  const char* expected;
};

TEST(LetterLayout, SignOffAndClosingWish) {
  // The sign-off also rewrites its surroundings. In "Vi ses, mvh ola" the comma becomes a full
  // stop, "mvh" becomes "Mvh." and the name gets its capital, while the stop after "Per Olav
  // Hansen." is dropped. "Takk, hilsen ola" has the same shape as "Takk for hjelpen, hilsen ola"
  // but too little text before the sign-off, so it stays.
  const Case cases[] = {
      {"Det var fint. Hilsen Kari", "Det var fint.\n\nHilsen\nKari"},
      {"Vi ses, mvh ola", "Vi ses.\n\nMvh.\nOla"},
      {"Vi ses! Hilsen Kari Nord", "Vi ses!\n\nHilsen\nKari Nord"},
      {"Takk for praten. Med vennlig hilsen Per Olav Hansen.",
       "Takk for praten.\n\nMed vennlig hilsen\nPer Olav Hansen"},
      {"Takk for hjelpen, hilsen ola", "Takk for hjelpen.\n\nHilsen\nOla"},
      {"Takk for i dag. Ha en fin dag!", "Takk for i dag.\n\nHa en fin dag!"},
      {"Takk for alt. Ha det bra. Hilsen Kari", "Takk for alt.\n\nHa det bra.\n\nHilsen\nKari"},
      // Left as they came.
      {"Takk, hilsen ola", "Takk, hilsen ola"},
      {"takk, hilsen fra oss", "takk, hilsen fra oss"},
      {"Jeg sender en hilsen Ola", "Jeg sender en hilsen Ola"},
      {"Takk. Ha en fin dag!", "Takk. Ha en fin dag!"},
      {"Vi ses i morgen", "Vi ses i morgen"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_token_rules(c.text), c.expected) << c.text;
}

TEST(LetterLayout, GreetingLine) {
  // "Hei" takes a comma before the name, but "Kjære Ola" does not. The text after the greeting
  // starts with a capital, as in "takk" to "Takk". A lower-case "hei" is not treated as a greeting
  // line.
  const Case cases[] = {
      {"Hei Ola, takk for sist og takk for praten. Ha en fin helg! Hilsen Kari",
       "Hei, Ola\n\nTakk for sist og takk for praten.\n\nHa en fin helg!\n\nHilsen\nKari"},
      {"Hei! Takk for sist, det var veldig hyggelig å se deg igjen.",
       "Hei!\n\nTakk for sist, det var veldig hyggelig å se deg igjen."},
      {"Kjære Ola, tusen takk for gaven du sendte meg i går.",
       "Kjære Ola\n\nTusen takk for gaven du sendte meg i går."},
      {"Hei. Kari, kan du sende meg rapporten i dag?", "Hei, Kari\n\nKan du sende meg rapporten i dag?"},
      {"Hei, kan du sende meg rapporten i dag?", "Hei\n\nKan du sende meg rapporten i dag?"},
      {"Hei mamma, kan du hente meg på skolen i dag", "Hei, mamma\n\nKan du hente meg på skolen i dag"},
      // Short without a tail, a continued address, a function word, "og", names on their own line.
      {"Hei! Takk for sist.", "Hei! Takk for sist."},
      {"Hei, Ola og resten av gjengen skal komme i morgen tidlig",
       "Hei, Ola og resten av gjengen skal komme i morgen tidlig"},
      {"Hei Takk, det var en fin kveld med dere alle sammen", "Hei Takk, det var en fin kveld med dere alle sammen"},
      {"Hei Ola, og takk for at du kom i går kveld", "Hei Ola, og takk for at du kom i går kveld"},
      {"Hei! Ola og Kari\nkan dere komme på møtet i morgen klokka ti",
       "Hei! Ola og Kari\nkan dere komme på møtet i morgen klokka ti"},
      {"Hei Ola, rapport.pdf ligger i mappen vi delte i går", "Hei Ola, rapport.pdf ligger i mappen vi delte i går"},
      {"Kjære, du må komme hjem nå med en gang", "Kjære, du må komme hjem nå med en gang"},
      {"hei Ola, takk for sist og takk for praten i går", "hei Ola, takk for sist og takk for praten i går"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_token_rules(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kvisl_text
