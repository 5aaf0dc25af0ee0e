// The term lookups that the guards protect the word-list terms with.
#include "2_tools/polish/helhet/mod.hpp"

#include <gtest/gtest.h>

namespace kvisl::helhet {
namespace {

// Punctuation at a word's edges is cut, but the hyphen inside "Nord-Data" stays, so it is one word
// and not two.
TEST(LowercaseWords, CutsWordsWithoutPunctuation) {
  EXPECT_EQ(lowercase_words("Nord-Data, ÅS!"), (WordSeq{"nord-data", "ås"}));
  EXPECT_TRUE(lowercase_words(" ... ").empty());
  EXPECT_TRUE(lowercase_words("").empty());
}

// Both spellings stay in the list of terms, but they share the key "oslo", where the later one
// replaces the earlier. The protected terms are lowercase, sorted and without duplicates, and
// "kvisla" is added to them.
TEST(BuildTermIndex, LaterTermWithTheSameWordsWins) {
  BuiltTermIndex built = build_term_index({{"Oslo", {}}, {"oslo", {}}});
  EXPECT_EQ(built.index.terms, (std::vector<std::string>{"Oslo", "oslo"}));
  ASSERT_EQ(built.index.term_by_words.size(), 1u);
  EXPECT_EQ(built.index.term_by_words.at({"oslo"}), "oslo");
  EXPECT_EQ(built.protected_terms, (std::vector<std::string>{"kvisla", "oslo"}));
}

// A term without words has no key to be looked up by, so its heard form "noe" is dropped with it.
// The blank term is protected as it stands, untrimmed.
TEST(BuildTermIndex, PunctuationOnlyTermIsOnlyProtected) {
  BuiltTermIndex built = build_term_index({{"?!", {"noe"}}, {"  ", {}}, {"Bil", {"?"}}});
  EXPECT_EQ(built.index.terms, (std::vector<std::string>{"Bil"}));
  EXPECT_EQ(built.index.term_by_words.size(), 1u);
  EXPECT_EQ(built.index.term_words, (std::unordered_set<std::string>{"bil"}));
  EXPECT_TRUE(built.index.terms_by_heard_words.empty());
  EXPECT_EQ(built.protected_terms, (std::vector<std::string>{"  ", "?!", "bil", "kvisla"}));
  // Even an empty word list protects "kvisla".
  EXPECT_EQ(build_term_index({}).protected_terms, (std::vector<std::string>{"kvisla"}));
}

TEST(BuildTermIndex, HeardFormsMapToTheTermsWords) {
  BuiltTermIndex built = build_term_index({{"Nord Data", {"nor data", "Nord data", "..."}}});
  const TermIndex& index = built.index;
  EXPECT_EQ(index.term_by_words.at({"nord", "data"}), "Nord Data");
  EXPECT_EQ(index.term_words, (std::unordered_set<std::string>{"nord", "data"}));
  // Three heard forms give two keys, because "..." has no words.
  ASSERT_EQ(index.terms_by_heard_words.size(), 2u);
  // A heard form maps to a set of word sequences, so several terms can share one.
  EXPECT_TRUE(index.terms_by_heard_words.at({"nor", "data"}).contains({"nord", "data"}));
  // A heard form equal to the term still maps, to the term's own words.
  EXPECT_TRUE(index.terms_by_heard_words.at({"nord", "data"}).contains({"nord", "data"}));
}

}  // namespace
}  // namespace kvisl::helhet
