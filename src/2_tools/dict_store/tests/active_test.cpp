// The active dictionary: its defaults before any list is loaded, the company merge, the term and
// word-form lists, and the pin of a benchmark run.
#include <gtest/gtest.h>

#include <algorithm>

#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/dict_store/store.hpp"
#include "near.hpp"
#include "seeded_dictionary.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

using K = KvislDictKind;

// The id is built before written is moved from; swapping those lines would lose the text. Equal
// written forms give equal ids, which lets the merge cases compare whole entries.
KvislDictEntry make(K kind, std::string written, std::vector<std::string> spoken = {}, bool enabled = true) {
  KvislDictEntry e;
  e.id = "id-" + written;
  e.kind = kind;
  e.written = std::move(written);
  e.spoken = std::move(spoken);
  e.enabled = enabled;
  return e;
}

// Keeps order and repeats, so a test can compare the complete list at once.
std::vector<std::string> written_of(const std::vector<KvislDictEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.written);
  return out;
}

// Only the term is lower-cased, so the word must be passed in lower case or it never matches.
bool has_term_folded(const std::vector<std::string>& terms, std::string_view word) {
  return std::any_of(terms.begin(), terms.end(),
                     [&](const std::string& t) { return base::unicode::to_lower(t) == word; });
}

// The active dictionary is shared by the whole process. Resetting it on both sides of a test keeps
// entries, company words and a pin from reaching the next one.
class ActiveDictionary : public ::testing::Test {
 protected:
  void SetUp() override { reset_active_dictionary_for_tests(); }
  void TearDown() override { reset_active_dictionary_for_tests(); }
};

TEST_F(ActiveDictionary, BeforeAnyReplacementTheBuiltInDefaultsAreInForce) {
  const std::vector<std::string> defaults = written_of(builtin_store_entries());
  ASSERT_EQ(defaults.size(), 32u);
  EXPECT_EQ(dictionary_terms_snapshot(), defaults);
  const DictionaryWordForms forms = dictionary_word_forms_snapshot();
  ASSERT_EQ(forms.size(), 32u);
  // The forms come sorted by written form, unlike the terms above, which keep the order of the
  // built-in list.
  EXPECT_EQ(forms.front().first, "Altinn");
  EXPECT_TRUE(std::all_of(forms.begin(), forms.end(), [](const auto& f) { return f.second.empty(); }));
  // The defaults show up in the snapshots without being stored as entries, so the active list is
  // still empty here.
  EXPECT_TRUE(active_dictionary_entries().empty());
  EXPECT_NE(compiled_dictionary_snapshot(), nullptr);
}

