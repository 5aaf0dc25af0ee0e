/*
 * Checks what happens to a history row when a job delivers its text late: the stored text, the
 * word counts, the event for the pages and the entry read back have to agree. The tests on the
 * history fixture migrate first, because the tables do not exist before that, and then count on
 * ids starting at 1. The tests of row mapping, JSON and file names are tables of cases without a
 * database file. The last tests run a wait against a manual clock, a cancel flag and a tray state
 * that the test and the waiting thread share.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <thread>

#include "shell/application.hpp"
#include "history_fixture.hpp"
#include "5_desktop/tray/dictation_wait.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace history_test {
namespace {

// One bullet for each of the eleven digits of a masked number. A bullet takes three bytes in
// UTF-8, so the masked text is 22 bytes longer than the digits it replaces.
const std::string kBullets11 = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// A job's text lands on its row whoever is signed in by then, but the pages hear of an entry only
// while its owner is signed in: another owner's text never reaches them.
TEST_F(HistoryTest, AnEntrysEventsReachOnlyItsOwnersPages) {
  migrate();
  // The manager asks for the owner through a callback that reads this field, so assigning it signs
  // another user in without building a new manager.
  owner_ = "user-a";
  // The owner is handed over as an argument at the time of saving, so row 1 stays user-a's
  // whatever owner_ becomes later.
  ASSERT_TRUE(save_dictation_to_history(*manager_, "vimse-1.wav", "A sin tekst", false, std::nullopt, std::nullopt, {}, manager_->owner_key()));
  ASSERT_EQ(events_json().size(), 1u);
  // From here the row belongs to someone who is not signed in: the update must still succeed and
  // change the text, but send no event.
  owner_ = "user-b";
  ASSERT_TRUE(update_history_transcription(*manager_, 1, "A sin nye tekst", std::nullopt, std::nullopt));
  EXPECT_EQ(sql("SELECT transcription_text FROM transcription_history WHERE id = 1;"), "A sin nye tekst");
  owner_.reset();
  ASSERT_TRUE(update_history_transcription(*manager_, 1, "A sin tredje tekst", std::nullopt, std::nullopt));
  EXPECT_EQ(events_json().size(), 1u) << "nothing for B's pages, nor for nobody's";
  // Events held back earlier are not sent afterwards: the count goes from 1 to 2, not to 4.
  owner_ = "user-a";
  ASSERT_TRUE(update_history_transcription(*manager_, 1, "A igjen", std::nullopt, std::nullopt));
  EXPECT_EQ(events_json().size(), 2u);
}

TEST_F(HistoryTest, RedoneTranscriptionReplacesTheTextsAndMovesTheCount) {
  migrate();
  // The raw text has two words and the polished one three; the statistics count the polished text,
  // which gives the 3 checked below.
  ASSERT_TRUE(save_dictation_to_history(*manager_, "vimse-1.wav", "en to", true, "en to tre", "rydd", {}, manager_->owner_key()));
  // Set directly in the table, so that the first case can show that a new transcription leaves the
  // correction and the mark alone.
  sql("UPDATE transcription_history SET corrected_text = 'rettet', corrected_at = 5, correction_source = 'manuell',"
      " ble_feil_at = 6 WHERE id = 1;");
  // A dictation without words gets its row, id 2, but is not counted: the check below still finds
  // one dictation.
  ASSERT_TRUE(save_dictation_to_history(*manager_, "vimse-2.wav", "", false, std::nullopt, std::nullopt, {}, manager_->owner_key()));
  // A source_name makes row 3 a transcribed file. Inserted by SQL, it passes by the statistics and
  // sends no event.
  sql("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text, source_name)"
      " VALUES ('vimse-file-3.wav', 1, 't', 'gammel fil', 'opptak.mp3');");
  EXPECT_EQ(sql("SELECT words || '|' || dictations FROM kvisl_stats_day;"), "3|1");

  struct Case {
    std::int64_t id;
    const char* text;
    std::optional<std::string> post;
    const char* stored;       // transcription_text|post_processed_text|post_process_prompt|corrected_text|ble_feil_at
    const char* stats_after;  // words|dictations
  };
  // The cases run in order on one database, so the sums build on each other: 3|1 becomes 4|1 when
  // four words replace three, then "ny fin tekst" adds three words and one dictation for 7|2, and
  // the file leaves that as it is.
  const Case cases[] = {
      // The masked number is no word: four words instead of three; the correction and the mark stay.
      {1, "fire fem seks sju 01010100050", std::nullopt,
       "fire fem seks sju 01010100050|NULL|NULL|rettet|6", "4|1"},
      // A dictation that had no words counts as a new one.
      {2, "ny tekst", "ny fin tekst", "ny tekst|ny fin tekst|NULL|NULL|NULL", "7|2"},
      // A transcribed file is not in the statistics.
      {3, "ny fil", std::nullopt, "ny fil|NULL|NULL|NULL|NULL", "7|2"},
  };
  for (const Case& c : cases) {
    // Earlier saves and updates have already sent events, so the count is taken anew for each
    // case, and exactly one more is expected.
    const std::size_t before = events_json().size();
    // The last argument, the prompt, is empty in all cases: row 1 loses its old prompt "rydd", and
    // its polished text too, since that case brings none.
    auto entry = update_history_transcription(*manager_, c.id, c.text, c.post, std::nullopt);
    ASSERT_TRUE(entry) << c.id << ": " << entry.error().message;
    std::string stored = c.stored;
    // The case is written with plain digits, and the expected text gets the bullets here. Cases
    // without the number pass unchanged.
    if (auto at = stored.find("01010100050"); at != std::string::npos) stored.replace(at, 11, kBullets11);
    // IFNULL is needed because joining with NULL by || makes the whole result NULL, which would
    // hide the other columns.
    EXPECT_EQ(sql("SELECT transcription_text || '|' || IFNULL(post_processed_text, 'NULL') || '|' || "
                  "IFNULL(post_process_prompt, 'NULL') || '|' || IFNULL(corrected_text, 'NULL') || '|' || "
                  "IFNULL(ble_feil_at, 'NULL') FROM transcription_history WHERE id = " + std::to_string(c.id) + ";"),
              stored)
        << c.id;
    EXPECT_EQ(sql("SELECT SUM(words) || '|' || SUM(dictations) FROM kvisl_stats_day;"), c.stats_after) << c.id;
    // The result has two layers: the outer one fails when the read fails, the inner one is empty
    // when there is no such row.
    auto read = fetch_history_entry(*manager_, c.id);
    ASSERT_TRUE(read && *read) << c.id;
    EXPECT_EQ(**read, *entry) << c.id;
    ASSERT_EQ(events_json().size(), before + 1) << c.id;
    EXPECT_EQ(events_json().back(), base::json::to_string(HistoryUpdatePayload{HistoryUpdated{*entry}})) << c.id;
  }

  // An unknown id must leave no trace: an error with the id in it, no event and unchanged sums.
  const std::size_t before = events_json().size();
  auto missing = update_history_transcription(*manager_, 99, "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "History entry 99 not found");
  EXPECT_EQ(events_json().size(), before);
  EXPECT_EQ(sql("SELECT SUM(words) || '|' || SUM(dictations) FROM kvisl_stats_day;"), "7|2");
  // A plain lookup differs from the update here: a missing row is a successful answer that is
  // empty, not an error.
  auto absent = get_history_entry_blocking(*manager_, 99);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

// One row selected from literal values: each case replaces or drops columns of a valid row.
TEST(HistoryRows, MappingTakesNoDefaults) {
  // The values are SQL literals, hence the inner quotes. The order matters, because the error
  // texts name a column's index counted from zero: saved is 3, title 4, transcription_text 5.
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"id", "7"},
      {"file_name", "'vimse-1.wav'"},
      {"timestamp", "1"},
      {"saved", "0"},
      {"title", "'t'"},
      {"transcription_text", "'hei'"},
      {"post_processed_text", "NULL"},
      {"post_process_prompt", "NULL"},
      {"post_process_requested", "1"},
      {"source_name", "NULL"},
      {"corrected_text", "'rettet'"},
      {"corrected_at", "5"},
      {"correction_source", "'manuell'"},
      {"ble_feil_at", "NULL"},
  };
  struct Case {
    std::map<std::string, std::string> changed;  // "" drops the column
    bool reversed = false;
    const char* error = nullptr;  // none: maps
  };
  // Types are checked, not converted: the text '1' is refused for saved, while the integer 2
  // counts as true. NULL is accepted for corrected_at but not for title, and a dropped column is
  // an error even where NULL would do.
  const Case cases[] = {
      {{}, false, nullptr},
      {{}, true, nullptr},  // any order, with an extra column
      {{{"title", "NULL"}}, false, "Invalid column type Null at index: 4, name: title"},
      {{{"transcription_text", "NULL"}}, false, "Invalid column type Null at index: 5, name: transcription_text"},
      {{{"saved", "'1'"}}, false, "Invalid column type Text at index: 3, name: saved"},
      {{{"saved", "2"}}, false, nullptr},
      {{{"corrected_at", "NULL"}}, false, nullptr},
      {{{"ble_feil_at", ""}}, false, "Invalid column name: ble_feil_at"},
  };
  // No tables are needed, since each SELECT consists of literals alone.
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  for (const Case& c : cases) {
    std::vector<std::string> columns;
    for (const auto& [name, value] : valid) {
      auto it = c.changed.find(name);
      const std::string v = it == c.changed.end() ? value : it->second;
      // A NULL value is the four-letter word here, so an empty string can stand for a dropped
      // column.
      if (!v.empty()) columns.push_back(v + " AS " + name);
    }
    if (c.reversed) {
      std::reverse(columns.begin(), columns.end());
      // The extra column shifts those after it, so a mapping that went by position would read
      // wrong values.
      columns.insert(columns.begin() + 3, "'x' AS ekstra");
    }
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) select += (i ? ", " : "") + columns[i];
    SQLite::Statement row(db, select);
    ASSERT_TRUE(row.executeStep());
    auto entry = history_entry_from_row(row);
    if (c.error) {
      ASSERT_FALSE(entry) << select;
      EXPECT_EQ(entry.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(entry) << select << ": " << entry.error().message;
    HistoryEntry expected{7, "vimse-1.wav", 1, false, "t", "hei", {}, {}, true, {}, "rettet", 5, "manuell", {}};
    // The case with a text in saved has left the loop at the continue, so this is the one with 2,
    // read as true.
    if (c.changed.count("saved")) expected.saved = true;
    if (c.changed.count("corrected_at")) expected.corrected_at.reset();
    EXPECT_EQ(*entry, expected) << select;
  }
}

TEST(HistoryJson, EntryReadBack) {
  // Without the surrounding braces, so that the cases can put members before, after or in place of
  // these.
  const std::string members =
      "\"id\":7,\"file_name\":\"f\",\"timestamp\":1,\"saved\":true,\"title\":\"t\",\"transcription_text\":\"x\","
      "\"post_process_requested\":false";
  struct Case {
    std::string entry;
    bool reads;
  };
  // Cutting at the first comma removes the id. The large id is one above the highest signed 64-bit
  // value, and 7.5 is no integer; both are refused, not rounded or wrapped.
  const Case cases[] = {
      {members, true},  // every optional member missing
      {members + ",\"ukjent\":[1,{}]", true},
      {members + ",\"ble_feil_at\":null,\"corrected_at\":3", true},
      {"\"ekstra\":1," + members + ",\"id\":8", false},  // a member twice
      {members.substr(members.find(',') + 1), false},     // no id
      {"\"id\":7,\"file_name\":\"f\",\"timestamp\":1,\"title\":\"t\",\"transcription_text\":\"x\","
       "\"post_process_requested\":false",
       false},  // no saved
      {members + ",\"saved\":null", false},
      {"\"id\":9223372036854775808" + members.substr(members.find(',')), false},
      {"\"id\":7.5" + members.substr(members.find(',')), false},
  };
  for (const Case& c : cases) {
    // The action comes after the entry, so reading must not depend on the tag being first.
    const std::string json = "{\"entry\":{" + c.entry + "},\"action\":\"added\"}";
    auto read = base::json::from_str<HistoryUpdatePayload>(json);
    EXPECT_EQ(static_cast<bool>(read), c.reads) << json;
    if (!read || !c.reads) continue;
    const HistoryEntry& e = std::get<HistoryAdded>(*read).entry;
    EXPECT_EQ(e.id, 7) << json;
    EXPECT_FALSE(e.ble_feil_at) << json;
    // An explicit null reads like a missing member, as ble_feil_at above shows; corrected_at is 3
    // in the one case that has it.
    EXPECT_EQ(e.corrected_at, c.entry.find("corrected_at") != std::string::npos ? std::optional<std::int64_t>(3) : std::nullopt);
  }
}

TEST(HistoryNames, WaitingRecordingNameTable) {
  // Both ends are required, in lower case, and the suffix must close the name: a prefix or suffix
  // alone fails, and so does a further ending such as .tmp.
  const std::pair<const char*, bool> cases[] = {
      {"vimse-123-venter.wav", true},
      {"vimse-venter.wav", true},  // prefix and suffix share the hyphen
      {"vimse--venter.wav", true},
      {"vimse-123.wav", false},
      {"VIMSE-1-venter.wav", false},
      {"vimse-1-VENTER.wav", false},
      {"other-1-venter.wav", false},
      {"vimse-", false},
      {"-venter.wav", false},
      {"vimse-1-venter.wav.tmp", false},
      {"", false},
  };
  for (const auto& [name, waiting] : cases) EXPECT_EQ(is_waiting_recording_name(name), waiting) << name;
}

class WaitWhileDictating : public ::testing::Test {
 protected:
  // The app starts without a tray state; a test adds one through manage_tray when it needs it.
  void SetUp() override {
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = shell::AppBuilder().build(config).value();
  }
  void manage_tray(vimse::tray::TrayPhase phase) {
    // The test and the app share this one state, so a phase set later is seen by a wait that is
    // already running.
    tray_ = std::make_shared<vimse::tray::TrayStateLock>(vimse::tray::TrayState{phase});
    app_->manage<vimse::tray::ManagedTrayState>(tray_);
  }
  // The temporary lock lasts to the end of the statement, so the phase is written while it is
  // held.
  void set_phase(vimse::tray::TrayPhase phase) { vimse::tray::lock_tray_state(*tray_)->phase = phase; }

  std::unique_ptr<shell::App> app_;
  vimse::tray::ManagedTrayState tray_;
  base::ManualClock clock_;
  // Atomic because the test sets it while the waiting thread reads it.
  std::atomic<bool> cancel_{false};
};

TEST_F(WaitWhileDictating, CancelWinsAtOnceAndNoTrayMeansGoOn) {
  manage_tray(vimse::tray::TrayPhase::Recording);
  cancel_ = true;
  // The tray is held: a wait that looked at it would block here.
  {
    auto held = vimse::tray::lock_tray_state(*tray_);
    EXPECT_FALSE(wait_while_dictating(*app_, cancel_, clock_));
  }
  cancel_ = false;
  shell::AppConfig config;
  config.serve_pages = false;
  // An app that was given no tray state has no dictation to wait for, so the answer is true.
  auto bare = shell::AppBuilder().build(config).value();
  EXPECT_TRUE(wait_while_dictating(*bare, cancel_, clock_));
  // Recording is what holds a job back. Nothing advances the clock here, so a wait that slept
  // during Transcribing would hang the test.
  set_phase(vimse::tray::TrayPhase::Transcribing);
  EXPECT_TRUE(wait_while_dictating(*app_, cancel_, clock_));
}

TEST_F(WaitWhileDictating, GoesOnOrStopsAtTheNextPollWhileRecording) {
  manage_tray(vimse::tray::TrayPhase::Recording);
  for (bool cancel : {false, true}) {
    // Written by the thread and read after the join; if it stayed empty, it would equal neither
    // true nor false.
    std::optional<bool> result;
    std::thread job([&] { result = wait_while_dictating(*app_, cancel_, clock_); });
    clock_.wait_for_waiters(1);  // it found the dictation recording and sleeps
    // The change has to come before the clock moves. Otherwise the job could poll, find the
    // recording still on and sleep again, with nobody left to wake it.
    if (cancel) cancel_ = true;
    else set_phase(vimse::tray::TrayPhase::Idle);
    clock_.advance(std::chrono::milliseconds(200));
    job.join();
    EXPECT_EQ(result, !cancel);
    // Restored for the second round. The cancel flag needs no reset, since the cancelling round is
    // the last.
    set_phase(vimse::tray::TrayPhase::Recording);
  }
}

}  // namespace
}  // namespace history_test
