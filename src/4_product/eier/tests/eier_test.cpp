// The owner tagging of local data on a fixture data folder: a history made with the history's own
// schema and filled with sqlite3, word lists, notes with and without an account, and meetings with
// and without a marker; checked with sqlite3 and the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <mutex>

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>

#include "1_ground/settings/tests/scratch_data.hpp"
#include "2_tools/konto/tests/fresh_session.hpp"
#include "shell/application.hpp"
#include "base/channel.hpp"
#include "platform/credentials.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/bedrift.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "4_product/eier/eier.hpp"
#include "3_managers/history/page_ops.hpp"
#include "4_product/eier/owner_paths.hpp"
#include "4_product/notat/store.hpp"
#include "4_product/notat/synk.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/log.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/run_task.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using history_test::sqlite;

using base::testing::slurp;

// Written with its folder, which the owner data's files often are the first in.
void spit(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  base::testing::spit(path, text);
}

// The records of the owner tagging's targets since the last call, "LEVEL message".
std::vector<std::string> take_lines(base::log::MemorySink& sink) {
  // Targets are matched as substrings, so "vimse_app_lib::kvisl::eier" is found by "kvisl::eier".
  // Records of other targets are dropped here, which lets a test compare the full list without
  // noise from the rest of the program.
  std::vector<std::string> lines;
  for (const auto& e : sink.entries()) {
    for (std::string_view target : {"kvisl::eier", "kvisl::dict_store", "kvisl::notat", "managers::history"})
      if (e.target.find(target) != std::string::npos)
        lines.push_back(fmt::format("{} {}", base::log::level_name(e.level), e.message));
  }
  // Emptying the sink makes the next call start from here; calling this and ignoring the result is
  // how a test discards earlier lines.
  sink.clear();
  return lines;
}

KvislDictEntry word(std::string id, std::string written, std::vector<std::string> spoken = {}) {
  KvislDictEntry e;
  e.id = std::move(id);
  e.written = std::move(written);
  e.spoken = std::move(spoken);
  return e;
}

// Writes a word list the way the store does.
void write_list(const fs::path& path, std::vector<KvislDictEntry> entries) {
  fs::create_directories(path.parent_path());
  // A failed ASSERT leaves this helper and not the test that called it, so the test goes on with
  // the failure recorded.
  ASSERT_TRUE(write_dictionary_file(path, entries));
}

// Keeps the list's order, so comparing the result also checks where merged words ended up.
std::vector<std::string> written_of(const std::vector<KvislDictEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.written);
  return out;
}

// Two accounts that differ in the first group alone. They are views, so a call that takes an
// optional string needs an explicit std::string around them.
constexpr std::string_view kA = "aaaa1111-2222-3333-4444-555566667777";
constexpr std::string_view kB = "bbbb1111-2222-3333-4444-555566667777";

