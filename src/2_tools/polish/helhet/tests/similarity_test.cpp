// Comparison forms, sound keys and the similarity measures, against the Norwegian words the word
// guards meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"

namespace kvisl::helhet {
namespace {

// Folding goes letter by letter: ü becomes y, ä becomes æ and ß becomes two letters, while å, ø
// and æ stay as letters of their own and digits are kept. A letter without a folding (ã, ð, ý) is
// dropped, not reduced to a base letter, so a word can end up with an empty form.
TEST(ComparisonForm, FoldsAccentsAndDropsEverythingElse) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"müsli", "mysli"}, {"café", "cafe"},   {"façade", "fasade"}, {"naïve", "naive"}, {"señor", "senor"},
      {"Ärlig", "ærlig"}, {"e-post", "epost"}, {"17.mai", "17mai"}, {"...", ""},       {"Straße", "strasse"},
      {"ÅØÆ", "åøæ"},     {"ãðý—«»", ""},
  };
  for (const auto& [word, form] : cases) EXPECT_EQ(comparison_form(word), form) << word;
}

// The rules depend on the neighbouring letters: k turns into "ç" before i and y ("kino") but stays
// k in "coca" and "bank". A final d falls away ("god" gives "go"), and so does the t of a final
// "et" ("huset" gives "huse"), while the t of "geit" stays. Doubled letters shrink to one, as in
// "sykkel".
TEST(SoundKey, NorwegianPronunciationRules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Jeg", "jæi"},        {"JEG", "jæi"},         {"skjorte", "ʃorte"}, {"kjøre", "çøre"},     {"tjue", "çue"},
      {"hvem", "vem"},       {"gjest", "jest"},      {"ski", "ʃi"},        {"kino", "çino"},      {"kyss", "çys"},
      {"geit", "jæit"},      {"gøy", "jøy"},         {"sjokolade", "ʃokolade"}, {"photo", "foto"}, {"theater", "teatær"},
      {"quiz", "kvis"},      {"xylofon", "ksylofon"}, {"whisky", "vhisky"}, {"cirkus", "sirkus"},  {"coca", "koka"},
      {"sang", "saŋ"},       {"bank", "baŋk"},       {"sau", "sæu"},       {"over", "ovær"},      {"veg", "væi"},
      {"land", "lan"},       {"god", "go"},          {"huset", "huse"},    {"været", "være"},     {"sykkel", "sykel"},
      {"aal", "ål"},
      // Two-letter words keep their "t", one-letter words their "d".
      {"et", "et"},          {"d", "d"},             {"ad", "a"},          {"", ""},              {"?!", ""},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(sound_key(word), key) << word;
}

// In UTF-8 "ææ" is the bytes C3 A6 C3 A6, where no two neighbouring bytes are equal. A comparison
// by byte would leave it as it is.
TEST(CollapseRepeats, ComparesByCharacter) {
  EXPECT_EQ(collapse_repeats("kkk"), "k");
  EXPECT_EQ(collapse_repeats("ææøø"), "æø");
  EXPECT_EQ(collapse_repeats(""), "");
}

// A vowel swapped for a vowel costs 0.5, as does a swap inside a sound group (ŋ and m, ʃ and ç, j
// and ç); b for ç costs the full 1.0. Dropping a soft letter, e or h, costs half as well, so ""
// against "eha" is 0.5 + 0.5 + 1.0 = 2.0.
TEST(SoundDistance, WeightsVowelsGroupsAndSoftLetters) {
  const std::tuple<std::string_view, std::string_view, double> cases[] = {
      {"ta", "te", 0.5},    {"bil", "çil", 1.0},     {"kaste", "kast", 0.5}, {"hus", "us", 0.5},
      {"saŋ", "sam", 0.5}, {"ʃorte", "çorte", 0.5}, {"", "", 0.0},         {"", "eha", 2.0},
      {"jo", "ço", 0.5},
  };
  for (const auto& [a, b, d] : cases) EXPECT_DOUBLE_EQ(sound_distance(a, b), d) << a << " " << b;
}

// The ratio is one minus the edits divided by the longer length: "møte" to "møtet" is one edit
// over five characters, 0.8, where six bytes would give 0.83. Two empty words have no length to
// divide by and count as equal.
TEST(LevenshteinRatio, CountsCharacters) {
  EXPECT_DOUBLE_EQ(levenshtein_ratio("møte", "møtet"), 0.8);
  EXPECT_NEAR(levenshtein_ratio("kasta", "kastet"), 2.0 / 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(levenshtein_ratio("", ""), 1.0);
  EXPECT_DOUBLE_EQ(levenshtein_ratio("", "a"), 0.0);
}

TEST(WordSimilarity, TakesTheBetterOfSpellingAndSound) {
  // Spelling alone gives 2/3. The keys are "kasta" and "kaste", 0.5 apart over five letters, so
  // sound gives 0.9 and wins.
  EXPECT_NEAR(word_similarity("kasta", "kastet"), 0.9, 1e-12);
  EXPECT_DOUBLE_EQ(word_similarity("hvem", "vem"), 1.0);
  EXPECT_DOUBLE_EQ(word_similarity("Ja", "ja!"), 1.0);
  // A word without letters or digits is like nothing, even though two empty strings have a ratio
  // of 1.0.
  EXPECT_DOUBLE_EQ(word_similarity("...", "ja"), 0.0);
}

// "bil" and "kill" have the keys "bil" and "çil", a full 1.0 apart, and still count as close. A
// word with an empty key is close to no word here, however short the other one is.
TEST(SoundsClose, ShortKeysByDistanceLongKeysBySimilarity) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"ja", "jo", true},       {"en", "ett", false}, {"hus", "mus", true}, {"bil", "kill", true},
      {"kontor", "kantor", true}, {"bil", "...", false}, {"katt", "sofa", false},
  };
  for (const auto& [a, b, close] : cases) EXPECT_EQ(sounds_close(a, b), close) << a << " " << b;
  // One vowel swap over six letters: 1 - 0.5 / 6.
  EXPECT_NEAR(word_similarity("kontor", "kantor"), 11.0 / 12.0, 1e-12);
}

TEST(PhraseSimilarity, JoinsKeysAcrossWordBoundaries) {
  using W = std::vector<std::string>;
  EXPECT_DOUBLE_EQ(phrase_similarity(W{"e", "post"}, W{"epost"}), 1.0);
  EXPECT_DOUBLE_EQ(phrase_similarity(W{"i", "morgen"}, W{"imorgen"}), 1.0);
  // The two l's meet only once the words are joined, so repeats have to be collapsed after the
  // joining.
  EXPECT_EQ(phrase_sound_key(W{"til", "lage"}), "tilage");
  EXPECT_DOUBLE_EQ(phrase_similarity(W{"..."}, W{"ja"}), 0.0);
}

TEST(CommonPrefixChars, CountsCharactersNotBytes) {
  EXPECT_EQ(common_prefix_chars("kasta", "kastet"), 4u);
  EXPECT_EQ(common_prefix_chars("blå", "blåbær"), 3u);
  EXPECT_EQ(common_prefix_chars("", "blå"), 0u);
  // å and æ share their first byte in UTF-8, so a count by bytes would stop in the middle of a
  // character.
  EXPECT_EQ(common_prefix_chars("blå", "blæ"), 2u);
}

}  // namespace
}  // namespace kvisl::helhet
