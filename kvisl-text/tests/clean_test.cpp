// Hesitation sounds: the cheap test, and the passes that remove them and mend the commas.
#include "clean.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

TEST(FillerWords, RemovedWithTheirCommasMended) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Jeg tror, ehm, du har rett.", "Jeg tror du har rett."},
      {"Hei, ehm, du der.", "Hei, du der."},
      {"Vi skal på, ehm, møtet i dag.", "Vi skal på møtet i dag."},
      {"Bilen, ehm, motoren må fikses.", "Bilen, motoren må fikses."},
      {"Det er, ehm, det er bra.", "Det er, det er bra."},
      {"Tror, ehm, tror du det?", "Tror, tror du det?"},
      {"Hei, em, Per.", "Hei Per."},
      {"Hei, em", "Hei, em"},
      {"Jeg, ehm-ehm, vet ikke.", "Jeg vet ikke."},
      {"Ehm, vi går nå.", "vi går nå."},
      {"Ja. Ehm. Ok.", "Ja. Ok."},
      {"Jeg har ehm ikke tid.", "Jeg har ikke tid."},
      {"Det er bra, ehm. Vi går.", "Det er bra. Vi går."},
      {"Det var 5 mm tykt.", "Det var 5 mm tykt."},
      {"Det koster 5 ehm kroner.", "Det koster 5 ehm kroner."},
      {"x-ehm y", "x-ehm y"},
      {"Så ehm…", "Så…"},
      {"ehm.", ""},
      {"Hmm", ""},
      {"ehm-m", ""},
      {"eeeeeeeh", "eeeeeeeh"},
      {"Dette er hemmelig.", "Dette er hemmelig."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_small_words(in), out) << in;
}

TEST(FillerWords, TheCheapTestLooksAtShortWholeRuns) {
  EXPECT_TRUE(has_filler_word("5 m"));
  EXPECT_TRUE(has_filler_word("øhm"));
  EXPECT_TRUE(has_filler_word("ja, EE, nei"));
  EXPECT_FALSE(has_filler_word("ehmer"));
  EXPECT_FALSE(has_filler_word(""));
  EXPECT_FALSE(has_filler_word("eeeeeeeh"));
  EXPECT_FALSE(has_filler_word("hemmelig komme"));
  EXPECT_FALSE(is_letter_or_digit_char("…!? -"));
  EXPECT_FALSE(is_letter_or_digit_char(""));
  EXPECT_TRUE(is_letter_or_digit_char("²"));
  EXPECT_TRUE(is_letter_or_digit_char("  å"));
}

}  // namespace
}  // namespace kvisl_text