// One scratch data folder with a migrated history and the process's log captured. Tests fill it,
// run the hand-over or the purge through `place()`, and read the outcome back from the database
// and the files instead of through the code under test where they can.
class OwnerData : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-eier");
    fs::create_directories(data() / "recordings");
    fs::create_directories(data() / "moter");
    sink_ = std::make_shared<vimse::bindings::RecordingEventSink>(std::vector<std::string>{"main"});
    vimse::history::HistoryManagerEnv env;
    env.db_path = data() / "history.db";
    env.recordings_dir = data() / "recordings";
    env.events = sink_;
    env.privacy = [] { return PrivacySettings{}; };
    // Read through `this` at each question, so a test can change whom the history names after the
    // manager is built. None, the starting value, means nobody is signed in.
    env.owner_key = [this] { return history_owner_; };
    // The body runs at once on the calling thread, so no compaction is still at work on the
    // database when a test reads it or when the folder is removed.
    env.start_compaction = [](std::function<void()> body) { body(); };
    history_ = std::make_shared<vimse::history::HistoryManager>(std::move(env));
    ASSERT_TRUE(vimse::history::migrate_history_db(*history_));
    base::log::add_sink(log_);
    // The active word list belongs to the process and not to the folder. It is reset before and
    // after each test, or one test's words would show up in the next.
    reset_active_dictionary_for_tests();
  }
  void TearDown() override {
    // The log keeps its sinks across tests, so the one added in SetUp has to be taken out again.
    base::log::remove_sink(log_);
    reset_active_dictionary_for_tests();
    fs::remove_all(dir_);
  }

  fs::path data() const { return dir_ / "data"; }
  std::optional<std::string> history_owner_;
  std::string sql(const std::string& s) const { return sqlite(data() / "history.db", s); }
  // Points at the live manager without owning it; the fixture's `history_` keeps it alive for as
  // long as the place is used.
  OwnerDataPlace place() const { return OwnerDataPlace{data(), history_.get()}; }
  void migrate(std::optional<std::string_view> account) {
    migrate_owner_data_in(place(), account ? std::optional<std::string>(*account) : std::nullopt);
  }
  fs::path notes(std::optional<std::string_view> owner) const {
    return notat::notes_dir(data(), owner ? std::optional<std::string>(*owner) : std::nullopt);
  }
  // Makes a meeting folder as the store would find it: "meta.json", and an "eier" file if there is
  // a marker. `status` is raw JSON pasted into the metadata, so a caller passes an object such as
  // {"steg":"tar_opp"} for a meeting still being recorded. No marker means the meeting is
  // nobody's.
  fs::path meeting(const std::string& id, std::optional<std::string_view> marker, std::string status = R"({"steg":"ferdig"})") {
    const fs::path dir = data() / "moter" / id;
    spit(dir / "meta.json", fmt::format(R"({{"id":"{}","tittel":"Møte","startet":1,"varighet_s":1.0,"status":{}}})", id, status));
    // Written with a line end, while `read_owner_marker` is expected to give the bare account id;
    // the comparisons with kA and kB would fail if the line end came along.
    if (marker) spit(dir / "eier", fmt::format("{}\n", *marker));
    return dir;
  }
  std::optional<std::string> marker(const std::string& id) const { return read_owner_marker(data() / "moter" / id); }

  // Unowned rows 1 and 2 (with recordings), one of A's, one of B's; statistics of nobody and of A
  // on the same day, hour and kind, and one day only nobody has.
  void fill_history() {
    // The recordings need only exist under the names the rows hold; nothing here reads their
    // sound.
    for (const char* name : {"vimse-1.wav", "vimse-2.wav", "vimse-3.wav", "vimse-4.wav"})
      spit(data() / "recordings" / name, "RIFF");
    // sqlite3 prints nothing when all the inserts succeed, hence the comparison with an empty
    // text. Nobody is written in two ways: NULL in the dictations and in kvisl_ble_feil, but '' in
    // the three statistics tables. A query for unowned rows has to use the form of its table.
    ASSERT_EQ(sql(fmt::format(R"(
      INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text, eier) VALUES
        (1, 'vimse-1.wav', 1, 0, 't', 'x', NULL), (2, 'vimse-2.wav', 2, 0, 't', 'x', NULL),
        (3, 'vimse-3.wav', 3, 0, 't', 'x', '{0}'), (4, 'vimse-4.wav', 4, 0, 't', 'x', '{1}');
      INSERT INTO kvisl_ble_feil (at, eier) VALUES (1, NULL), (2, '{0}');
      INSERT INTO kvisl_stats_day (eier, day, words, dictations, longest_ms) VALUES
        ('', '2026-01-01', 10, 1, 900), ('{0}', '2026-01-01', 5, 2, 300), ('', '2026-01-02', 7, 1, 100);
      INSERT INTO kvisl_stats_hour (eier, hour, words) VALUES ('', 9, 10), ('{0}', 9, 5);
      INSERT INTO kvisl_stats_kind (eier, kind, words) VALUES ('', 'epost', 10), ('{0}', 'epost', 5);)",
                              kA, kB)),
              "");
  }

  fs::path dir_;
  std::shared_ptr<vimse::bindings::RecordingEventSink> sink_;
  std::shared_ptr<vimse::history::HistoryManager> history_;
  std::shared_ptr<base::log::MemorySink> log_ = std::make_shared<base::log::MemorySink>();
  // Drains the log, so two calls in a row do not give the same lines.
  std::vector<std::string> logged() { return take_lines(*log_); }
};

