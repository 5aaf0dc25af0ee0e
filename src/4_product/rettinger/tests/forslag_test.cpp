// Suggestions from corrections: the tokeniser and the word tests, the learner's cases as one table,
// the reading of a history database's corrected rows, and the file of dismissed suggestions.
#include "4_product/rettinger/forslag.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>

#include "base/fs.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using K = KvislDictKind;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Builds an expected `Ord` suggestion, which carries no heard form. The defaults are one sighting
// and strong, because a word that differs by a capital inside a sentence is strong after a single
// correction.
DictSuggestion word_s(std::string w, std::uint32_t times = 1, bool strong = true) {
  return DictSuggestion{std::move(w), times, K::Ord, {}, strong};
}
// Builds an expected `Erstatt` suggestion, with the heard form as the only element of `spoken`.
// Pass false for `strong` when a plain lower-case word was seen just once.
DictSuggestion repl_s(std::string w, std::string heard, std::uint32_t times = 1, bool strong = true) {
  return DictSuggestion{std::move(w), times, K::Erstatt, {std::move(heard)}, strong};
}

TEST(CorrectionText, TokensAndSentenceStarts) {
  // The no-break space and the em space must separate words as a plain space does, and quotes and
  // punctuation must fall away from the token. A comma starts no sentence, while the exclamation
  // mark behind the closing quote, the colon and the dots do. The lone dots give no token of their
  // own, yet mark the word after them.
  const auto tokens = tokenize_correction_text("Hei, «Ola»!  Ring\u00a0meg: i\u2003morgen ... nå");
  const std::vector<CorrectionToken> expected = {
      {"Hei", "hei", true}, {"Ola", "ola", false}, {"Ring", "ring", true}, {"meg", "meg", false},
      {"i", "i", true},     {"morgen", "morgen", false}, {"nå", "nå", true},
  };
  EXPECT_EQ(tokens, expected);
  EXPECT_TRUE(tokenize_correction_text(" \t ").empty());
  EXPECT_EQ(tokenize_correction_text("ÆRLIG")[0].lower, "ærlig");

  // A digit anywhere is enough, as in "b2"; ordinals and compounds count too.
  for (const char* w : {"3", "b2", "ett", "første", "tjuefem", "hundre"}) EXPECT_TRUE(is_number_word(w)) << w;
  for (const char* w : {"og", "oslo", "katt"}) EXPECT_FALSE(is_number_word(w)) << w;
  // Both the straight and the typographic apostrophe must be recognised.
  for (const char* w : {"ikke", "aldri", "never", "don't", "can\u2019t"}) EXPECT_TRUE(is_denial_word(w)) << w;
  EXPECT_TRUE(is_denial_word("n't"));
  // Whole words are matched: "ikkeno" begins with a negation and is still none, and "nt" lacks the
  // apostrophe that makes "n't" one.
  for (const char* w : {"nt", "nå", "ikkeno"}) EXPECT_FALSE(is_denial_word(w)) << w;
  EXPECT_TRUE(is_all_caps("AS"));
  // The hyphen and the digit do not count against the capitals, but a single capital letter is too
  // little.
  EXPECT_TRUE(is_all_caps("NRK-1"));
  EXPECT_FALSE(is_all_caps("A"));
  EXPECT_FALSE(is_all_caps("As"));
}

