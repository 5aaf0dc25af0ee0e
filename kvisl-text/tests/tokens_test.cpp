// The token rules: match-by-match replacement, word boundaries, "én", the style step, the
// half-scale pattern, and the silence-phrase test the transcription paths use to drop invented
// texts.
#include "tokens.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvisl_text {
namespace {

TEST(ReplaceCaptures, ARuleMayDeclineAMatch) {
  const base::Regex digits = base::Regex::must(R"(\d+)");
  // Returning nullopt keeps the matched text, so declining both numbers gives the input back
  // unchanged.
  EXPECT_EQ(replace_captures(digits, "a 1 b 22", [](const base::Captures&) { return std::nullopt; }), "a 1 b 22");
  // Counts the callback's calls. The first match, "1", is declined and the second, "22", is still
  // offered, which shows that one refusal does not end the pass.
  int seen = 0;
  const auto second_only = [&](const base::Captures& c) -> std::optional<std::string> {
    if (seen++ == 0) return std::nullopt;
    return "<" + std::string(c.whole().text) + ">";
  };
  EXPECT_EQ(replace_captures(digits, "a 1 b 22 c", second_only), "a 1 b <22> c");
  // With no digits in the text there is no match, so the "x" the callback would return cannot
  // appear.
  EXPECT_EQ(replace_captures(digits, "ingen tall", [](const base::Captures&) { return std::string("x"); }),
            "ingen tall");
}

TEST(WordBoundaries, WordCharactersIncludeHyphenAndUnderscore) {
  // The range is half-open: 2 to 5 is "ray". The hyphen before it counts as part of the word, so
  // the range starts inside a word and is refused.
  EXPECT_FALSE(at_word_boundaries("x-ray", 2, 5));
  EXPECT_TRUE(at_word_boundaries("5 kg", 0, 1));
  EXPECT_TRUE(at_word_boundaries("kg 5", 3, 4));     // ends at the end: only the left side counts
  EXPECT_FALSE(at_word_boundaries("ærlig5", 0, 5));  // "5" follows
  // Offsets are bytes: "æ" takes two in UTF-8, so the digit begins at 2. A test of the single byte
  // before it would not see a letter.
  EXPECT_FALSE(at_word_boundaries("æ5", 2, 3));      // "æ" before, a letter outside ASCII
  EXPECT_FALSE(at_word_boundaries("a_5", 2, 3));
  EXPECT_TRUE(at_word_boundaries("(5)", 1, 2));
}

TEST(StressedEn, MarksTheNumeralOne) {
  // The rows come in near pairs that differ in one condition. "en eller to" is marked but "en
  // eller tolv" is not, so "to" must be a whole word. "bare en kopp til" needs the noun that "bare
  // en til" lacks, and "en gang til" is left alone when "neste uke" follows. A capital stays a
  // capital: "En" becomes "Én".
  const std::pair<std::string, std::string> cases[] = {
      {"Vi trenger en eller to til", "Vi trenger én eller to til"},
      {"en eller tolv", "en eller tolv"},
      {"En til 5", "Én til 5"},
      {"Jeg tar bare en kopp til.", "Jeg tar bare én kopp til."},
      {"bare en til", "bare en til"},
      {"Prøv en gang til!", "Prøv én gang til!"},
      {"en gang til neste uke", "en gang til neste uke"},
      {"En gang til", "En gang til"},
      {"kun en bolle til", "kun én bolle til"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mark_stressed_en(in), out) << in;
}

TEST(InitialCase, FollowsTheStyle) {
  PipelineOptions formal;
  formal.style = 0;
  EXPECT_EQ(apply_initial_case("Hei! Takk!", formal), "Hei. Takk.");
  PipelineOptions neutral;
  neutral.style = 1;
  EXPECT_EQ(apply_initial_case("Hei! Takk!", neutral), "Hei! Takk!");
  PipelineOptions chat;
  chat.style = 2;
  chat.kind_code = 2;
  chat.chat_lowercase = 1;
  EXPECT_EQ(apply_initial_case("Kommer snart", chat), "kommer snart");
  // The first letter is lowered outside ASCII too, and this style keeps the exclamation mark that
  // style 0 turns into a full stop.
  EXPECT_EQ(apply_initial_case("Ærlig talt!", chat), "ærlig talt!");
  // From here one condition is switched off at a time. The kind is set back to 2 before the flag
  // is cleared, so each unchanged result has a single cause.
  chat.kind_code = 1;
  EXPECT_EQ(apply_initial_case("Kommer snart", chat), "Kommer snart");
  chat.kind_code = 2;
  chat.chat_lowercase = 0;
  EXPECT_EQ(apply_initial_case("Kommer snart", chat), "Kommer snart");
}

TEST(HalfScale, NumberWordsUpToTwelveLongestFirst) {
  const base::Regex& pattern = HALF_SCALE_PATTERN.get();
  // Length is counted in characters: "åtte" has four, as "tolv" has, and stands after it, although
  // it takes five bytes.
  EXPECT_EQ(
      pattern.as_str(),
      R"((?i)\b(elleve|fire|seks|tolv|åtte|ett|fem|sju|syv|tre|en|ni|ti|to) og en halv (million|millioner|milliard|milliarder)\b)");
  EXPECT_TRUE(pattern.is_match("tolv og en halv milliard"));
  EXPECT_TRUE(pattern.is_match("To og en halv millioner"));
  // "tre" is followed by "tten" instead of " og", and the "en" that ends "tretten" has no word
  // boundary before it, so neither alternative matches.
  EXPECT_FALSE(pattern.is_match("tretten og en halv million"));
}

TEST(SilencePhrase, KnownPhrasesAloneAreSilence) {
  struct Case {
    std::string text;
    bool silence;
  };
  // The whole text must be made of the phrase. A phrase said twice still counts when a blank parts
  // the two, but not when they run together, and one more word such as "filmen" makes it speech.
  // Empty and blank texts are not silence, while punctuation alone is.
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
      {"tekst av studio nord", false},               // the credit needs a capital letter or a digit after "av"
      {"Tekst av Studio Nord Vest Film AS", false},  // at most three words after the name
      {"Takk for at du så på videoen. Hei", false},
      {"takk for å se påtakk for å se på", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_silence_phrase(c.text), c.silence) << c.text;
}

}  // namespace
}  // namespace kvisl_text
