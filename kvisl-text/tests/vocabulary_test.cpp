// The embedded word set and the ordinary-word test over it.
#include "vocabulary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "embedded.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

// A wrong path gives an empty string, which then fails the comparison with the embedded list.
std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(BuiltinWords, TheListIsSortedUniqueLowerCaseWordsOfAtMost24Characters) {
  const std::string_view list = embedded::builtin_words_txt();
  // The embedded copy must match the data file byte for byte, so a build with an outdated list
  // fails here.
  EXPECT_EQ(list, read_source("kvisl-text/data/builtin_words.txt"));
  // The loop relies on this: without a last newline, find would return npos, and end + 1 would
  // wrap round to 0.
  ASSERT_TRUE(list.ends_with('\n'));
  std::string_view previous;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    const std::string_view word = list.substr(at, end - at);
    at = end + 1;
    ++lines;
    ASSERT_FALSE(word.empty()) << "after " << previous;
    // Byte order of UTF-8 is code point order.
    ASSERT_LT(previous, word) << "not sorted or repeated";
    // Counted in characters, so "ø" is one and not two.
    EXPECT_LE(base::unicode::char_count(word), 24u) << word;
    EXPECT_EQ(word.find_first_of(" -\t\r"), std::string_view::npos) << word;
    EXPECT_EQ(base::unicode::to_lower(word), word) << word;
    previous = word;
  }
  EXPECT_GT(lines, 300'000u);
  // Equal sizes mean that loading the set neither dropped nor merged a line.
  EXPECT_EQ(BUILTIN_WORDS.get().size(), lines);
}

TEST(BuiltinWords, HoldsTheRowsTheNormaliserNames) {
  for (const char* word :
       {"aaarrrgghh", "aah", "aamot", "aaron", "aayan", "abonnement", "aborten", "aborter", "absolutt", "about",
        "abigail", "abraham", "øyer", "øyet", "øyne", "øynene", "øyner", "egentlig", "bord"})
    EXPECT_TRUE(in_builtin_word_set(word)) << word;
  // The lookup is exact: a capital or a trailing blank is enough to miss.
  for (const char* word : {"Abonnement", "abonnement ", "", "kvisla"}) EXPECT_FALSE(in_builtin_word_set(word)) << word;
}

TEST(VocabularyWord, ListedWordsAndStemsOfThreeCharactersOrMore) {
  // These checks guard the ones below. As "abonnementet" is not listed, it can only count through
  // its stem "abonnement"; "aveste" would have only "av".
  ASSERT_FALSE(in_builtin_word_set("abonnementet"));
  ASSERT_FALSE(in_builtin_word_set("abonnementene"));
  ASSERT_TRUE(in_builtin_word_set("av"));
  ASSERT_FALSE(in_builtin_word_set("aveste"));
  for (const char* word : {"abonnement", "abonnementet", "abonnementene", "absolutte", "about"})
    EXPECT_TRUE(is_vocabulary_word(word)) << word;
  // "av" is listed, but a stem of two characters never counts.
  for (const char* word : {"aveste", "Abonnement", "ABONNEMENTET", "zelda", ""})
    EXPECT_FALSE(is_vocabulary_word(word)) << word;
}

}  // namespace
}  // namespace kvisl_text
