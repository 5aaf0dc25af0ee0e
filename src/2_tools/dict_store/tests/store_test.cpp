// The word-list screen's changes: adding and removing entries in the owner's file, what the
// active dictionary and the next run's prompt terms see afterwards, the wake-up of the sync, and
// a list file that cannot be read, kept aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "2_tools/konto/tests/memory_credentials.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/testing/test_files.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "1_ground/settings/settings.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using K = KvislDictKind;
using S = KvislDictSource;

// The one second this file's clock stands at. Ids and `added` are built from it, so a plain add is
// expected to give exactly the id `manuell-1800000000`.
constexpr std::int64_t kSecond = 1'800'000'000;

// An entry as the screen hands it in, before it has an id or a time. With `source` left out, the
// stored entry is expected to be `Manuell`.
NewDictEntry new_entry(std::string written, std::vector<std::string> spoken = {}, K kind = K::Ord,
                       std::optional<S> source = std::nullopt) {
  return NewDictEntry{kind, std::move(written), std::move(spoken), source};
}

// A complete entry as the file holds it. The defaults equal what a plain add at `kSecond` yields,
// so a case spells out just what differs from that.
KvislDictEntry stored(std::string id, std::string written, std::vector<std::string> spoken = {}, bool enabled = true,
                      S source = S::Manuell, std::int64_t added = kSecond, K kind = K::Ord) {
  return KvislDictEntry{std::move(id), kind, std::move(spoken), std::move(written), enabled, source, added};
}

TEST(AddDictionaryEntry, NewWordsExistingWordsAndTheirIds) {
  const std::string s = std::to_string(kSecond);
  struct Case {
    std::string name;
    std::vector<KvislDictEntry> before;
    std::vector<NewDictEntry> added;
    std::vector<KvislDictEntry> after;
  };
  // In "the same word again" the lookup ignores case. The old entry keeps its id, kind, source and
  // time, is switched on, and gains "lofotten", while "LOFOTEN" is dropped as a repeat of
  // "lofoten". New ids count upwards until one is free: with `manuell-1800000000` and its `-2`
  // both taken, "c" gets `-3`. An `Import` entry still gets the prefix `manuell-`.
  const std::vector<Case> cases = {
      {"trimmed word and spoken forms", {}, {new_entry("  Lofoten ", {" lofoten ", ""})},
       {stored("manuell-" + s, "Lofoten", {"lofoten"})}},
      {"the same word again",
       {stored("manuell-1", "Lofoten", {"lofoten"}, false, S::Import, 1)},
       {new_entry("lofoten", {"LOFOTEN", "lofotten"}, K::Erstatt, S::Rettet)},
       {stored("manuell-1", "Lofoten", {"lofoten", "lofotten"}, true, S::Import, 1)}},
      {"two words in one second", {}, {new_entry("Senja"), new_entry("Andøya")},
       {stored("manuell-" + s, "Senja"), stored("manuell-" + s + "-2", "Andøya")}},
      {"a doubled id", {stored("manuell-" + s, "a"), stored("manuell-" + s + "-2", "b")}, {new_entry("c")},
       {stored("manuell-" + s, "a"), stored("manuell-" + s + "-2", "b"), stored("manuell-" + s + "-3", "c")}},
      {"sources and their prefixes", {},
       {new_entry("Rettet", {}, K::Ord, S::Rettet), new_entry("Import", {}, K::Tekstbit, S::Import)},
       {stored("rettet-" + s, "Rettet", {}, true, S::Rettet),
        stored("manuell-" + s, "Import", {}, true, S::Import, kSecond, K::Tekstbit)}},
      {"a blank word", {stored("x", "Oslo")}, {new_entry(" \t ", {"oslo"})}, {stored("x", "Oslo")}},
      // The stored form is lower-cased untrimmed: a word stored with spaces is not found again.
      {"a stored word with spaces", {stored("x", " Oslo")}, {new_entry("oslo")},
       {stored("x", " Oslo"), stored("manuell-" + s, "oslo")}},
  };
  for (const Case& c : cases) {
    const fs::path data = base::testing::scratch_test_dir("kv-dict-add");
    std::vector<KvislDictEntry> list = c.before;
    // The adds run in turn on one list within the same second, so the second sees the id the first
    // has taken. A blank word must also report success, though it leaves the list as it was.
    for (const NewDictEntry& e : c.added) EXPECT_TRUE(add_dictionary_entry(data, list, e, kSecond)) << c.name;
    EXPECT_EQ(list, c.after) << c.name;
    fs::remove_all(data);
  }
}