// Walks through three sign-ins on one folder: A for the first time, A again, and then B. Each step
// starts from what the previous one left, so the order of the blocks matters.
TEST_F(OwnerData, AFirstSignInTakesOverEverythingMadeWithoutAnAccount) {
  fill_history();
  write_list(data() / "dictionary.json", {word("w1", "Kvisla"), word("w2", "Brattelid")});
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"n1", "Handleliste", 1, 2}));
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"n2", "Møtenotat", 3, 4}));
  ASSERT_TRUE(notat::write_tombstones(notes(std::nullopt), {{"gone", 5}}));
  meeting("moote-uten-01", std::nullopt);
  // Already marked with B, so it shows that a marker is respected and that the count in the log
  // covers unmarked meetings alone.
  meeting("moote-med-b-1", kB);

  migrate(kA);

  // Rows 1 and 2 were unowned and are now A's; row 3 was A's already, and row 4 stays B's.
  EXPECT_EQ(sql("SELECT id, ifnull(eier, 'NULL') FROM transcription_history ORDER BY id"),
            fmt::format("1|{0}\n2|{0}\n3|{0}\n4|{1}", kA, kB));
  EXPECT_EQ(sql("SELECT count(*) FROM kvisl_ble_feil WHERE eier IS NULL"), "0");
  // Both had numbers for the first day, so the rows are joined: words 10 + 5 = 15, dictations 1 +
  // 2 = 3, but the longest is the larger of 900 and 300 and not their sum. The second day had no
  // row of A's, so nobody's row passes over with 7, 1 and 100 unchanged.
  EXPECT_EQ(sql("SELECT eier, day, words, dictations, longest_ms FROM kvisl_stats_day ORDER BY day"),
            fmt::format("{0}|2026-01-01|15|3|900\n{0}|2026-01-02|7|1|100", kA));
  // Without a WHERE, a leftover row of nobody's would give a second line, so this checks both the
  // sum 10 + 5 and that the old row is gone.
  EXPECT_EQ(sql("SELECT eier, hour, words FROM kvisl_stats_hour"), fmt::format("{}|9|15", kA));
  EXPECT_EQ(sql("SELECT eier, kind, words FROM kvisl_stats_kind"), fmt::format("{}|epost|15", kA));

  EXPECT_FALSE(fs::exists(data() / "dictionary.json"));
  EXPECT_EQ(written_of(parse_dict_entries(dictionary_path(data(), std::string(kA))).value()),
            (std::vector<std::string>{"Kvisla", "Brattelid"}));
  EXPECT_TRUE(notat::list_notes(notes(std::nullopt)).empty());
  // The record of deleted notes has to leave the unowned folder as well, not just the notes
  // themselves.
  EXPECT_FALSE(fs::exists(notes(std::nullopt) / "graver.json"));
  EXPECT_EQ(notat::read_note(notes(kA), "n1"), (notat::Notat{"n1", "Handleliste", 1, 2}));
  EXPECT_EQ(notat::list_notes(notes(kA)).size(), 2u);
  EXPECT_EQ(marker("moote-uten-01"), std::string(kA));
  EXPECT_EQ(marker("moote-med-b-1"), std::string(kB));
  // Compared as exact text, so a change in the layout or the key order of the record shows up
  // here.
  EXPECT_EQ(slurp(data() / "eier.json"), fmt::format("{{\n  \"aktiv\": \"{}\",\n  \"migrert\": true\n}}", kA));
  // The file was moved and the list in memory was switched too; dictation words come from the
  // latter.
  EXPECT_EQ(written_of(active_dictionary_entries()), (std::vector<std::string>{"Kvisla", "Brattelid"}));
  // The order is part of the check: word list, notes, meetings, dictations. The counts leave out
  // what had an owner before, so there is 1 meeting of two and there are 2 dictations of four.
  EXPECT_EQ(logged(), (std::vector<std::string>{
                               "INFO eier: the word list made without an account is the account's",
                               "INFO eier: 2 notes made without an account given to the account",
                               "INFO eier: 1 unmarked meetings given to the account",
                               "INFO eier: 2 unmarked dictations given to the account",
                           }));

  // The same account again, with nothing new: nothing moves, nothing is logged, eier.json stays.
  const auto written_at = fs::last_write_time(data() / "eier.json");
  // A second hand-over that added the statistics again would turn 15 words into another number,
  // and this copy would no longer match.
  const std::string before = sql("SELECT * FROM kvisl_stats_day ORDER BY day");
  // The file is set back an hour so that a rewrite is seen even if it falls within the clock
  // resolution of the file system. If the time is still an hour back after the next run, nobody
  // wrote the file.
  fs::last_write_time(data() / "eier.json", written_at - std::chrono::hours(1));
  migrate(kA);
  EXPECT_EQ(logged(), std::vector<std::string>{});
  EXPECT_EQ(fs::last_write_time(data() / "eier.json"), written_at - std::chrono::hours(1));
  EXPECT_EQ(sql("SELECT * FROM kvisl_stats_day ORDER BY day"), before);

  // Account B on this computer: A's data stays A's, only what is new and unowned goes to B.
  ASSERT_EQ(sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text) "
                "VALUES (5, 'vimse-5.wav', 5, 0, 't', 'x')"),
            "");
  // Only row 5 is without an owner now, so it alone goes to B. The folders and markers given to A
  // in the first step no longer count as nobody's.
  migrate(kB);
  EXPECT_EQ(sql("SELECT id, eier FROM transcription_history ORDER BY id"),
            fmt::format("1|{0}\n2|{0}\n3|{0}\n4|{1}\n5|{1}", kA, kB));
  EXPECT_EQ(marker("moote-uten-01"), std::string(kA));
  EXPECT_EQ(notat::list_notes(notes(kA)).size(), 2u);
  EXPECT_TRUE(notat::list_notes(notes(kB)).empty());
  // The record follows whoever is signed in, so "aktiv" changes although the earlier hand-over to
  // A stands.
  EXPECT_EQ(slurp(data() / "eier.json"), fmt::format("{{\n  \"aktiv\": \"{}\",\n  \"migrert\": true\n}}", kB));
}

