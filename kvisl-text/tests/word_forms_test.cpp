// Capitalisation, title case and the phonetic keys of names.
#include "word_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvisl_text {
namespace {

// A capital may take more letters than its small form: "ßtraße" gives "SStraße", where just the
// first ß is replaced, and "ŉa" gives two characters for one. capitalize_first_letter leaves the
// tail alone ("oSLO" to "OSLO"), while title_case_word lowers it ("Oslo"), also after a hyphen
// ("Åse-marie").
TEST(WordForms, CapitalisationMapsTheFirstCharacterInFull) {
  const std::pair<std::string, std::string> capitalised[] = {{"åse", "Åse"}, {"ßtraße", "SStraße"}, {"1abc", "1abc"},
                                                             {"", ""},       {"oSLO", "OSLO"},      {"ŉa", "ʼNa"}};
  for (const auto& [in, out] : capitalised) EXPECT_EQ(capitalize_first_letter(in), out) << in;
  const std::pair<std::string, std::string> titled[] = {
      {"oSLO", "Oslo"}, {"ærlig", "Ærlig"}, {"ßa", "SSa"}, {"HALLO", "Hallo"}, {"", ""}, {"ÅSE-MARIE", "Åse-marie"}};
  for (const auto& [in, out] : titled) EXPECT_EQ(title_case_word(in), out) << in;
}

// Spellings of one name must meet in one key: "christian" and "kristian" both give "kristian".
// "Christian" comes back unchanged, so a caller has to lower-case a name first.
TEST(WordForms, NameAndSoundKeys) {
  const std::pair<std::string, std::string> names[] = {
      {"christian", "kristian"},   {"kristian", "kristian"},   {"philip", "filip"},
      {"thomas", "tomas"},         {"zacharias", "sakarias"},  {"jacqueline", "jakvelin"},
      {"mette", "mete"},           {"henrikke", "henrik"},     {"kaare", "kåre"},
      {"cecilie", "sesili"},       {"Christian", "Christian"}, {"marc", "mark"},
      {"alexander", "aleksander"}, {"rené", "rene"},           {"", ""},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(name_key(in), out) << in;
  const std::pair<std::string, std::string> sounds[] = {
      {"gerd", "jerd"}, {"gisle", "jisle"}, {"djerv", "jerv"}, {"georg", "jeorg"}, {"inge", "inje"}};
  for (const auto& [in, out] : sounds) EXPECT_EQ(sound_key(in), out) << in;
}

TEST(WordForms, ConsonantAndVowelKeys) {
  EXPECT_EQ(consonant_key("kristian"), (std::vector<char32_t>{U'k', U'r', U's', U't', U'n'}));
  EXPECT_EQ(vowel_key("kristian"), (std::vector<char32_t>{U'i', U'i'}));
  // The y counts as a vowel here, so three consonants remain.
  EXPECT_EQ(consonant_key("øyvind"), (std::vector<char32_t>{U'v', U'n', U'd'}));
  // Vowels are folded: ø is stored as o. Three vowels in the word give two entries in the key.
  EXPECT_EQ(vowel_key("øyvind"), (std::vector<char32_t>{U'o', U'i'}));
  // A vowel between two equal consonants does not separate them; digits and marks are skipped.
  EXPECT_EQ(consonant_key("banan"), (std::vector<char32_t>{U'b', U'n'}));
  EXPECT_EQ(consonant_key("per-2"), (std::vector<char32_t>{U'p', U'r'}));
  EXPECT_EQ(vowel_key("bjørnæs"), (std::vector<char32_t>{U'o', U'e'}));
  EXPECT_TRUE(consonant_key("").empty());
}

// Accented vowels and y count. A capital does not, so "Åse" is refused where "åse" passes.
TEST(WordForms, StartsWithALowerCaseVowel) {
  for (const char* word : {"åse", "ylva", "émile", "ørjan"}) EXPECT_TRUE(starts_with_vowel(word)) << word;
  for (const char* word : {"Åse", "", "per", "1a"}) EXPECT_FALSE(starts_with_vowel(word)) << word;
}

}  // namespace
}  // namespace kvisl_text