// The active dictionary and the sync's sender belong to the process, not to a test, so the fixture
// resets the dictionary on both sides of a test and clears the sender after it.
class WordListScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The changes ask who is signed in; the account they find is the process's, never the machine's.
    (void)konto::test_support::memory_account();
    fs::create_directories(data_);
    reset_active_dictionary_for_tests();
  }
  void TearDown() override {
    // A test's receiver is a local of its body and is already gone here; the sender must not stay
    // behind for the next test's changes to use.
    word_list_sync_sender().lock()->reset();
    reset_active_dictionary_for_tests();
    fs::remove_all(data_);
  }
  fs::path file() const { return dictionary_path(data_, std::nullopt); }

  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the path, which is why `TearDown` removes the folder.
  fs::path data_ = fs::path(::testing::TempDir()) / ("kv-screen-" + std::to_string(::getpid()));
  base::ManualClock clock_{base::WallTime{std::chrono::seconds(kSecond)}};
};

TEST_F(WordListScreen, AnAddedWordIsStoredInForceAndInTheNextRunsPromptTerms) {
  // `try_recv` takes a wake-up out of the channel without waiting, so each check below sees what
  // has been sent since the check before it.
  auto [sender, wakes] = base::make_channel<WordListWake>();
  *word_list_sync_sender().lock() = sender;

  ASSERT_TRUE(dict_add_in(data_, new_entry("  Lofoten ", {" lofoten ", ""}), clock_));
  const std::vector<KvislDictEntry> want = {stored("manuell-" + std::to_string(kSecond), "Lofoten", {"lofoten"})};
  EXPECT_EQ(MUST(parse_dict_entries(file())), want);
  EXPECT_EQ(load_dictionary(data_, std::nullopt), want);
  EXPECT_EQ(active_dictionary_entries(), want);
  // The owner's word stands first among the terms. The same call after the removal needs other
  // terms to be there, as `front()` requires a list that is not empty.
  EXPECT_EQ(dictionary_terms_snapshot().front(), "Lofoten");
  const std::vector<std::string> prompt = vimse::prompt_terms(vimse::AppSettings{});
  EXPECT_NE(std::find(prompt.begin(), prompt.end(), "Lofoten"), prompt.end());
  EXPECT_TRUE(wakes.try_recv()) << "the sync is woken";

  ASSERT_TRUE(dict_remove_in(data_, want[0].id, clock_));
  EXPECT_TRUE(load_dictionary(data_, std::nullopt).empty());
  EXPECT_NE(dictionary_terms_snapshot().front(), "Lofoten");
  EXPECT_TRUE(wakes.try_recv());

  // With the clock fixed at `kSecond` no entry here was given the id `manuell-1`, so this removal
  // finds nothing.
  auto refused = dict_remove_in(data_, "manuell-1", clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no such entry");
  EXPECT_FALSE(wakes.try_recv()) << "a refused change wakes nothing";
}

TEST_F(WordListScreen, RemovingAnIdHeldTwiceRemovesBoth) {
  // Written straight to the file, because an add avoids ids that are taken and could not produce
  // the doubled "d".
  ASSERT_TRUE(write_dictionary_file(file(), std::vector<KvislDictEntry>{stored("d", "a"), stored("k", "b"), stored("d", "c")}));
  ASSERT_TRUE(dict_remove_in(data_, "d", clock_));
  EXPECT_EQ(load_dictionary(data_, std::nullopt), std::vector<KvislDictEntry>{stored("k", "b")});
  // A missing file has no entries to remove, and stays missing.
  fs::remove(file());
  EXPECT_EQ(dict_remove_in(data_, "k", clock_).error(), "no such entry");
  EXPECT_FALSE(fs::exists(file()));
}

// A list file that does not read is kept beside itself, as the other stores keep theirs, and the
// add goes on from an empty list; an owner's agreed sync state is forgotten with it, so the sync
// brings the table's words back instead of deleting them.
TEST_F(WordListScreen, ADamagedFileIsKeptAsideAndAddsGoOn) {
  // Three ways of not reading: sound JSON with a number as its kind, JSON that is cut off, and
  // bytes that are not UTF-8.
  const std::vector<std::string> damaged = {"[{\"kind\": 7, \"written\": \"Lofoten\"}]", "{\"entries\": [\"Senja\"",
                                            "\xff\xfe"};
  // Gathers the contents of the copies beside `file`. Names are matched up to ".skadet-" because
  // the ending varies.
  const auto kept = [&](const fs::path& file) {
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with(file.filename().string() + ".skadet-"))
        copies.push_back(MUST(base::read_file(e.path())));
    return copies;
  };
  for (const std::string& bytes : damaged) {
    { std::ofstream(file(), std::ios::binary) << bytes; }
    // The screen shows the empty list.
    EXPECT_TRUE(load_dictionary(data_, std::nullopt).empty());
    // Capturing starts after the plain load, so the message checked below is one written by the
    // add.
    base::log::ScopedCapture logs;
    ASSERT_TRUE(dict_add_in(data_, new_entry("Andøya"), clock_)) << bytes;
    EXPECT_EQ(MUST(parse_dict_entries(file())).size(), 1u);
    EXPECT_EQ(kept(file()), std::vector<std::string>{bytes});
    EXPECT_TRUE(logs.contains("Unreadable word list kept as " + file().string() + ".skadet-"));
    // Clears away this round's copy; otherwise the next round's `kept` would find two.
    for (const auto& e : fs::directory_iterator(data_))
      if (e.path() != file()) fs::remove(e.path());
  }
  // "Andøya" was added three times, each time from an empty list, and the active dictionary
  // followed the file: one entry, not three.
  EXPECT_EQ(active_dictionary_entries().size(), 1u);

  const fs::path owned = dictionary_path(data_, "user-1");
  fs::create_directories(owned.parent_path());
  // Had this agreed row outlived the list, the sync would take the empty list to mean that the
  // owner deleted "lofoten".
  write_word_list_sync_state(data_, WordListSyncState{"user-1", {{"lofoten", "abc"}}});
  { std::ofstream(owned, std::ios::binary) << "{ not json"; }
  EXPECT_TRUE(MUST(owner_list_for_change(data_, "user-1")).empty());
  EXPECT_EQ(kept(owned), std::vector<std::string>{"{ not json"});
  // The state is emptied rather than removed: the account stays in it, without rows.
  EXPECT_EQ(read_word_list_sync_state(word_list_sync_state_path(data_, "user-1")), (WordListSyncState{"user-1", {}}));
}

TEST_F(WordListScreen, AListSavedForAnotherOwnerLeavesTheActiveDictionaryAlone) {
  // In force in memory alone; no file is written for it, so any change seen below comes from the
  // saves.
  replace_dictionary_entries({stored("x", "Senja")});
  const std::vector<KvislDictEntry> theirs = {stored("y", "Lofoten")};
  ASSERT_TRUE(save_dictionary_in(data_, "abc-123", theirs, clock_));
  EXPECT_EQ(MUST(parse_dict_entries(data_ / "ordlister" / "abc-123.json")), theirs);
  EXPECT_EQ(active_dictionary_entries(), std::vector<KvislDictEntry>{stored("x", "Senja")});
  // Nobody is signed in: the list kept without an account is the one in force.
  ASSERT_TRUE(save_dictionary_in(data_, std::nullopt, theirs, clock_));
  EXPECT_EQ(active_dictionary_entries(), theirs);
}

}  // namespace
}  // namespace kvisl