// The path roads' owner rule over one data folder of A, B and nobody: for each owner, a
// recording that only another owner's dictations hold is hidden; the folder itself, the owner's
// own recordings and everything else are not. The owner asked about is the one given, whoever the
// history would name.
TEST_F(OwnerData, ThePathRuleHidesWhatAnotherOwnerKeeps) {
  fill_history();
  meeting("20260101-090000-aaaa", kA);
  // The rule expects a canonical path. If the scratch folder is reached through a symbolic link,
  // the uncanonical form would not lie below the recordings folder and nothing would be hidden.
  const fs::path root = fs::canonical(data());
  struct Case {
    fs::path path;
    bool hidden_from_a, hidden_from_b, hidden_from_nobody;
  };
  // Traced for A: "vimse-1.wav" is held by row 1, which has no owner, so none of A's rows hold it
  // and it is hidden. "vimse-3.wav" is held by A's row 3 and is shown. No row holds "vimse-9.wav",
  // so there is no other owner to keep it for.
  const Case cases[] = {
      {root / "recordings" / "vimse-1.wav", true, true, false},  // nobody's dictation
      {root / "recordings" / "vimse-3.wav", false, true, true},  // A's
      {root / "recordings" / "vimse-4.wav", true, false, true},  // B's
      {root / "recordings" / "vimse-9.wav", false, false, false},  // no dictation holds it
      {root / "recordings", false, false, false},
      {root / "moter" / "20260101-090000-aaaa" / "referat.json", false, false, false},  // beyond the pages' scope
      {root / "history.db", false, false, false},
      {root.parent_path() / "elsewhere", false, false, false},
  };
  // The history now names a third account. Had the rule used this name instead of its argument,
  // A's recording would be hidden from A and B's from B, and the table would fail.
  history_owner_ = "user-c";
  for (const Case& c : cases) {
    EXPECT_EQ(path_of_another_owner(place(), c.path, std::string(kA)), c.hidden_from_a) << c.path;
    EXPECT_EQ(path_of_another_owner(place(), c.path, std::string(kB)), c.hidden_from_b) << c.path;
    EXPECT_EQ(path_of_another_owner(place(), c.path, std::nullopt), c.hidden_from_nobody) << c.path;
  }
  history_owner_.reset();
}

// The account's list stays first and in its order, and the unowned words are added after it. The
// second half needs the state left by the first, where the unowned file has been removed.
TEST_F(OwnerData, BothWordListsAreMergedWithoutDefaultsAndWithoutWordsTheAccountHas) {
  const KvislDictEntry builtin = builtin_store_entries().at(0);
  write_list(dictionary_path(data(), std::string(kA)), {word("a1", "Kvisla", {"kvissla"})});
  // "  kvisla " matches the account's "Kvisla" once spaces and case are set aside, and the second
  // entry is one of the built-in words; both are left out. "Fjord" and "Li" are new and are added,
  // so three words remain.
  write_list(data() / "dictionary.json",
                                    {word("u1", "  kvisla ", {"annet"}), builtin, word("u2", "Fjord"), word("u3", "Li")});
  migrate(kA);
  EXPECT_EQ(written_of(parse_dict_entries(dictionary_path(data(), std::string(kA))).value()),
            (std::vector<std::string>{"Kvisla", "Fjord", "Li"}));
  EXPECT_FALSE(fs::exists(data() / "dictionary.json"));

  // An owner's list that cannot be read leaves both files as they were.
  write_list(data() / "dictionary.json", {word("u4", "Ny")});
  spit(dictionary_path(data(), std::string(kA)), "{ not json");
  // Drops the lines of the first merge, so that `lines[0]` below comes from the failing one.
  logged();
  migrate(kA);
  // The unowned words must survive a failed merge, since this file may be the sole copy of them.
  EXPECT_EQ(written_of(parse_dict_entries(data() / "dictionary.json").value()), std::vector<std::string>{"Ny"});
  EXPECT_EQ(slurp(dictionary_path(data(), std::string(kA))), "{ not json");
  const auto lines = logged();
  // Stops the test before an empty list is indexed.
  ASSERT_FALSE(lines.empty());
  // The text in the brackets gives the cause and may vary, so the comparison ends at the opening
  // bracket.
  EXPECT_EQ(lines[0].rfind("WARN eier: the word list was not given out (", 0), 0u) << lines[0];
}

