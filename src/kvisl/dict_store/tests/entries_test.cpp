#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kvisl/dict_store/active.hpp"
#include "kvisl/dict_store/entries.hpp"
#include "kvisl/polish/helhet/dictionary_terms.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

class WordListFile : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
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
  const std::vector<Case> cases = {
      {R"({"version": 1})", "no \"entries\" list"},
      {R"({"entries": {}})", "no \"entries\" list"},
      {R"("Bodø")", "expected a list of entries"},
      {R"(["Bodø", {"kind": "ordet"}])",
       "entry 1: unknown variant `ordet`, expected one of `Ord`, `ord`, `Erstatt`, `erstatt`, `Tekstbit`, `tekstbit`"},
      {R"([{"written": "x", "added": 1.0}])", "entry 0: invalid type: floating point `1.0`, expected i64"},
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

TEST(DictionaryTerms, FirstSpellingOfEnabledNonSnippetEntries) {
  using K = KvislDictKind;
  using S = KvislDictSource;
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
  speedtest_set_dictionary(entries);
  EXPECT_TRUE(dictionary_pinned());
  EXPECT_EQ(active_dictionary_entries(), entries);
  EXPECT_TRUE(company_dictionary_entries().empty());
  EXPECT_EQ(dictionary_terms_snapshot(), (std::vector<std::string>{"Tromsø", "NAV"}));
}

}  // namespace
}  // namespace kvisl