TEST_F(ActiveDictionary, CompanyEntriesThatThePersonalListCoversAreLeftOut) {
  struct Case {
    std::string name;
    std::vector<KvislDictEntry> personal;
    std::vector<KvislDictEntry> company;
    std::vector<KvislDictEntry> merged;
  };
  // What is left of the company entry once "nord pool" is claimed: the personal " Nord Pool "
  // matches it after trimming and folding case, and only "nordpol" remains.
  KvislDictEntry nordpool_kept = make(K::Erstatt, "Nordpool", {"nordpol"});
  // A company replacement that loses its last spoken form drops out entirely. Snippets are
  // compared by trigger, not by text: the second "hilsen" trigger goes, a word of the same text
  // hides no snippet, and two snippets without triggers do not collide.
  const std::vector<Case> cases = {
      // A switched-off personal word still hides the company's, whatever the kinds.
      {"Kvartal", {make(K::Ord, "Kvartal", {}, false)}, {make(K::Erstatt, "kvartal", {"kvartal"})},
       {make(K::Ord, "Kvartal", {}, false)}},
      {"Nord Pool claims a spoken form",
       {make(K::Erstatt, "Nord Pool", {" Nord Pool "})},
       {make(K::Erstatt, "Nordpool", {"nord pool", "nordpol"})},
       {make(K::Erstatt, "Nord Pool", {" Nord Pool "}), nordpool_kept}},
      {"Nord Pool claims every spoken form",
       {make(K::Erstatt, "Nord Pool", {"Nord Pool"})},
       {make(K::Erstatt, "Nordpool", {"nord pool"})},
       {make(K::Erstatt, "Nord Pool", {"Nord Pool"})}},
      {"two snippets with one trigger",
       {},
       {make(K::Tekstbit, "Hilsen Ola", {" Hilsen "}), make(K::Tekstbit, "Hilsen Kari", {"hilsen"})},
       {make(K::Tekstbit, "Hilsen Ola", {" Hilsen "})}},
      {"a snippet and a word of one text",
       {make(K::Ord, "hilsen")},
       {make(K::Tekstbit, "hilsen", {"hilsen"})},
       {make(K::Ord, "hilsen"), make(K::Tekstbit, "hilsen", {"hilsen"})}},
      {"a snippet without triggers", {}, {make(K::Tekstbit, "a"), make(K::Tekstbit, "b")},
       {make(K::Tekstbit, "a"), make(K::Tekstbit, "b")}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_company_entries(c.personal, c.company), c.merged) << c.name;

  // Through the state: the company list joins the terms; the covered word does not appear.
  replace_dictionary_entries({make(K::Ord, "Kvartal", {}, false)});
  set_company_words({make(K::Erstatt, "kvartal", {"kvartal"}), make(K::Ord, "Tripletex AS")});
  // The company's word is hidden by the personal one, and that one is switched off, so neither
  // gives a term.
  EXPECT_FALSE(has_term_folded(dictionary_terms_snapshot(), "kvartal"));
  EXPECT_TRUE(has_term_folded(dictionary_terms_snapshot(), "tripletex as"));
  // The company list itself is kept whole; covered words are left out only when the lists are
  // merged.
  EXPECT_EQ(company_dictionary_entries().size(), 2u);
}

TEST_F(ActiveDictionary, APersonalWordKeepsTheDefaultOfTheSameTextOut) {
  // The personal spelling takes the place of the default that folds to the same text: 1 personal
  // word and 31 defaults make 32 terms, with the personal one first.
  replace_dictionary_entries({make(K::Ord, "ki")});
  const std::vector<std::string> terms = dictionary_terms_snapshot();
  EXPECT_EQ(std::count_if(terms.begin(), terms.end(), [](const std::string& t) { return base::unicode::to_lower(t) == "ki"; }),
            1);
  EXPECT_EQ(terms.front(), "ki");
  EXPECT_EQ(terms.size(), 32u);
  // A switched-off snippet with blanks around its text still keeps the default out, so the total
  // is again 1 + 31, and index 1 is the entry right after it.
  const std::vector<KvislDictEntry> full = with_default_entries({make(K::Tekstbit, " KI ", {}, false)});
  EXPECT_EQ(full.size(), 32u) << "kind and enabled play no part";
  EXPECT_EQ(full[1].written, "ChatGPT");
}

TEST(DictionaryLists, TermsAndWordFormsOfAList) {
  const std::vector<KvislDictEntry> towns = {make(K::Ord, "Oslo"), make(K::Ord, "oslo"), make(K::Ord, " Bergen "),
                                             make(K::Ord, "Tromsø", {}, false), make(K::Tekstbit, "Hilsen", {"hilsen"})};
  // "oslo" repeats "Oslo" without regard to case, " Bergen " is trimmed, and the switched-off town
  // and the snippet give no term, which leaves two of five.
  EXPECT_EQ(collect_dictionary_terms(towns), (std::vector<std::string>{"Oslo", "Bergen"}));

  using Forms = DictionaryWordForms;
  struct Case {
    std::vector<KvislDictEntry> entries;
    Forms forms;
  };
  // Word forms differ from terms in that spellings differing by case stay apart, sorted by bytes:
  // "A", "a", "b". For an identical written form the first entry wins and the second one's spoken
  // forms are not added.
  const std::vector<Case> cases = {
      {{make(K::Ord, "b"), make(K::Ord, "A"), make(K::Ord, "a")}, Forms{{"A", {}}, {"a", {}}, {"b", {}}}},
      {{make(K::Ord, "Oslo", {"oslo"}), make(K::Ord, "Oslo", {"åslo"})}, Forms{{"Oslo", {"oslo"}}}},
      {{make(K::Ord, "oslo"), make(K::Ord, "Oslo")}, Forms{{"Oslo", {}}, {"oslo", {}}}},
      // Trimmed forms, blank spoken forms and blank, switched-off and snippet entries left out;
      // Å sorts after the ASCII letters by its bytes.
      {{make(K::Erstatt, " Ål ", {" aal ", " ", "ål"}), make(K::Ord, "  "), make(K::Ord, "Bodø", {}, false),
        make(K::Tekstbit, "Hei", {"hei"}), make(K::Erstatt, "Zz", {"z"})},
       Forms{{"Zz", {"z"}}, {"Ål", {"aal", "ål"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(collect_dictionary_word_forms(c.entries), c.forms);
}

TEST_F(ActiveDictionary, APinnedDictionaryKeepsTheBenchmarksListAgainstLoadsAndCompanyRefreshes) {
  set_company_words({make(K::Ord, "Firma")});
  speedtest_set_dictionary({make(K::Ord, "Nordkapp")});
  EXPECT_TRUE(dictionary_pinned());
  // Company words were set just before the pin, so an empty list shows that pinning clears them.
  EXPECT_TRUE(company_dictionary_entries().empty());
  EXPECT_EQ(written_of(active_dictionary_entries()), std::vector<std::string>{"Nordkapp"});

  set_company_words({make(K::Ord, "Firma")});
  EXPECT_TRUE(company_dictionary_entries().empty()) << "a company refresh changes nothing";
  // The false result reports that the pin held; the check after the start-up load covers both
  // attempts together.
  EXPECT_FALSE(replace_dictionary_entries_unless_pinned({make(K::Ord, "Lagret")}));
  load_dictionary_at_start(base::Result<std::filesystem::path, std::string>(base::err(std::string("no folder"))));
  EXPECT_EQ(written_of(active_dictionary_entries()), std::vector<std::string>{"Nordkapp"});
  EXPECT_FALSE(has_term_folded(dictionary_terms_snapshot(), "firma"));

  // A word saved on the screen still replaces the personal entries.
  replace_dictionary_entries({make(K::Ord, "Nordkapp"), make(K::Ord, "Lofoten")});
  EXPECT_TRUE(has_term_folded(dictionary_terms_snapshot(), "lofoten"));
}

TEST_F(ActiveDictionary, TheStartUpLoadInstallsTheListKeptWithoutAnAccount) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const std::filesystem::path data =
      std::filesystem::path(::testing::TempDir()) / ("kv-active-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  // No owner in the path stands for the list used without an account. The write is asserted
  // because the load below has nothing to find without it.
  ASSERT_TRUE(write_dictionary_file(dictionary_path(data, std::nullopt), std::vector<KvislDictEntry>{make(K::Ord, "Senja")}));
  load_dictionary_at_start(data);
  EXPECT_EQ(written_of(active_dictionary_entries()), std::vector<std::string>{"Senja"});
  // Loaded words come before the defaults in the terms.
  EXPECT_EQ(dictionary_terms_snapshot().front(), "Senja");
  std::filesystem::remove_all(data);
}

TEST_F(ActiveDictionary, TheCompiledDictionaryFollowsTheReplacedEntries) {
  // Copies the corrected text out while the dictionary is available to the callback, and fails the
  // test if there is no usable one.
  const auto near = [](std::string_view text) {
    std::string out;
    EXPECT_TRUE(with_compiled_dictionary(
        [&](const kvisl_text::SeededDictionary& d) { out = kvisl_text::near_match_dictionary(text, d.near_index); }));
    return out;
  };
  // The defaults alone: every built-in entry, the three ordinary words among them too.
  ASSERT_NE(compiled_dictionary_snapshot(), nullptr);
  EXPECT_EQ(compiled_dictionary_snapshot()->entries.size(), 32u);
  EXPECT_EQ(near("open ais"), "open ais");

  // Near matching carries the ending over: "open ais" is close to the spoken form "open ai" and
  // becomes "OpenAIs", where the defaults alone left it as it was.
  replace_dictionary_entries({make(K::Erstatt, "OpenAI", {"open ai"})});
  EXPECT_EQ(near("open ais"), "OpenAIs");
  const auto compiled = compiled_dictionary_snapshot();
  // One entry, not 33: with a personal list in force the defaults are no longer compiled, though
  // the terms still include them.
  ASSERT_EQ(compiled->entries.size(), 1u);
  EXPECT_EQ(compiled->entries[0].scope, kvisl_text::DictScope::Personlig);
  EXPECT_EQ(compiled->entries[0].kind, kvisl_text::DictKind::Erstatt);

  // A company replacement reaches the normaliser too; a snapshot taken before keeps its own.
  set_company_words({make(K::Erstatt, "Nord Pool", {"nordpol"})});
  // One personal and one company entry. The change builds a new dictionary, so the snapshot held
  // from before still has its single entry.
  EXPECT_EQ(compiled_dictionary_snapshot()->entries.size(), 2u);
  EXPECT_EQ(compiled->entries.size(), 1u);
}

TEST_F(ActiveDictionary, APoisonedCompiledDictionaryIsNotRun) {
  set_compiled_dictionary_poisoned_for_tests(true);
  bool ran = false;
  // The callback must not run at all, and the false result is how a caller learns that. The
  // snapshot is null in the same state.
  EXPECT_FALSE(with_compiled_dictionary([&](const kvisl_text::SeededDictionary&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(compiled_dictionary_snapshot(), nullptr);
  // Clearing the mark is enough to make the dictionary usable again, with no entries replaced in
  // between.
  set_compiled_dictionary_poisoned_for_tests(false);
  EXPECT_TRUE(with_compiled_dictionary([&](const kvisl_text::SeededDictionary&) { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kvisl