// The last number of a note decides: for "eldre" the account's 50 beats 40, for "nyere" the
// unowned 60 beats 50, and for "lik" both have 50 and the account's copy stays. The third number
// is 1 throughout, so it cannot be what decides.
TEST_F(OwnerData, ANoteInBothFoldersKeepsTheLaterCopy) {
  ASSERT_TRUE(notat::write_note(notes(kA), {"eldre", "kontoens", 1, 50}));
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"eldre", "uten konto", 1, 40}));
  ASSERT_TRUE(notat::write_note(notes(kA), {"nyere", "kontoens", 1, 50}));
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"nyere", "redigert etter avbrudd", 1, 60}));
  ASSERT_TRUE(notat::write_note(notes(kA), {"lik", "kontoens", 1, 50}));
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"lik", "uten konto", 1, 50}));
  migrate(kA);
  EXPECT_EQ(notat::read_note(notes(kA), "eldre")->tekst, "kontoens");
  EXPECT_EQ(notat::read_note(notes(kA), "nyere")->tekst, "redigert etter avbrudd");
  EXPECT_EQ(notat::read_note(notes(kA), "lik")->tekst, "kontoens");
  // The copies that lost are removed too; if they stayed, a later sign-in would meet them again.
  EXPECT_TRUE(notat::list_notes(notes(std::nullopt)).empty());
}

// The parts share one folder and differ in what "eier.json" looks like when the hand-over starts:
// missing, damaged, or already saying that the search is done. Each part removes or replaces the
// record itself.
TEST_F(OwnerData, SignedOutTheDataGoesOnceToTheAccountTheOlderSyncFilesName) {
  fill_history();
  // Nobody named: nothing moves, and the one-time search is over.
  migrate(std::nullopt);
  EXPECT_EQ(sql("SELECT count(*) FROM transcription_history WHERE eier IS NULL"), "2");
  EXPECT_EQ(slurp(data() / "eier.json"), "{\n  \"aktiv\": null,\n  \"migrert\": true\n}");

  // The two older files name different accounts on purpose, so that the owner of the rows later
  // tells which file was followed. They are written after the first run, whose record already says
  // "migrert".
  spit(data() / "mcp" / "synk.json", fmt::format(R"({{"user_id":"{}"}})", kA));
  spit(data() / "ordliste-synk.json", fmt::format(R"({{"user_id":"{}"}})", kB));
  // A record that no longer reads (cut short, emptied, a folder) is not "never migrated": nothing
  // goes to the account the older files name; the record is written anew, the damaged one kept.
  for (const std::string damage : {"ikke json", "", "{\"aktiv\": null, \"migr", "folder"}) {
    SCOPED_TRACE(damage);
    // Each round ends with a newly written plain file, so a simple remove is enough here, also
    // after the folder case.
    fs::remove(data() / "eier.json");
    // A folder with something in it, so it can neither be read as a file nor be deleted as an
    // empty folder.
    if (damage == "folder") fs::create_directories(data() / "eier.json" / "x");
    else spit(data() / "eier.json", damage);
    migrate(std::nullopt);
    EXPECT_EQ(sql("SELECT count(*) FROM transcription_history WHERE eier IS NULL"), "2");
    EXPECT_EQ(slurp(data() / "eier.json"), "{\n  \"aktiv\": null,\n  \"migrert\": true\n}");
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(data()))
      if (entry.path().filename().string().starts_with("eier.json.skadet-")) kept.push_back(entry.path().string());
    // Exactly one kept copy for each damaged record, with its content unchanged as checked below.
    // The name after "skadet-" is not fixed, so the search goes by prefix.
    ASSERT_EQ(kept.size(), 1u);
    if (damage == "folder") EXPECT_TRUE(fs::is_directory(kept[0]));
    else EXPECT_EQ(slurp(kept[0]), damage);
    // Cleared so that the next round counts its own copy alone; the copy may be a folder, hence
    // remove_all.
    fs::remove_all(kept[0]);
  }

  // No record at all: the older MCP sync state names A.
  fs::remove(data() / "eier.json");
  migrate(std::nullopt);
  EXPECT_EQ(sql("SELECT count(*) FROM transcription_history WHERE eier IS NULL"), "0");
  // Row 3 was A's from the start; rows 1 and 2 have come from nobody. B, named by the word-list
  // file, gets nothing while the MCP file exists.
  EXPECT_EQ(sql(fmt::format("SELECT id FROM transcription_history WHERE eier = '{}'", kA)), "1\n2\n3");
  // The data went to A, yet "aktiv" stays null, because nobody is signed in. The record tells who
  // is active, not who was given the data.
  EXPECT_EQ(slurp(data() / "eier.json"), "{\n  \"aktiv\": null,\n  \"migrert\": true\n}");

  // Once done, new unowned data stays unowned while signed out.
  ASSERT_EQ(sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text) "
                "VALUES (9, 'vimse-9.wav', 9, 0, 't', 'x')"),
            "");
  migrate(std::nullopt);
  EXPECT_EQ(sql("SELECT count(*) FROM transcription_history WHERE eier IS NULL"), "1");

  // Without an MCP state the older word-list sync names the account.
  fs::remove(data() / "eier.json");
  fs::remove(data() / "mcp" / "synk.json");
  migrate(std::nullopt);
  // Row 9 was the one still unowned, and with the MCP file gone it goes to B, whom
  // "ordliste-synk.json" names.
  EXPECT_EQ(sql("SELECT eier FROM transcription_history WHERE id = 9"), std::string(kB));
}

