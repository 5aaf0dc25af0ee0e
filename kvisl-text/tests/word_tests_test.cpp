// Technical tokens, message openers, first names and first-letter lower-casing.
#include "word_tests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "innebygd.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"

namespace kvisl_text {
namespace {

// The word lower-casing that maps ASCII and Latin-1 itself gives what full lower-casing gives.
TEST(LowerCaseWord, AgreesWithFullLowerCasing) {
  // The rows reach both ways through lower_case_word. "×" is C3 97, the sign its range test leaves
  // out, and "ß" is C3 9F, one past the last mapped byte 9E. "Œ" and "Σ" have other lead bytes and
  // go to the case tables, as do a lone C3 and a C3 followed by 28, which is no continuation byte.
  for (const char* word : {"", "Møtet", "ÆØÅ", "ÀÉÎÕÜÝÞ", "×÷ß", "µª", "ŒUVRE", "İstanbul", "ΣΟΦΙΑ", "Ǆ", "ABCxyz123",
                           "\xC3", "a\xC3\x28", "\xC2\xA0"})
    EXPECT_EQ(lower_case_word(word), base::unicode::to_lower(word)) << word;
}

TEST(TechnicalToken, AddressesPathsOptionsAndDecimalsAreTechnical) {
  // A point between two characters is enough ("3.5", "a.b", "kl.14").
  for (const char* token : {"-", "-v", "http", "https://x", "a_b", "x=1", "per@firma.no", "C:\\temp", "`cmd`", "a/b",
                            "3.5", "a.b", "no.å", "kl.14", "x.²"})
    EXPECT_TRUE(is_technical_token(token)) << token;
  // Here a closing point ("slutt.", "f.eks."), a decimal comma and a capital in "Http" all keep a
  // word ordinary.
  for (const char* token : {"", "Http", "htt", "f.eks.", "slutt.", "(f.eks)", "hei", "3,5", "ærlig"})
    EXPECT_FALSE(is_technical_token(token)) << token;
}

TEST(MessageOpener, ListedWordsInAnyCaseAndKnownWordsEndingInLig) {
  for (const char* word : {"Takk", "JA", "Hvordan", "Husk", "egentlig", "Hyggelig", "dere", "Eller", "meg", "igjen"})
    EXPECT_TRUE(is_message_opener_word(word)) << word;
  // Pins the premise of the next line: "blomstelig" has the ending but must be refused because the
  // word set lacks it. If the set gains the word, the test stops here instead of failing with a
  // puzzling message.
  ASSERT_FALSE(in_builtin_word_set("blomstelig"));
  for (const char* word : {"Per", "blomstelig", "", "bord", "lig"}) EXPECT_FALSE(is_message_opener_word(word)) << word;
}

TEST(FirstName, ListedNamesUnknownWordsAndNeverFunctionWords) {
  // "Zelda" is to pass as an unknown word with a capital, which proves something just as long as
  // the word set does not hold it.
  ASSERT_FALSE(in_builtin_word_set("zelda"));
  for (const char* word : {"Per", "Bo", "Li", "Sol", "DAG", "Zelda", "Øyvind", "Apple"})
    EXPECT_TRUE(looks_like_first_name(word)) << word;
  for (const char* word : {"Deg", "Hvem", "Al", "bord", "ikke", "", "x", "Møtet", "Bilen", "Regningen", "Fakturaen"})
    EXPECT_FALSE(looks_like_first_name(word)) << word;
}

// The six names beyond the 162 given follow their rule: the first names of the proper-name list,
// in its order, of 3 to 8 letters that neither the list nor the word set holds as an ordinary word
// (the set holds the built-in first names too).
TEST(FirstName, TheSixChosenNamesFollowTheirRule) {
  const auto names = common_first_names();
  // 174 is 162 given names, 6 chosen by the rule and 6 fixed words at the end. The slices below
  // count back from the end, so a new entry must keep this order.
  ASSERT_EQ(names.size(), 174u);
  const std::vector<std::string_view> given(names.begin(), names.end() - 12);
  const std::vector<std::string_view> chosen(names.end() - 12, names.end() - 6);
  EXPECT_EQ(std::vector<std::string_view>(names.end() - 6, names.end()),
            (std::vector<std::string_view>{"posten", "coop", "spar", "meny", "obs", "apple"}));

  // If the file cannot be opened the loop reads nothing, and the size check after it fails the
  // test.
  std::ifstream block(std::string(KV_SOURCE_DIR) + "/kvisl-text/data/proper_names.txt");
  std::vector<std::string> candidates;
  bool first_names = false;
  for (std::string line; std::getline(block, line);) {
    if (line.starts_with('#')) {
      // Each line that starts with "#" switches the section: on for this exact heading, off for
      // another.
      first_names = line == "# First names";
      continue;
    }
    // Letters are counted as characters, not bytes: "Åse" is 3 letters in 4 bytes and just long
    // enough.
    const std::size_t letters = base::unicode::char_count(line);
    if (!first_names || letters < 3 || letters > 8) continue;
    if (std::find(given.begin(), given.end(), line) != given.end() || (in_builtin_word_set(line) && !is_builtin_first_name(line)))
      continue;
    candidates.push_back(line);
  }
  // Must come before the next line, which steps six places into candidates.
  ASSERT_GE(candidates.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 6),
            std::vector<std::string>(chosen.begin(), chosen.end()));
}

// "İ" lower-cases to two code points, an i and a combining dot, so the result can be longer than
// the input.
TEST(LowercaseFirstLetter, OnlyTheFirstCharacterChanges) {
  const std::pair<std::string, std::string> cases[] = {{"Ærlig", "ærlig"}, {"ABC", "aBC"},           {"", ""},
                                                       {"1abc", "1abc"},   {"İstanbul", "i̇stanbul"}, {"ΣΑ", "σΑ"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(lowercase_first_letter(in), out) << in;
}

// "ikke" is refused here although it is a negation word: the two tests keep separate lists.
TEST(SmallFunctionWord, ExactAndCaseSensitive) {
  for (const char* word : {"det", "i", "meg", "eller", "på"}) EXPECT_TRUE(is_small_function_word(word)) << word;
  for (const char* word : {"Det", "", "ikke", "dette"}) EXPECT_FALSE(is_small_function_word(word)) << word;
}

TEST(NegationWord, WordsThatDenyAClauseInBokmaalAndNynorsk) {
  for (const char* word : {"ikke", "ikkje", "inkje", "ingen", "inga", "intet", "ingenting", "ingensteds", "aldri",
                           "verken", "hverken"})
    EXPECT_TRUE(is_negation_word(word)) << word;
  // «nei» answers; the rest are not words of this language's denial, or not lower-cased.
  for (const char* word : {"nei", "not", "no", "ikkebare", "Ikke", "inge", ""})
    EXPECT_FALSE(is_negation_word(word)) << word;
}

}  // namespace
}  // namespace kvisl_text
