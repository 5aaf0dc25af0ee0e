/*
 * Runs retention passes against a real database and recordings folder and checks which rows, files
 * and notices remain. The first tests call the pass directly, after setting the retention choice
 * and then migrating. The timer tests start it on a thread instead, driven by a manual clock, and
 * use the privacy callback to learn that a pass has begun. They must wait until that thread sleeps
 * on the clock before they advance or stop it, or a pass could be missed or still be running.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "history_fixture.hpp"
#include "base/log.hpp"

namespace history_test {
namespace {

// Puts the one-per-line output of a query on a single line, so rows 3, 4 and 5 read "3,4,5".
std::string ids(const std::string& sql_out) {
  std::string out = sql_out;
  std::replace(out.begin(), out.end(), '\n', ',');
  return out;
}

// Seven days are 604800 seconds: a row of exactly that age stays and one a second older goes. This
// holds as long as the clock stands still between the inserts and the pass. A saved mark, a
// corrected text, a source name or the "-venter" file name keeps a far older row. An empty text
// alone does not.
TEST_F(HistoryTest, SevenDaysKeepsTheCutOffSecondAndWhatAgeNeverRemoves) {
  privacy_->history_retention = ::kvisl::HistoryRetention::Days7;
  migrate();
  struct Row {
    const char* file_name;
    std::int64_t age;
    const char* extra_columns;  // set on top of an ordinary dictation row
    const char* text;
    bool kept;
  };
  const Row rows[] = {
      {"at-cutoff.wav", 604800, "", "tekst", true},
      {"past-cutoff.wav", 604801, "", "tekst", false},
      {"saved.wav", 9'000'000, ", saved = 1", "tekst", true},
      {"corrected.wav", 9'000'000, ", corrected_text = 'rettet'", "tekst", true},
      {"vimse-file-1.wav", 9'000'000, ", source_name = 'opptak.mp3'", "tekst", true},
      {"vimse-77-venter.wav", 9'000'000, "", "", true},
      {"empty-ordinary.wav", 9'000'000, "", "", false},
  };
  for (const Row& r : rows) {
    write_wav(recordings() / r.file_name, 10);
    // The assignment of saved to itself changes nothing, but gives extra_columns a list to
    // continue, which is why its values start with a comma or are empty. In SQLite the rightmost
    // assignment to a column wins, so ", saved = 1" takes effect.
    sql("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES ('" +
        std::string(r.file_name) + "', " + std::to_string(now() - r.age) + ", 't', '" + r.text + "');" +
        "UPDATE transcription_history SET saved = saved" + r.extra_columns + " WHERE id = last_insert_rowid();");
  }
  ASSERT_TRUE(apply_history_retention(*manager_));
  for (const Row& r : rows) {
    EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history WHERE file_name = '" + std::string(r.file_name) + "';"),
              r.kept ? "1" : "0")
        << r.file_name;
    EXPECT_EQ(fs::exists(recordings() / r.file_name), r.kept) << r.file_name;
  }
  // One notice per removed row; the pass reads them in no fixed order.
  std::vector<std::string> notices = events_json();
  std::sort(notices.begin(), notices.end());
  // The ids follow the insert order in a fresh table: "past-cutoff.wav" is row 2 and
  // "empty-ordinary.wav" row 7.
  EXPECT_EQ(notices, (std::vector<std::string>{"{\"action\":\"deleted\",\"id\":2}", "{\"action\":\"deleted\",\"id\":7}"}));
}

// No rows are inserted, so the sweep decides from the file names alone. The number must be all
// digits and at least the floor stored by the migration: the floor itself is swept and one less is
// kept. The twenty-digit name is too large for a 64-bit integer and must be left alone, not
// wrapped or clamped into range.
TEST_F(HistoryTest, AudioSweepTakesOnlyNumberedRecordingsFromTheFloorOn) {
  privacy_->audio_retention = ::kvisl::AudioRetention::Off;
  migrate();
  const std::string floor = sql("SELECT value FROM kvisl_stats_meta WHERE key = 'wav_rydd_fra';");
  ASSERT_FALSE(floor.empty());
  std::string lettered = floor;
  lettered[2] = 'a';
  const std::pair<std::string, bool> names[] = {
      {"vimse-" + floor + ".wav", true},
      {"vimse-" + std::to_string(std::stoll(floor) - 1) + ".wav", false},
      {"vimse-" + floor + "-venter.wav", false},
      {"vimse-file-" + floor + ".wav", false},
      {"vimse-.wav", false},
      {"vimse-" + lettered + ".wav", false},
      {"vimse-99999999999999999999.wav", false},
  };
  for (const auto& [name, swept] : names) write_wav(recordings() / name, 10);
  ASSERT_TRUE(apply_history_retention(*manager_));
  for (const auto& [name, swept] : names) EXPECT_EQ(fs::exists(recordings() / name), !swept) << name;
}

// Ids and timestamps rise together, so rows 1 and 2 are the oldest. They are gone with their
// recordings when row 3 refuses, and that work is not undone. Rows 3 to 5 keep theirs, and no
// notice is sent even for the two removed.
TEST_F(HistoryTest, AFailingDeletionEndsThePassWithoutNotices) {
  privacy_->history_retention = ::kvisl::HistoryRetention::DontKeep;
  migrate();
  for (int i = 1; i <= 5; ++i) {
    write_wav(recordings() / ("rad-" + std::to_string(i) + ".wav"), 10);
    sql("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES ('rad-" +
        std::to_string(i) + ".wav', " + std::to_string(i) + ", 't', 'tekst');");
  }
  sql("CREATE TRIGGER refuse BEFORE DELETE ON transcription_history WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, 'nei'); END;");
  auto pass = apply_history_retention(*manager_);
  ASSERT_FALSE(pass);
  EXPECT_NE(pass.error().message.find("nei"), std::string::npos) << pass.error().message;
  EXPECT_EQ(ids(sql("SELECT id FROM transcription_history ORDER BY id;")), "3,4,5");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(fs::exists(recordings() / ("rad-" + std::to_string(i) + ".wav")), i >= 3) << i;
  EXPECT_TRUE(events_json().empty());
}

TEST_F(HistoryTest, RetentionTimerRunsAtStartAndEvery1800Seconds) {
  migrate();
  // The thread may outlive the test by a moment after its timer goes: its clock must too.
  static base::ManualClock clock{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  // Shared with the privacy callback, which the manager may hold after the test function has
  // returned.
  struct Passes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> at;  // wall seconds
  };
  auto passes = std::make_shared<Passes>();
  HistoryManagerEnv env;
  env.db_path = db();
  env.recordings_dir = recordings();
  env.owner_key = [] { return std::optional<std::string>(); };
  env.clock = &clock;
  // Serves as the pass counter: each pass reads the privacy settings once, and the exact list at
  // the end relies on that.
  env.privacy = [passes] {
    std::lock_guard lock(passes->mutex);
    passes->at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count());
    passes->changed.notify_all();
    return ::kvisl::PrivacySettings{};
  };
  auto manager = std::make_shared<HistoryManager>(std::move(env));
  const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
  auto wait_for = [&](std::size_t n) {
    std::unique_lock lock(passes->mutex);
    ASSERT_TRUE(passes->changed.wait_for(lock, std::chrono::seconds(30), [&] { return passes->at.size() >= n; }));
  };
  auto timer = start_history_retention(manager);
  ASSERT_TRUE(timer);
  wait_for(1);
  for (int period = 0; period < 2; ++period) {
    // Advancing before the thread sleeps would let it count its 1800 seconds from the later time,
    // and the expected pass would not come.
    clock.wait_for_waiters(1);
    clock.advance(std::chrono::seconds(1799));
    clock.advance(std::chrono::seconds(1));
    wait_for(static_cast<std::size_t>(period) + 2);
  }
  clock.wait_for_waiters(1);
  timer->reset();
  std::lock_guard lock(passes->mutex);
  EXPECT_EQ(passes->at, (std::vector<std::int64_t>{start, start + 1800, start + 3600}));
}

TEST_F(HistoryTest, AFailingCleanUpIsLoggedAndTheNextOneStillComes) {
  // A database that cannot be opened fails every pass; each failure is logged and the timer goes on.
  static base::ManualClock clock{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  // A directory at the database path cannot be opened as a database file, which fails the pass
  // without touching permissions.
  const fs::path folder = dir_ / "a-folder-in-the-way.db";
  fs::create_directories(folder);
  struct Passes {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t n = 0;
  };
  auto passes = std::make_shared<Passes>();
  HistoryManagerEnv env;
  env.db_path = folder;
  env.recordings_dir = recordings();
  env.owner_key = [] { return std::optional<std::string>(); };
  env.clock = &clock;
  env.privacy = [passes] {
    std::lock_guard lock(passes->mutex);
    ++passes->n;
    passes->changed.notify_all();
    return ::kvisl::PrivacySettings{};
  };
  auto manager = std::make_shared<HistoryManager>(std::move(env));
  auto failures = [](const base::log::ScopedCapture& logs) {
    const auto lines = logs.messages("vimse_app_lib::managers::history");
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("History retention clean-up failed: "); });
  };
  // Capturing must begin before the timer starts, because the first pass runs at once.
  base::log::ScopedCapture logs;
  auto timer = start_history_retention(manager);
  ASSERT_TRUE(timer);
  for (std::size_t pass = 1; pass <= 2; ++pass) {
    if (pass > 1) clock.advance(std::chrono::seconds(1800));
    {
      std::unique_lock lock(passes->mutex);
      ASSERT_TRUE(passes->changed.wait_for(lock, std::chrono::seconds(30), [&] { return passes->n >= pass; }));
    }
    clock.wait_for_waiters(1);  // the pass is over, its failure logged
    // The count is cumulative: one failure after the first pass, two after the second.
    EXPECT_EQ(failures(logs), static_cast<long>(pass));
  }
  // Dropped while the thread waits: a pass still running would open the path again after the
  // fixture removed the folder and create a database file there.
  timer->reset();
}

}  // namespace
}  // namespace history_test