// The history has to change as a whole or not at all. A half-done hand-over could have given the
// dictations to the account and left their counts with nobody.
TEST_F(OwnerData, AFailingStatementRollsTheHistoryBack) {
  fill_history();
  // The hand-over also writes this table, so its absence makes one statement fail while the others
  // could succeed.
  ASSERT_EQ(sql("DROP TABLE kvisl_stats_kind"), "");
  const std::string before = sql(".dump");
  migrate(kA);
  // The dump covers the full content of the database, so an update left behind in any table would
  // show.
  EXPECT_EQ(sql(".dump"), before);
  const auto lines = logged();
  const std::string warned = "WARN eier: unmarked dictations not given out (";
  // Counted by its beginning, since the cause follows in brackets: the failure is told once and
  // not for each table.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(warned, 0) == 0; }), 1)
      << ::testing::PrintToString(lines);
  // The rest of the migration ran: the state is recorded.
  EXPECT_EQ(read_owner_state(data()), (eier::State{std::string(kA), true}));
}

// The hand-over and the purge write the history in the program's write turn: while it is held
// neither has touched a row, and each runs once it is free.
TEST_F(OwnerData, TheHandOverAndThePurgeWaitForTheWriteTurn) {
  fill_history();
  // The order matters for the last check: the hand-over first gives rows 1 and 2 to A, and the
  // purge then removes them together with row 3.
  const std::pair<std::string, std::function<void()>> writers[] = {
      {"hand-over", [&] { migrate(kA); }},
      {"purge", [&] { purge_owner_data_in(place(), std::string(kA)); }},
  };
  for (const auto& [name, write] : writers) {
    // Declared outside the block that holds the turn. The future of std::async waits for its task
    // when destroyed; if it were destroyed before the turn was released, a failed check could
    // leave both waiting for each other.
    std::future<void> done;
    const std::string rows = sql("SELECT id, eier FROM transcription_history ORDER BY id");
    {
      const auto turn = history_->take_write_turn();
      // The async policy is needed: a deferred task would not start until asked for its result,
      // and the wait below would report deferred instead of a timeout.
      done = std::async(std::launch::async, write);
      // A timeout is the good outcome here, so each writer costs the test 300 ms. A writer that
      // ignored the turn would normally be done well within that time.
      EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << name << " ran in another's turn";
      EXPECT_EQ(sql("SELECT id, eier FROM transcription_history ORDER BY id"), rows) << name;
    }
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    // Passes on an exception thrown by the writer, which the status alone would not reveal.
    done.get();
  }
  EXPECT_EQ(sql("SELECT count(*) FROM transcription_history"), "1") << "only B's row is left";
}