TEST(Suggestions, TheLearnersCases) {
  std::string long_a;
  std::string long_b;
  // Two texts of 700 words that differ only at index 350. With the empty prefix counted, aligning
  // them takes 701 by 701 cells, and the table expects no suggestion from such a row.
  for (int i = 0; i < 700; ++i) {
    long_a += fmt::format("ord{} ", i);
    long_b += (i == 350 ? std::string("Brekkvoll ") : fmt::format("ord{} ", i));
  }
  // One row more than the limit of twelve, each with its own name from "Navna" to "Navnm". The
  // cast to `char` is needed, since `'a' + i` is an int and would be printed as a number.
  std::vector<Rows::value_type> thirteen;
  for (int i = 0; i < 13; ++i)
    thirteen.emplace_back(fmt::format("vi bruker navn{} nå", char('a' + i)), fmt::format("vi bruker Navn{} nå", char('a' + i)));
  struct Case {
    const char* name;
    Rows rows;
    std::vector<KvislDictEntry> entries;
    std::vector<DictSuggestion> expected;
  };
  // The results are compared as vectors, so order counts: AS comes before NORDVIK because both are
  // strong and seen once, and "as" sorts first. Where "brekk voll" was corrected three times to
  // Brekkvoll and twice to Brekvoll, only the former survives, with a count of 3. In the case
  // after it the row at a sentence start adds nothing, so three rows give a count of 2.
  const std::vector<Case> cases = {
      {"no rows", {}, {}, {}},
      {"a capital at a sentence start", {{"brekkvoll kommer i morgen", "Brekkvoll kommer i morgen"}}, {}, {}},
      {"a capital inside a sentence", {{"vi bruker brekkvoll nå", "vi bruker Brekkvoll nå"}}, {}, {word_s("Brekkvoll")}},
      {"all caps", {{"ring nordvik as", "ring NORDVIK AS"}}, {}, {word_s("AS"), word_s("NORDVIK")}},
      {"two words into one", {{"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}}, {},
       {repl_s("Brekkvoll", "brekk voll")}},
      {"a negating prefix", {{"det er mulig nå", "det er umulig nå"}, {"en ikke-røyker her", "en røyker her"}}, {}, {}},
      {"negations and numbers", {{"vi har ikke bil", "vi har aldri bil"}, {"vi har to biler", "vi har 2 biler"},
                                 {"vi har tre biler", "vi har Trio biler"}, {"we don't go", "we dont go"}}, {}, {}},
      {"a run of four words", {{"a b c d e f g h i j", "a b Xx Yy Zz Ww e f g h i j"}}, {}, {}},
      {"a single stop word heard", {{"det var fint", "dette var fint"}}, {}, {}},
      {"fewer than half unchanged", {{"en to tre fire", "Fem seks sju fire"}}, {}, {}},
      {"one replacement per heard form",
       {{"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}, {"vi bruker brekk voll nå", "vi bruker Brekvoll nå"},
        {"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}, {"vi bruker brekk voll nå", "vi bruker Brekvoll nå"},
        {"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}},
       {}, {repl_s("Brekkvoll", "brekk voll", 3)}},
      {"name-like and sentence-start candidates of one heard form",
       {{"brekk voll kommer", "Brekkvoll kommer"}, {"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"},
        {"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}},
       {}, {repl_s("Brekkvoll", "brekk voll", 2)}},
      {"an enabled entry blocks, case-sensitively; a disabled one does not",
       {{"vi bruker brekkvoll nå", "vi bruker Brekkvoll nå"}, {"ring nordvik nå", "ring Nordvik nå"},
        {"vi bruker oslo nå", "vi bruker Oslo nå"}},
       {KvislDictEntry{"a", K::Ord, {}, " Brekkvoll ", true, KvislDictSource::Manuell, 0},
        KvislDictEntry{"b", K::Ord, {}, "nordvik", true, KvislDictSource::Manuell, 0},
        KvislDictEntry{"c", K::Ord, {}, "Oslo", false, KvislDictSource::Manuell, 0}},
       {word_s("Nordvik"), word_s("Oslo")}},
      {"a replacement's heard form in an entry", {{"vi bruker brekk voll nå", "vi bruker Brekkvoll nå"}},
       {KvislDictEntry{"a", K::Erstatt, {" Brekk Voll "}, "Brekvoll", true, KvislDictSource::Manuell, 0}}, {}},
      {"a row of 701 by 701 cells", {{long_a, long_b}}, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestions_from_corrections(c.rows, c.entries, {}), c.expected) << c.name;

  // All thirteen tie on strength and count, so the lower-cased word decides: "Navna" to "Navnl"
  // stay and "Navnm" is cut.
  const auto cut = suggestions_from_corrections(Rows(thirteen.begin(), thirteen.end()), {}, {});
  ASSERT_EQ(cut.size(), 12u);
  EXPECT_EQ(cut.front().word, "Navna");
  EXPECT_EQ(cut.back().word, "Navnl");

  // Strong first, then more often, then by the lower-cased word.
  const Rows mixed = {{"vi tok bussen nå", "vi tok Bussen nå"}, {"vi tok kattx nå", "vi tok kattz nå"},
                      {"vi tok kattx nå", "vi tok kattz nå"}, {"vi tok hundx nå", "vi tok hundz nå"}};
  // "kattz" was seen twice and is therefore strong, and its count puts it before "Bussen", which
  // is strong after one sighting for its capital. "hundz" has neither and comes last.
  EXPECT_EQ(suggestions_from_corrections(mixed, {}, {}),
            (std::vector{repl_s("kattz", "kattx", 2), word_s("Bussen"), repl_s("hundz", "hundx", 1, false)}));
  // A dismissed key is lower-cased, so ">bussen" removes "Bussen"; the part before ">" is empty
  // for a suggestion without a heard form.
  EXPECT_EQ(suggestions_from_corrections(mixed, {}, {"kattx>kattz", ">bussen"}),
            (std::vector{repl_s("hundz", "hundx", 1, false)}));
}

// Gives each test a scratch directory of its own and removes it with everything in it afterwards.
class DismissedSuggestions : public ::testing::Test {
 protected:
  fs::path dir_;
  void SetUp() override { dir_ = base::testing::scratch_test_dir("kv-rettinger"); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(DismissedSuggestions, KeysAreStoredSortedAndADamagedFileIsKeptAndReplaced) {
  ASSERT_TRUE(dismiss_suggestion_in(dir_, "Nordvik", std::nullopt));
  ASSERT_TRUE(dismiss_suggestion_in(dir_, "Brekkvoll", "Brekk voll "));
  // An empty heard form must give the same key as none at all, so this third call adds nothing to
  // the file.
  ASSERT_TRUE(dismiss_suggestion_in(dir_, "Nordvik", ""));
  const fs::path file = dismissed_suggestions_path(dir_);
  // The file is sorted by bytes and ">" comes before "b", so the key without a heard form stands
  // first whatever the order of the calls.
  EXPECT_EQ(*base::read_file(file), R"([">nordvik","brekk voll>brekkvoll"])");
  EXPECT_EQ(read_dismissed_suggestions(file), (std::set<std::string>{">nordvik", "brekk voll>brekkvoll"}));

  // The list reads a damaged file as empty; a dismissal keeps it as a copy beside the new file,
  // which holds only the new key.
  for (const std::string bad : {"[\"a\"] x", "{\"a\":1}", "[1]", "not json"}) {
    // Copies left by the round before are removed first, so that the check below finds exactly the
    // one made in this round.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().find(".skadet-") != std::string::npos) fs::remove(e.path());
    base::testing::spit(file, bad);
    EXPECT_TRUE(read_dismissed_suggestions(file).empty()) << bad;
    auto dismissed = dismiss_suggestion_in(dir_, "Oslo", std::nullopt);
    ASSERT_TRUE(dismissed) << bad << ": " << dismissed.error();
    EXPECT_EQ(*base::read_file(file), R"([">oslo"])") << bad;
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("ordforslag-avvist.json.skadet-")) kept.push_back(*base::read_file(e.path()));
    // The copy must hold the damaged content byte for byte.
    EXPECT_EQ(kept, std::vector<std::string>{bad});
  }
  EXPECT_TRUE(read_dismissed_suggestions(dir_ / "none" / "ordforslag-avvist.json").empty());
}

TEST_F(DismissedSuggestions, CorrectedRowsOfTheOwnerNewestCorrectionFirst) {
  const fs::path db_path = dir_ / "history.db";
  {
    // The inner block closes this connection before `read_corrected_rows` opens the same file.
    SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE transcription_history (id INTEGER PRIMARY KEY, post_processed_text TEXT, "
        "transcription_text TEXT NOT NULL, corrected_text TEXT, corrected_at INTEGER, timestamp INTEGER NOT NULL, "
        "eier TEXT);"
        "INSERT INTO transcription_history VALUES (1, NULL, 'eldst', 'Eldst', NULL, 10, 'user-1');"
        "INSERT INTO transcription_history VALUES (2, 'pusset', 'rå', 'Pusset', 30, 20, 'user-1');"
        "INSERT INTO transcription_history VALUES (3, NULL, 'midt', 'Midt', 25, 5, 'user-1');"
        "INSERT INTO transcription_history VALUES (4, NULL, 'tom', '', 40, 40, 'user-1');"
        "INSERT INTO transcription_history VALUES (5, NULL, 'annen', 'Annen', 50, 50, 'user-2');"
        "INSERT INTO transcription_history VALUES (6, NULL, 'uten', 'Uten', 60, 60, NULL);");
  }
  auto rows = read_corrected_rows(db_path, std::string("user-1"));
  ASSERT_TRUE(rows) << rows.error();
  // Row 2 shows that the processed text is preferred to the raw one. Row 3 has the lowest
  // `timestamp` but still comes before row 1, so the time of the correction decides; row 1 has
  // none and ends last. Row 4 drops out for its empty correction.
  EXPECT_EQ(*rows, (Rows{{"pusset", "Pusset"}, {"midt", "Midt"}, {"eldst", "Eldst"}}));
  // No owner means the rows whose `eier` is NULL, not the rows of everyone.
  auto signed_out = read_corrected_rows(db_path, std::nullopt);
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(*signed_out, (Rows{{"uten", "Uten"}}));
  // A file that is no database must give an error, not an empty list.
  base::testing::spit(dir_ / "broken.db", "not a database at all, not at all, not at all");
  EXPECT_FALSE(read_corrected_rows(dir_ / "broken.db", std::nullopt));
}

}  // namespace
}  // namespace kvisl
