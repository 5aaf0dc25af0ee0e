// Seeding the dictionary state: the user's entries merged with the built-in defaults, the compiled
// forms, the known words, and the view the built-in vocabulary steps read.
#include "seeded_dictionary.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dict_fixture.hpp"
#include "innebygd.hpp"

namespace kvisl_text {
namespace {

using namespace kvisl_text::testing;

// The written forms that the compiled phrase rules write.
std::set<std::string> written_forms(const SeededDictionary& d) {
  // A set, so several rules that write the same form count once. Its size is the number of
  // distinct written forms, not of rules.
  std::set<std::string> out;
  for (const PhraseRule& r : d.near_index.phrase_rules) out.insert(r.written);
  return out;
}

TEST(SeedDefaultDictionary, AnEmptyListGetsTheBuiltInEntriesButThreeInTheirOrder) {
  const SeededDictionary d = seed_default_dictionary({});
  // The entries field holds just what the user passed in; the defaults show up only in the
  // compiled index.
  EXPECT_TRUE(d.entries.empty());
  EXPECT_TRUE(d.near_index.seeded);
  const std::set<std::string> written = written_forms(d);
  EXPECT_EQ(written.size(), 29u);
  for (const char* dropped : {"Google", "Vipps", "NAV"}) EXPECT_FALSE(written.contains(dropped)) << dropped;
  // Every rule of the built-in list is compiled, in the same order as a plain build of the 29.
  std::vector<DictEntry> defaults = builtin_dictionary_entries();
  // Removes the three by id and keeps the order of the rest, which the index-by-index comparison
  // below relies on.
  std::erase_if(defaults, [](const DictEntry& e) {
    return e.id == "standard-google" || e.id == "standard-vipps" || e.id == "standard-nav";
  });
  // 32 less 3 is 29. If an id were renamed, nothing would be erased for it, and this stops the
  // test before a misleading comparison.
  ASSERT_EQ(defaults.size(), 29u);
  const NearForms plain = build_near_forms(defaults);
  // Fatal, because the loop indexes both lists by the same i and would read past the end of a
  // shorter one.
  ASSERT_EQ(d.near_index.phrase_rules.size(), plain.phrase_rules.size());
  for (std::size_t i = 0; i < plain.phrase_rules.size(); ++i)
    EXPECT_EQ(d.near_index.phrase_rules[i].pattern.as_str(), plain.phrase_rules[i].pattern.as_str());
  EXPECT_EQ(d.near_index.capital_words, plain.capital_words);
  // With no user entries there are no extra words to add, so the two sets are equal.
  EXPECT_EQ(d.near_index.known_words, d.near_index.dictionary_words);
}

TEST(SeedDefaultDictionary, TheBuiltInListItselfKeepsAllThirtyTwo) {
  const std::vector<DictEntry> builtin = builtin_dictionary_entries();
  const SeededDictionary d = seed_default_dictionary(builtin);
  // Passed in as the user's own list, the three entries left out above are kept, because now the
  // user has asked for them.
  EXPECT_EQ(d.entries, builtin);
  const std::set<std::string> written = written_forms(d);
  EXPECT_EQ(written.size(), 32u);
  for (const char* kept : {"Google", "Vipps", "NAV"}) EXPECT_TRUE(written.contains(kept)) << kept;
  // Distinct forms alone would not reveal defaults merged in a second time. An equal rule count
  // does.
  EXPECT_EQ(d.near_index.phrase_rules.size(), build_near_forms(builtin).phrase_rules.size());
}

TEST(SeedDefaultDictionary, AUserEntryWithTheSameWordKeepsTheBuiltInOneOut) {
  // The spaces and lower case are deliberate: " chatgpt " must still count as the same word as the
  // built-in "ChatGPT".
  const std::vector<DictEntry> user = {erstatt(" chatgpt ", {"tsjatt"})};
  const SeededDictionary d = seed_default_dictionary(user);
  EXPECT_EQ(d.entries, user);
  EXPECT_FALSE(written_forms(d).contains("ChatGPT"));
  // Trimming and case folding serve the comparison only; the form that gets written stays exactly
  // as the user typed it.
  EXPECT_TRUE(written_forms(d).contains(" chatgpt "));
  // The built-in entry must be gone from the pronunciation forms too, or it could still come back
  // by that route.
  for (const SpelledForm& f : d.near_index.pronunciation.spelled_forms) EXPECT_NE(f.written, "ChatGPT");
  // The user's entries come first.
  EXPECT_EQ(seed_default_dictionary(std::vector<DictEntry>{ord("Zyxwvutsrqponm")}).near_index.name_forms.front().written,
            "Zyxwvutsrqponm");
}

TEST(SeedDefaultDictionary, KnownWordsTakeTheRunsOfTheUsersOwnEntriesButSnippets) {
  struct Case {
    DictEntry entry;
    std::vector<std::string> words;
  };
  // Words are lower-cased runs of letters and digits: "snake_case" gives "snake" and "case", and
  // "Windows 11" gives "windows" and "11". The snippet row expects no words at all.
  const Case cases[] = {
      {tekstbit("Med vennlig hilsen, Team Nord", {"signatur"}), {}},
      {ord("Med vennlig hilsen, Team Nord"), {"med", "vennlig", "hilsen", "team", "nord"}},
      {ord("e-post"), {"e", "post"}},
      {ord("Windows 11"), {"windows", "11"}},
      {ord("snake_case"), {"snake", "case"}},
      {make_entry(DictKind::Erstatt, "Avslått", {"av slått"}, false), {"avslått"}},
  };
  const std::unordered_set<std::string> base = seed_default_dictionary({}).near_index.known_words;
  for (const Case& c : cases) {
    const SeededDictionary d = seed_default_dictionary(std::vector<DictEntry>{c.entry});
    // Starts from this dictionary's own words, so the equality below tests just what the entry
    // adds.
    std::unordered_set<std::string> expected = d.near_index.dictionary_words;
    for (const std::string& w : c.words) expected.insert(w);
    EXPECT_EQ(d.near_index.known_words, expected) << c.entry.written;
    for (const std::string& w : c.words) EXPECT_TRUE(d.near_index.known_words.contains(w)) << w;
  }
  // Needed beside the equality, which would also hold if the snippet's words had slipped into
  // dictionary_words.
  EXPECT_FALSE(seed_default_dictionary(std::vector<DictEntry>{cases[0].entry}).near_index.known_words.contains("team"));
  // "11" is not known by default, so its presence in the "Windows 11" case comes from the entry.
  EXPECT_FALSE(base.contains("11"));
}

TEST(SeedDefaultDictionary, TheViewReadsTheSeededSets) {
  const SeededDictionary d = seed_default_dictionary(std::vector<DictEntry>{ord("Tydeli")});
  const NormaliserState state = d.normaliser_state();
  EXPECT_TRUE(state.builtin_vocabulary);
  // Addresses are compared: the view points into d and copies nothing, so d must outlive it.
  EXPECT_EQ(state.protected_words, &d.near_index.dictionary_words);
  EXPECT_EQ(state.excluded_words, &d.near_index.known_words);
  // A default-constructed dictionary was never seeded, and its view leaves the built-in vocabulary
  // off.
  EXPECT_FALSE(SeededDictionary{}.normaliser_state().builtin_vocabulary);
}

TEST(SeedDefaultDictionary, TheSeededFormsDriveNearMatching) {
  const SeededDictionary d = seed_default_dictionary(std::vector<DictEntry>{erstatt("OpenAI", {"open ai"})});
  // One call covers both sources: the user's "open ai" keeps its genitive s, and "chat jipiti"
  // matches a built-in entry.
  EXPECT_EQ(near_match_dictionary("open ais konto og chat jipiti", d.near_index), "OpenAIs konto og ChatGPT");
  // Bytes that look like the phrase pass's own placeholders stay as they are.
  const std::string marked = std::string("\x02") + "0" + "\x02";
  EXPECT_EQ(near_match_dictionary(marked, d.near_index), marked);
  // Here a real replacement happens beside the lookalike bytes, before and then after them, so the
  // two must not be mixed up when the text is put back together.
  EXPECT_EQ(near_match_dictionary(marked + " open ai", d.near_index), marked + " OpenAI");
  EXPECT_EQ(near_match_dictionary("open ai " + marked, d.near_index), "OpenAI " + marked);
}

}  // namespace
}  // namespace kvisl_text