// For each kind of data there is something of A's beside something of B's or nobody's, so that
// both a purge that misses a kind and one that takes too much are seen.
TEST_F(OwnerData, ThePurgeRemovesTheAccountsDataAndNothingElse) {
  fill_history();
  // A row of A's whose file name climbs out of the recordings folder. From "recordings" it would
  // lead to "utenfor.wav" in the data folder, which is created next so that a deletion would be
  // noticed.
  ASSERT_EQ(sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text, eier) "
                "VALUES (6, '../utenfor.wav', 6, 0, 't', 'x', '" + std::string(kA) + "')"),
            "");
  spit(data() / "utenfor.wav", "RIFF");
  meeting("moote-a-ferdig", kA);
  // The same owner as the finished meeting, but at the step "tar_opp", so the folder has to
  // outlive the purge.
  meeting("moote-a-opptak", kA, R"({"steg":"tar_opp"})");
  meeting("moote-b-ferdig", kB);
  meeting("moote-ingen-01", std::nullopt);
  write_list(dictionary_path(data(), std::string(kA)), {word("a1", "A")});
  spit(word_list_sync_state_path(data(), kA), "{}");
  spit(company_cache_path(data(), kA), "{}");
  write_list(dictionary_path(data(), std::string(kB)), {word("b1", "B")});
  write_list(data() / "dictionary.json", {word("u1", "U")});
  // The same note id for all three owners, with different texts, so a purge that went by id
  // instead of by folder would be caught.
  ASSERT_TRUE(notat::write_note(notes(kA), {"n1", "A", 1, 1}));
  ASSERT_TRUE(notat::write_note(notes(kB), {"n1", "B", 1, 1}));
  ASSERT_TRUE(notat::write_note(notes(std::nullopt), {"n1", "U", 1, 1}));
  *history_->kept_take().lock() = vimse::history::KeptTake{{1, 2}, 3};

  purge_owner_data_in(place(), std::string(kA));

  // Rows 3 and 6 are gone. Row 6 is deleted although its file name is refused, so a bad name does
  // not keep a dictation in the history.
  EXPECT_EQ(sql("SELECT id FROM transcription_history ORDER BY id"), "1\n2\n4");
  EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM kvisl_ble_feil WHERE eier = '{}'", kA)), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM kvisl_ble_feil"), "1");
  // Shows nobody's rows and A's as "2/0" or "1/0": the day table has two days of nobody's, the
  // other two tables have one row each.
  for (const char* table : {"kvisl_stats_day", "kvisl_stats_hour", "kvisl_stats_kind"})
    EXPECT_EQ(sql(fmt::format("SELECT count(*) FROM {} WHERE eier = ''", table)) + "/" +
                  sql(fmt::format("SELECT count(*) FROM {} WHERE eier = '{}'", table, kA)),
              std::string(table) == "kvisl_stats_day" ? "2/0" : "1/0");
  EXPECT_FALSE(fs::exists(data() / "recordings" / "vimse-3.wav"));
  EXPECT_TRUE(fs::exists(data() / "recordings" / "vimse-1.wav"));
  EXPECT_TRUE(fs::exists(data() / "recordings" / "vimse-4.wav"));
  EXPECT_TRUE(fs::exists(data() / "utenfor.wav")) << "a name outside the recordings folder is never followed";
  std::vector<std::string> emitted;
  for (const auto& e : sink_->emitted()) emitted.push_back(e.event + " " + e.json);
  // One event for each deleted row, in id order, so that an open page can drop exactly those
  // dictations.
  EXPECT_EQ(emitted, (std::vector<std::string>{R"(history-update-payload {"action":"deleted","id":3})",
                                               R"(history-update-payload {"action":"deleted","id":6})"}));
  // The take remembered in memory before the purge must not outlive it.
  EXPECT_FALSE(*history_->kept_take().lock());

  EXPECT_FALSE(fs::exists(data() / "moter" / "moote-a-ferdig"));
  EXPECT_TRUE(fs::exists(data() / "moter" / "moote-a-opptak")) << "being recorded";
  EXPECT_TRUE(fs::exists(data() / "moter" / "moote-b-ferdig"));
  EXPECT_TRUE(fs::exists(data() / "moter" / "moote-ingen-01"));
  EXPECT_FALSE(fs::exists(dictionary_path(data(), std::string(kA))));
  EXPECT_FALSE(fs::exists(word_list_sync_state_path(data(), kA)));
  EXPECT_FALSE(fs::exists(company_cache_path(data(), kA)));
  EXPECT_TRUE(fs::exists(dictionary_path(data(), std::string(kB))));
  EXPECT_TRUE(fs::exists(data() / "dictionary.json"));
  EXPECT_FALSE(fs::exists(notes(kA)));
  EXPECT_EQ(notat::read_note(notes(kB), "n1")->tekst, "B");
  EXPECT_EQ(notat::read_note(notes(std::nullopt), "n1")->tekst, "U");

  const auto lines = logged();
  // Looked up one by one, since the order among the lines is not part of the promise. The 2 are
  // rows 3 and 6; the 1 meeting is the finished one, as the one being recorded is not counted.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO eier: 2 dictations of the deleted account deleted"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO eier: 1 meetings of the deleted account deleted"), lines.end());
  for (const auto& l : lines) EXPECT_EQ(l.find("Ordliste"), std::string::npos) << l;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR Ignoring a recording name that is not a plain file name: \"../utenfor.wav\""),
            lines.end());

  // Again, with nothing left: no word-list line, and no rows.
  purge_owner_data_in(place(), std::string(kA));
  for (const auto& l : logged()) EXPECT_EQ(l.find("Ordliste"), std::string::npos) << l;
}

