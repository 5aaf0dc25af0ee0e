/*
 * Holds the stored word list to its accepted file forms, error texts, owner-based paths,
 * comparison rule and handling of damaged files. The file tests write bytes to one path in a
 * scratch folder, read them through parse_dict_entries and compare whole entries or whole
 * messages; what write_dictionary_file stores is read back the same way. Parsing is strict and
 * fails the whole list, while load_dictionary turns the same faults into an empty one. The last
 * test works on entries in memory and sets the process-wide active dictionary, so it has to reset
 * that before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.hpp"
#include "base/fs.hpp"
#include "base/testing/test_files.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/dict_store/entries.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes that run side by side out of each other's
// files.
class WordListFile : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces the file's content on each call. Binary mode keeps the bytes as given, and the
  // temporary stream closes at the semicolon, so the parser sees the full text.
  base::Result<std::vector<KvislDictEntry>, std::string> parse(std::string_view text) {
    std::ofstream(path_, std::ios::binary) << text;
    return parse_dict_entries(path_);
  }
  fs::path dir_ = fs::path(::testing::TempDir()) / ("kv-dict-" + std::to_string(::getpid()));
  fs::path path_ = dir_ / "ord.json";
};

KvislDictEntry entry(std::string id, KvislDictKind kind, std::vector<std::string> spoken, std::string written,
                     bool enabled, KvislDictSource source, std::int64_t added) {
  return KvislDictEntry{std::move(id), kind, std::move(spoken), std::move(written), enabled, source, added};
}

TEST_F(WordListFile, ImportFormsAndTheStoreFormRead) {
  using K = KvislDictKind;
  using S = KvislDictSource;
  struct Case {
    std::string text;
    std::vector<KvislDictEntry> want;
  };
  // One list may mix plain strings, "write" objects and store-form objects. The first two get the
  // id import-N from their place in the list, counted from 0; a store-form object without an id
  // keeps an empty one. An absent source is Manuell, but an unknown one such as "sky" or "bruker"
  // is Import. Of "tromse", "TROMSø", 7 and "tromse", both "tromse" stay: repeats among the
  // sound-alikes are not removed. A "sounds_like" that is no list counts as empty.
  const std::vector<Case> cases = {
      {"[]", {}},
      // Sound-alikes equal to the word ignoring ASCII case, and ones that are no text, are left out.
      {R"(["Bodø", {"write": "Tromsø", "sounds_like": ["tromse", "TROMSø", 7, "tromse"]}, {"write": "Alta", "sounds_like": 3}])",
       {entry("import-0", K::Ord, {}, "Bodø", true, S::Import, 0),
        entry("import-1", K::Ord, {"tromse", "tromse"}, "Tromsø", true, S::Import, 0),
        entry("import-2", K::Ord, {}, "Alta", true, S::Import, 0)}},
      {R"({"entries": [{"added": 5, "enabled": false, "id": "rettet-5", "kind": "erstatt", "source": "Rettet",
           "spoken": ["a"], "written": "B", "scope": "Personlig"}], "version": 1})",
       {entry("rettet-5", K::Erstatt, {"a"}, "B", false, S::Rettet, 5)}},
      // Missing members take their defaults; an origin this version does not know is an import.
      {R"([{"written": "Kvisla", "source": "sky"}, {"kind": "Tekstbit", "written": "Hilsen", "added": -3}])",
       {entry("", K::Ord, {}, "Kvisla", true, S::Import, 0), entry("", K::Tekstbit, {}, "Hilsen", true, S::Manuell, -3)}},
      // The spoken forms of the screen's import example; accepted spellings of kinds and sources.
      {R"(["Lofoten", {"write": "Oslo", "sounds_like": ["oslo", "åslo", 5]}])",
       {entry("import-0", K::Ord, {}, "Lofoten", true, S::Import, 0),
        entry("import-1", K::Ord, {"åslo"}, "Oslo", true, S::Import, 0)}},
      {R"([{"kind": "Ord", "written": "a", "source": "Manuell"}, {"kind": "ord", "written": "b", "source": "bruker"}])",
       {entry("", K::Ord, {}, "a", true, S::Manuell, 0), entry("", K::Ord, {}, "b", true, S::Import, 0)}},
  };
  for (const Case& c : cases) {
    auto got = parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST_F(WordListFile, AnyFaultFailsTheWholeListWithItsReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A bad value names its entry, counted from 0; broken JSON names line and column; an unreadable
  // file names its path. Columns count bytes: in ["Bodø", the ø takes two, so the text ends at
  // column 9. The repeated "written" is reported at 27, the closing quote of the second key. 1.0
  // is refused for "added" although it is a whole number.
  const std::vector<Case> cases = {
      {R"({"version": 1})", "no \"entries\" list"},
      {R"({"entries": {}})", "no \"entries\" list"},
      {R"("Bodø")", "expected a list of entries"},
      {R"([{"written": "x", "added": 1.0}])", "entry 0: invalid type: floating point `1.0`, expected i64"},
      {R"([{"written": "x", "kind": 7}])",
       "entry 0: invalid type: integer `7`, expected string or map"},
      {R"([{"written": "x", "written": "y"}])", "duplicate field `written` at line 1 column 27"},
      {"[\"Bodø\",", "EOF while parsing a value at line 1 column 9"},
      {"[\"\xff\"]", path_.string() + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto got = parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
  auto missing = parse_dict_entries(dir_ / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir_ / "none.json").string() + ": No such file or directory (os error 2)");
}

TEST_F(WordListFile, AnEntryOfAKindANewerVersionWroteIsLeftAsItIs) {
  using K = KvislDictKind;
  using S = KvislDictSource;
  // Kept as text so that it can be compared after the write; "url" is a member the entry type has
  // no place for.
  const std::string unknown = R"({"id":"lenke-1","kind":"lenke","written":"kvisla.no","url":"https://kvisla.no"})";
  base::testing::spit(path_, R"({"entries":[{"id":"a","kind":"ord","written":"Lofoten"},)" + unknown +
                                 R"(,{"id":"b","kind":"tekstbit","spoken":["hilsen"],"written":"Med vennlig hilsen"}],"version":2})");
  auto read = parse_dict_entries(path_);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (std::vector<KvislDictEntry>{entry("a", K::Ord, {}, "Lofoten", true, S::Manuell, 0),
                                                entry("b", K::Tekstbit, {"hilsen"}, "Med vennlig hilsen", true, S::Manuell, 0)}));
  // A change of the others stores them and the unknown entry as it was.
  read->push_back(entry("c", K::Ord, {}, "Bodø", true, S::Manuell, 3));
  // The entries passed in do not hold the unknown one, so the writer must take it from the file it
  // is about to replace. Writing without that step would lose it.
  ASSERT_TRUE(write_dictionary_file(path_, *read));
  auto back = parse_dict_entries(path_);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *read);
  auto tree = base::json::parse(MUST(base::read_file(path_)));
  ASSERT_TRUE(tree);
  const auto& stored = tree->find("entries")->as_array();
  // Entries a, b and c, then the unknown one: it stood between a and b and now comes last.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(base::json::to_string(stored[3]), base::json::to_string(*base::json::parse(unknown)));
}

TEST_F(WordListFile, ASavedListIsTheGoldenTextAndReadsBackTheSame) {
  using K = KvislDictKind;
  using S = KvislDictSource;
  // Covers the three kinds and three sources, a disabled entry, a negative time, and a line feed
  // and quotes that need escaping.
  const std::vector<KvislDictEntry> entries = {
      entry("manuell-1700000000", K::Ord, {}, "Lofoten", true, S::Manuell, 1700000000),
      entry("rettet-5", K::Erstatt, {"open ai", "åpen ai"}, "OpenAI", false, S::Rettet, 5),
      entry("import-2", K::Tekstbit, {"hilsen"}, "Med vennlig hilsen\nOla \"Nordmann\"", true, S::Import, -1),
  };
  ASSERT_TRUE(write_dictionary_file(path_, entries));
  const std::string golden =
      MUST(base::read_file(fs::path(KV_SOURCE_DIR) / "src/2_tools/dict_store/tests/data/saved_list.json"));
  EXPECT_EQ(MUST(base::read_file(path_)), golden);
  auto back = parse_dict_entries(path_);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, entries);

  // A folder that does not exist is the write's error, named with the path.
  const fs::path nowhere = dir_ / "none" / "ord.json";
  // The writer does not create the folder. The check stops at the path, as the rest of the message
  // is the system's.
  auto failed = write_dictionary_file(nowhere, entries);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(nowhere.string() + ": ")) << failed.error();
}

TEST(WordListPaths, OwnerKeysAndFiles) {
  const std::string long_owner(65, 'a');
  const std::string longest(64, 'a');
  struct Case {
    std::string owner;
    std::string key;
  };
  // Small letters, digits and hyphens stand as they are up to 64 characters. One more character, a
  // letter outside ASCII, an underscore or an empty owner gives the SHA-256 in hex instead, so the
  // key is never empty and never longer than 64.
  const std::vector<Case> cases = {
      {"abc-123", "abc-123"},
      {"0b5f8e2a-7c1d-4f3e-9a6b-2d8c4e1f7a90", "0b5f8e2a-7c1d-4f3e-9a6b-2d8c4e1f7a90"},
      {longest, longest},
      {long_owner, base::sha256_hex(long_owner)},
      {"blåbær", base::sha256_hex("blåbær")},
      {"a_b", base::sha256_hex("a_b")},
      {"", base::sha256_hex("")},
  };
  for (const Case& c : cases) EXPECT_EQ(owner_file_key(c.owner), c.key) << c.owner;
  EXPECT_EQ(base::sha256_hex("blåbær").size(), 64u);
  // Without an owner there is one list directly in the data folder; an owner's list lies under
  // "ordlister".
  EXPECT_EQ(dictionary_path("/d", std::nullopt), fs::path("/d/dictionary.json"));
  EXPECT_EQ(dictionary_path("/d", "abc-123"), fs::path("/d/ordlister/abc-123.json"));
  EXPECT_EQ(dictionary_path("/d", "blåbær"), fs::path("/d/ordlister") / (base::sha256_hex("blåbær") + ".json"));
}

TEST(WordListIdentity, SameDictEntryComparesKindEnabledWrittenAndSpoken) {
  using K = KvislDictKind;
  using S = KvislDictSource;
  const KvislDictEntry base = entry("a", K::Ord, {"x"}, "Oslo", true, S::Manuell, 1);
  struct Case {
    KvislDictEntry other;
    bool same;
  };
  // Outer spaces are ignored in the written form but not in a spoken one, and case counts. The
  // spoken lists must match in length too: {"x", "x"} differs from {"x"}.
  const std::vector<Case> cases = {
      {entry("b", K::Ord, {"x"}, "  Oslo ", true, S::Import, 9), true},  // id, source, time, outer spaces
      {entry("a", K::Erstatt, {"x"}, "Oslo", true, S::Manuell, 1), false},
      {entry("a", K::Ord, {"x"}, "Oslo", false, S::Manuell, 1), false},
      {entry("a", K::Ord, {"x"}, "oslo", true, S::Manuell, 1), false},
      {entry("a", K::Ord, {" x"}, "Oslo", true, S::Manuell, 1), false},
      {entry("a", K::Ord, {"x", "x"}, "Oslo", true, S::Manuell, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_dict_entry(base, c.other), c.same) << c.other.written;
}

TEST_F(WordListFile, LoadingLeavesOutUntouchedDefaultsAndTurnsFaultsIntoTheEmptyList) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  const fs::path file = dictionary_path(data, std::nullopt);
  // ENABLED is a bare placeholder, so the text is no JSON until with_enabled has put true or false
  // in its place.
  const std::string chatgpt =
      R"({"id": "standard-chatgpt", "kind": "ord", "spoken": [], "written": "ChatGPT", "enabled": ENABLED, "source": "import", "added": 1793232000})";
  auto with_enabled = [&](std::string_view value) {
    std::string s = chatgpt;
    s.replace(s.find("ENABLED"), 7, value);
    return s;
  };
  // "Lofoten" stays import-1: ids are given by place in the file before the untouched default is
  // left out.
  std::ofstream(file, std::ios::binary) << "[" << with_enabled("true") << R"(, "Lofoten"])";
  EXPECT_EQ(load_dictionary(data, std::nullopt),
            (std::vector<KvislDictEntry>{entry("import-1", KvislDictKind::Ord, {}, "Lofoten", true, KvislDictSource::Import, 0)}));
  // A default the user switched off is the user's own entry now.
  std::ofstream(file, std::ios::binary) << "[" << with_enabled("false") << "]";
  ASSERT_EQ(load_dictionary(data, std::nullopt).size(), 1u);
  EXPECT_EQ(load_dictionary(data, std::nullopt)[0].id, "standard-chatgpt");

  std::ofstream(file, std::ios::binary) << "[{\"kind\": \"ord\", \"added\": 1.5}]";
  EXPECT_TRUE(load_dictionary(data, std::nullopt).empty());
  bool set_aside = false;
  // Loading left the damaged file where it was. Reading for a change moves it away, reports that
  // through the flag and gives an empty list, so the next write does not overwrite the damaged
  // text.
  auto damaged = read_word_list_for_change(file, &set_aside);
  ASSERT_TRUE(damaged) << "a damaged file is kept aside, not in the way";
  EXPECT_TRUE(damaged->empty());
  EXPECT_TRUE(set_aside);
  EXPECT_FALSE(fs::exists(file));
  fs::remove(file);
  EXPECT_TRUE(load_dictionary(data, std::nullopt).empty());
  auto missing = read_word_list_for_change(file);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST(DictionaryTerms, FirstSpellingOfEnabledNonSnippetEntries) {
  using K = KvislDictKind;
  using S = KvislDictSource;
  // Entries 2 and 3 equal the first once trimmed and compared without case, Ø and ø included. 4 is
  // disabled, 5 is a snippet and 6 is blank, which leaves "Tromsø" in its first spelling and the
  // trimmed "NAV".
  const std::vector<KvislDictEntry> entries = {
      entry("1", K::Ord, {}, "Tromsø", true, S::Manuell, 0),
      entry("2", K::Ord, {}, "  tromsø ", true, S::Manuell, 0),
      entry("3", K::Erstatt, {"tromse"}, "TROMSØ", true, S::Manuell, 0),
      entry("4", K::Ord, {}, "Bodø", false, S::Manuell, 0),
      entry("5", K::Tekstbit, {"hilsen"}, "Hilsen Ola", true, S::Manuell, 0),
      entry("6", K::Ord, {}, "   ", true, S::Manuell, 0),
      entry("7", K::Erstatt, {"nav"}, " NAV ", true, S::Manuell, 0),
  };
  EXPECT_EQ(collect_dictionary_terms(entries), (std::vector<std::string>{"Tromsø", "NAV"}));

  // The one-shot dictionary replaces the entries in force and the term list derived from them.
  reset_active_dictionary_for_tests();
  speedtest_set_dictionary(entries);
  EXPECT_TRUE(dictionary_pinned());
  EXPECT_EQ(active_dictionary_entries(), entries);
  EXPECT_TRUE(company_dictionary_entries().empty());
  // The built-in defaults follow the list's own terms; NAV is the user's already.
  const std::vector<std::string> terms = dictionary_terms_snapshot();
  // Two terms of the list's own and 31 built-in ones that do not repeat them, so adding or
  // removing a default changes this number.
  ASSERT_EQ(terms.size(), 33u);
  EXPECT_EQ(std::vector<std::string>(terms.begin(), terms.begin() + 3), (std::vector<std::string>{"Tromsø", "NAV", "KI"}));
  EXPECT_EQ(std::count(terms.begin(), terms.end(), "NAV"), 1);
  // The pinned dictionary is process-wide and would otherwise stay in force for later tests.
  reset_active_dictionary_for_tests();
}

}  // namespace
}  // namespace kvisl