// With no owner given, the function takes the rows whose `eier` is NULL and not every row. It
// returns their ids and removes the rows along with their recordings; rows 3 and 4 have owners and
// stay.
TEST_F(OwnerData, OwnerHistoryFilesWithoutAnOwnerTakesTheUnownedRows) {
  fill_history();
  auto db = vimse::history::open_history_connection(data() / "history.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(vimse::history::owner_history_files(**db, data() / "recordings", std::nullopt).value(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(sql("SELECT id FROM transcription_history ORDER BY id"), "3\n4");
  EXPECT_FALSE(fs::exists(data() / "recordings" / "vimse-1.wav"));
}

// The announcement through the application: the migration on the blocking pool, the event to the
// pages, and while signed in the wake-ups of the per-account work.
TEST(AccountChange, TheAnnouncementMigratesTellsThePagesAndWakesTheWorkers) {
  const fs::path dir = base::testing::scratch_test_dir("kv-eier-app");
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  // The folder the application itself derives from the data home set above; the checks read the
  // files it writes there.
  const fs::path data = dir / "no.brattelidan.dictation";
  fs::create_directories(data);
  // The account state is the process's and outlives this test: so does the store under it.
  static platform::SimulatedCredentialStore system;
  // A simulated credential store keeps the test away from the computer's real one.
  kvisl::konto::test_support::account_state_with(konto::AccountEnv{konto::account_credential_store(&system), {}, nullptr});
  auto app = shell::test_support::build_app_without_pages().value();
  std::vector<std::string> heard;
  // The listener and the account link may be called on threads of the runtime, so both lists are
  // read and written under this lock.
  std::mutex mutex;
  app->listen(std::string(kAccountChangedEvent), [&](std::string_view json) {
    std::lock_guard lock(mutex);
    heard.emplace_back(json);
  });
  std::vector<std::string> requeued;
  konto::set_account_links({.requeue_waiting_meetings = [&](shell::App&, std::string_view reason) {
    std::lock_guard lock(mutex);
    requeued.emplace_back(reason);
  }});
  // The test takes the place of the word-list worker: it puts in its own sender and looks at the
  // receiving end for a wake-up. The notes worker is replaced in the same way.
  auto [word_list_tx, word_list_rx] = base::make_channel<WordListWake>(0);
  *word_list_sync_sender().lock() = word_list_tx;
  auto [notes_tx, notes_rx] = base::make_channel<notat::NotesWake>(0);
  *notat::notes_sync_sender().lock() = notes_tx;

  const auto announce = [&](konto::AuthStatus status) {
    // Returns when the announcement has finished, so its effects can be checked straight away
    // without waiting.
    base::testing::run(base::shared_runtime(), kvisl::announce_account_change(*app, std::move(status)));
  };
  announce(konto::AuthStatus{});
  EXPECT_EQ(slurp(data / "eier.json"), "{\n  \"aktiv\": null,\n  \"migrert\": true\n}");
  // A change to signed out is told to the pages but wakes nobody, as there is no account to sync
  // for.
  EXPECT_FALSE(word_list_rx.try_recv());
  EXPECT_FALSE(notes_rx.try_recv());

  announce(konto::AuthStatus{true, "ada@example.no", konto::AuthProvider::Google});
  {
    std::lock_guard lock(mutex);
    // Both changes reached the pages, in order; the signed-out one carries null for the address
    // and the provider instead of leaving them out.
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"signed_in":false,"email":null,"provider":null})",
                                               R"({"signed_in":true,"email":"ada@example.no","provider":"google"})"}));
    // One entry after two announcements: the signed-out one asked for no meetings.
    EXPECT_EQ(requeued, std::vector<std::string>{"konto"});
  }
  EXPECT_TRUE(word_list_rx.try_recv());
  auto notes_wake = notes_rx.try_recv();
  ASSERT_TRUE(notes_wake);
  EXPECT_FALSE(notes_wake->snart);

  // The senders and the links are the process's. The link also refers to this test's local
  // variables, so it must be replaced before they go out of scope.
  word_list_sync_sender().lock()->reset();
  notat::notes_sync_sender().lock()->reset();
  konto::set_account_links({});
  // `app` is declared before `heard` and `mutex` and would otherwise be destroyed after them, with
  // a listener that still refers to both. It also has to be gone before its data folder is
  // removed.
  app.reset();
  (void)vimse::testing::remove_scratch_data(dir);
}

}  // namespace
}  // namespace kvisl
