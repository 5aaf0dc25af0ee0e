/*
 * Migrates history databases of different ages and in different states of damage, then checks the
 * file mostly with the command-line tool, independently of the manager. The first tests build an
 * old file by SQL and compare its columns, rows and sums afterwards. The later ones go through the
 * start-up call, where a damaged file is moved to a stamped name and replaced by a new one, while
 * a locked or unopenable file ends the start with nothing moved. The stamp comes from the
 * fixture's manual clock, so a test can work out the name beforehand.
 */
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/core.h>

#include "base/testing/await.hpp"
#include "history_fixture.hpp"
#include "platform/child_process.hpp"
#include "base/log.hpp"

namespace history_test {
namespace {

// The table at version 1. The tests add columns and a user_version to it to build files of later
// versions.
constexpr const char* kM1 =
    "CREATE TABLE transcription_history (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL,"
    " timestamp INTEGER NOT NULL, saved BOOLEAN NOT NULL DEFAULT 0, title TEXT NOT NULL,"
    " transcription_text TEXT NOT NULL);";
// Gives the names in table order on one line, so a comparison catches a wrong order as well as a
// missing column.
constexpr const char* kColumns = "SELECT group_concat(name, ',') FROM pragma_table_info('transcription_history');";
// The numbered steps end at post_process_requested, version 4. The columns from source_name on are
// added apart from the version number, which is why a file at 4 or even 7 can still lack them.
constexpr const char* kAllColumns =
    "id,file_name,timestamp,saved,title,transcription_text,post_processed_text,post_process_prompt,"
    "post_process_requested,source_name,corrected_text,corrected_at,correction_source,ble_feil_at,eier,audio_ms,"
    "fillers_removed,restarts_fixed,dictionary_hits,line_breaks,app_kind,job_failed_at";


TEST_F(HistoryTest, MissingFileBecomesTheCurrentSchemaAndASecondStartChangesNothing) {
  migrate();
  EXPECT_EQ(sql("PRAGMA user_version;"), "4");
  EXPECT_EQ(sql(kColumns), kAllColumns);
  EXPECT_EQ(sql("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' AND name LIKE "
                "'kvisl_%' ORDER BY name);"),
            "kvisl_ble_feil,kvisl_stats_day,kvisl_stats_hour,kvisl_stats_kind,kvisl_stats_meta");
  EXPECT_EQ(sql("SELECT group_concat(name, ',') FROM pragma_table_info('kvisl_stats_day');"),
            "eier,day,words,dictations,timed_words,audio_ms,longest_ms,tallied,fillers_removed,restarts_fixed,"
            "dictionary_hits,line_breaks");
  // Sorted by key, so that the expected text does not depend on the order of insertion.
  EXPECT_EQ(sql("SELECT key FROM kvisl_stats_meta WHERE key IN ('wav_rydd_fra','backfilled_at') ORDER BY key;"),
            "backfilled_at\nwav_rydd_fra");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_stats_meta WHERE key='t154_free_pages_cleared';"), "1");

  // Inserted behind the manager's back, so the statistics do not know its two words. A backfill
  // that ran again on the second start would count them and change the snapshot.
  sql("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES "
      "('vimse-1.wav', 1, 't', 'to ord');");
  const std::string before = sql("SELECT * FROM transcription_history; SELECT * FROM kvisl_stats_day; "
                                 "SELECT * FROM kvisl_stats_meta;");
  // The capture begins after the first migration, so the line found below comes from the second.
  base::log::ScopedCapture logs;
  migrate();
  EXPECT_EQ(sql("SELECT * FROM transcription_history; SELECT * FROM kvisl_stats_day; SELECT * FROM kvisl_stats_meta;"),
            before);
  EXPECT_TRUE(logs.contains("Database already at latest version 4"));
}

TEST_F(HistoryTest, LegacyTrackingCountsAsAppliedSteps) {
  struct Case {
    const char* name;
    std::string setup;
  };
  // Older files recorded their steps in this table instead of in user_version.
  const std::string tracking =
      "CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT, success BOOLEAN NOT NULL);";
  // A step counts when its success column is 1. In the second case step 3 is recorded as failed,
  // so the version becomes 2 and steps 3 and 4 still have to run.
  for (const Case& c : {
           Case{"1 to 4", std::string(kM1) +
                              "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;"
                              "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;"
                              "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;" +
                              tracking + "INSERT INTO _sqlx_migrations VALUES (1,'a',1),(2,'b',1),(3,'c',1),(4,'d',1);"},
           Case{"1 to 2", std::string(kM1) + "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;" +
                              tracking + "INSERT INTO _sqlx_migrations VALUES (1,'a',1),(2,'b',1),(3,'c',0);"},
       }) {
    SCOPED_TRACE(c.name);
    // Both cases use the same path, and the setup creates its tables anew.
    fs::remove(db());
    sql(c.setup);
    base::log::ScopedCapture logs;
    migrate();
    EXPECT_EQ(sql("PRAGMA user_version;"), "4");
    EXPECT_EQ(sql(kColumns), kAllColumns);
    // The sixth character of the case name is the version expected after the conversion: "1 to 4"
    // gives 4, "1 to 2" gives 2.
    const std::string converted = std::string("Migration tracking converted: user_version set to ") + (c.name[5] == '4' ? "4" : "2");
    EXPECT_TRUE(logs.contains(converted));
  }
}

TEST_F(HistoryTest, AFailingNumberedStepLeavesTheVersionAndUndoesTheOthers) {
  // Version 2 with a column that step 4 adds: step 3 can add post_process_prompt, but step 4 then
  // fails on the duplicate name.
  sql(std::string(kM1) +
      "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;"
      "PRAGMA user_version = 2;");
  EXPECT_FALSE(migrate_history_db(*manager_));
  EXPECT_EQ(sql("PRAGMA user_version;"), "2");
  // Step 3 had succeeded by itself, so its missing column shows that the numbered steps are rolled
  // back together.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pragma_table_info('transcription_history') WHERE name='post_process_prompt';"), "0");
}

TEST_F(HistoryTest, ANewerFileIsWarnedAboutAndStillCompleted) {
  sql(std::string(kM1) +
      "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;"
      "PRAGMA user_version = 7;");
  base::log::ScopedCapture logs;
  migrate();
  // A higher version is left as it is. Setting it to 4 would make the newer program repeat its
  // steps.
  EXPECT_EQ(sql("PRAGMA user_version;"), "7");
  EXPECT_TRUE(logs.contains("history.db is from a newer version of Vimse; opening it without migrating"));
  // The columns and tables outside the numbered steps are added all the same.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pragma_table_info('transcription_history') WHERE name IN ('eier','app_kind');"), "2");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE name='kvisl_stats_day';"), "1");
}

TEST_F(HistoryTest, OldRowsAreMarkedCorrectedOnceAndMaskedWhereANumberIsValid) {
  // The file has corrected_text but no correction_source, so the migration must work out the
  // source: row 1 has a correction and becomes "manuell". Row 4 has eleven digits in a row that
  // are no valid number, so length alone must not lead to masking.
  sql(std::string(kM1) +
      "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;"
      "ALTER TABLE transcription_history ADD COLUMN source_name TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN corrected_text TEXT;"
      "PRAGMA user_version = 4;"
      "INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, corrected_text) VALUES"
      " (1, 'vimse-1.wav', 1, 't', 'rettet', 'rettet selv'),"
      " (2, 'vimse-2.wav', 2, 't', 'urørt', NULL),"
      " (3, 'vimse-3.wav', 3, 't', 'nummer 01010100050 her', NULL),"
      " (4, 'vimse-4.wav', 4, 't', 'kode 123456 og 12345678901', NULL);");
  base::log::ScopedCapture logs;
  migrate();
  EXPECT_EQ(sql("SELECT id || ':' || IFNULL(correction_source, 'NULL') FROM transcription_history ORDER BY id;"),
            "1:manuell\n2:NULL\n3:NULL\n4:NULL");
  EXPECT_EQ(sql("SELECT transcription_text FROM transcription_history WHERE id = 3;"),
            "nummer \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 her");
  // One row, not two: row 4 was looked at but not changed.
  EXPECT_TRUE(logs.contains("Masked fødselsnummer in 1 stored history rows"));

  // The row whose digits are no identity number is read but not written: its changes() stays 0.
  sql("UPDATE transcription_history SET correction_source = 'sky' WHERE id = 1;");
  // Created after the UPDATE above, so it records writes by the next migration alone, with the id
  // of each row written.
  sql("CREATE TRIGGER written AFTER UPDATE ON transcription_history BEGIN "
      "INSERT INTO kvisl_stats_meta (key, value) VALUES ('written-' || NEW.id, 1); END;");
  migrate();
  // Marking the source again would have turned this back into "manuell".
  EXPECT_EQ(sql("SELECT correction_source FROM transcription_history WHERE id = 1;"), "sky");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_stats_meta WHERE key LIKE 'written-%';"), "0");
}

TEST_F(HistoryTest, StatisticsWithoutOwnersAreRebuiltWithEqualSums) {
  // Statistics tables from before owners: no eier column, and day, hour or kind alone as the key.
  // The backfilled_at entry says that the counting is done, so the sums must come from these rows.
  sql("CREATE TABLE kvisl_stats_day (day TEXT PRIMARY KEY, words INTEGER NOT NULL DEFAULT 0, dictations INTEGER NOT NULL "
      "DEFAULT 0, timed_words INTEGER NOT NULL DEFAULT 0, audio_ms INTEGER NOT NULL DEFAULT 0, longest_ms INTEGER NOT NULL "
      "DEFAULT 0, tallied INTEGER NOT NULL DEFAULT 0, fillers_removed INTEGER NOT NULL DEFAULT 0, restarts_fixed INTEGER "
      "NOT NULL DEFAULT 0, dictionary_hits INTEGER NOT NULL DEFAULT 0, line_breaks INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE kvisl_stats_hour (hour INTEGER PRIMARY KEY, words INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE kvisl_stats_kind (kind TEXT PRIMARY KEY, words INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE kvisl_stats_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
      "INSERT INTO kvisl_stats_meta VALUES ('backfilled_at', 1);"
      "INSERT INTO kvisl_stats_day VALUES ('2026-01-01', 10, 2, 4, 900, 600, 1, 1, 2, 3, 4), "
      "('2026-01-02', 5, 1, 0, 0, 0, 0, 0, 0, 0, 0);"
      "INSERT INTO kvisl_stats_hour VALUES (8, 10), (9, 5);"
      "INSERT INTO kvisl_stats_kind VALUES ('epost', 15);");
  migrate();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pragma_table_info('kvisl_stats_hour') WHERE name = 'eier';"), "1");
  // The old sums get an empty owner and not NULL, which is why each expected row starts with a
  // bar.
  EXPECT_EQ(sql("SELECT group_concat(eier || '|' || day || '|' || words || '|' || dictations || '|' || longest_ms || '|' "
                "|| line_breaks, ';') FROM kvisl_stats_day;"),
            "|2026-01-01|10|2|600|4;|2026-01-02|5|1|0|0");
  // The hours 8 and 9 stay separate rows, and their words add up to 10 + 5 = 15.
  EXPECT_EQ(sql("SELECT SUM(words) || ',' || COUNT(*) FROM kvisl_stats_hour WHERE eier = '';"), "15,2");
  EXPECT_EQ(sql("SELECT eier || '|' || kind || '|' || words FROM kvisl_stats_kind;"), "|epost|15");
}

TEST_F(HistoryTest, BackfillCountsDictationsTimedFromTheirRecordings) {
  ::setenv("TZ", "UTC", 1);
  // A version 4 file without statistics, so the migration has to count from the rows. With the
  // time zone set to UTC, timestamps 100 to 500 all fall on 1970-01-01.
  sql(std::string(kM1) +
      "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;"
      "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;"
      "ALTER TABLE transcription_history ADD COLUMN source_name TEXT;"
      "PRAGMA user_version = 4;"
      "INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, source_name) VALUES"
      " (1, 'vimse-100.wav', 100, 't', 'en to tre', NULL),"
      " (2, 'vimse-200.wav', 200, 't', 'fire fem', NULL),"
      " (3, 'vimse-file-1.wav', 300, 't', 'fil med mange ord', 'opptak.mp3'),"
      " (4, '../vimse-400.wav', 400, 't', 'seks', NULL),"
      " (5, 'vimse-500.wav', 500, 't', '...', NULL);");
  // 48000 samples at 16000 a second give the 3000 ms expected for row 1.
  write_wav(recordings() / "vimse-100.wav", 48000);
  write_wav(recordings() / "vimse-200.wav", 16000, 16000, 2);  // stereo: one second
  // Just where row 4's "../" leads. The file exists, so a NULL duration shows that names leading
  // out of the folder are not followed.
  write_wav(dir_ / "vimse-400.wav", 16000);  // outside the recordings folder
  migrate();
  EXPECT_EQ(sql("SELECT id || ':' || IFNULL(audio_ms, 'NULL') FROM transcription_history ORDER BY id;"),
            "1:3000\n2:1000\n3:NULL\n4:NULL\n5:NULL");
  // Rows 1, 2 and 4 count: 3 + 2 + 1 = 6 words in 3 dictations. Row 3 is a file and row 5 has no
  // words. The first two have recordings, so 5 words are timed over 3000 + 1000 ms, the longest
  // being 3000.
  EXPECT_EQ(sql("SELECT eier || '|' || day || '|' || words || '|' || dictations || '|' || timed_words || '|' || audio_ms "
                "|| '|' || longest_ms || '|' || tallied FROM kvisl_stats_day;"),
            "|1970-01-01|6|3|5|4000|3000|0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_stats_meta WHERE key = 'backfilled_at';"), "1");
}

TEST_F(HistoryTest, StartUpMovesANonDatabaseAsideWithItsCompanions) {
  std::ofstream(db()) << "this is not a database, only text that fills the header and more of it..........";
  // SQLite itself drops a journal it cannot use when it opens the file; what stays moves along.
  std::ofstream(db().string() + "-shm") << "s";
  base::log::ScopedCapture logs;
  // Damage is no failure of the start: the old file is put aside and the start goes on with a new
  // one.
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  const std::string aside = db().string() + ".korrupt-" + std::to_string(now());
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(aside + "-shm"));
  EXPECT_FALSE(fs::exists(aside + "-journal"));
  // The path now holds a new database at the current version, not the old content.
  EXPECT_EQ(sql("PRAGMA user_version;"), "4");
  EXPECT_TRUE(logs.contains("history.db cannot be read ("));
}

TEST_F(HistoryTest, RecoveriesInOneSecondNeverReplaceEarlierCopies) {
  // Each start finds a damaged file again (with a journal for the first two), all in one second.
  const std::string stamped = db().string() + ".korrupt-" + std::to_string(now());
  // The first copy has the bare stamp; the counter begins at -1 with the second.
  const std::vector<std::string> asides = {stamped, stamped + "-1", stamped + "-2"};
  for (std::size_t i = 0; i < asides.size(); ++i) {
    // The round number in the text shows below which round's file ended up under which name.
    std::ofstream(db()) << "not a database, take " << i << " ......................................................";
    if (i < 2) std::ofstream(db().string() + "-shm") << "shm " << i;
    ASSERT_TRUE(migrate_history_at_startup(*manager_)) << i;
    std::ifstream in(asides[i]);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("take " + std::to_string(i)), std::string::npos) << asides[i];
    // A companion takes the same number as its database, so the two stay a pair; the third round
    // had none to move.
    EXPECT_EQ(fs::exists(asides[i] + "-shm"), i < 2) << asides[i];
    // Removes the new database that this start has just made, so the next round begins with an
    // empty place.
    fs::remove(db());
  }
  // A lone companion left from before also keeps its name taken.
  std::ofstream(stamped + "-3-wal") << "w";
  std::ofstream(db()) << "not a database either ..............................................................";
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  // The name with -3 is itself free, but a database moved there would be paired with the foreign
  // -wal file, so the counter goes on to -4.
  EXPECT_TRUE(fs::exists(stamped + "-4"));
}

TEST_F(HistoryTest, AFileThatCannotBeOpenedEndsTheStartAndMovesNothing) {
  // A directory in the database's place makes opening fail without telling anything about damage,
  // so there is no ground for moving it.
  fs::create_directories(db());  // opens as neither a database nor a damaged one
  auto started = migrate_history_at_startup(*manager_);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("Failed to initialize history manager"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(db()));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".korrupt-"), std::string::npos);
}

TEST_F(HistoryTest, ALoneDamagedFileIsTheOnlyOneMoved) {
  std::ofstream(db()) << "plain text where the database should be, long enough for a header ..........";
  base::log::ScopedCapture logs;
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".korrupt-") != std::string::npos) aside.push_back(name);
  }
  // Comparing the whole list shows both that the file was moved and that nothing else was.
  EXPECT_EQ(aside, std::vector<std::string>{"history.db.korrupt-" + std::to_string(now())});
  // The companions that were not there are passed over in silence.
  for (const auto& line : logs.messages())
    EXPECT_EQ(line.find("-wal"), std::string::npos) << line;
  // The query would give an error text if the new file lacked the table.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
}

TEST_F(HistoryTest, ADatabaseLockedByAnotherProgramEndsTheStartAndMovesNothing) {
  // Makes a sound, current file first, so that the lock is the one thing that can stop the next
  // start.
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  {
    // Another connection holds the write lock for the whole start.
    SQLite::Database other(db().string(), SQLite::OPEN_READWRITE);
    other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    // The write makes sure that the lock is really in use and not just asked for.
    other.exec("INSERT INTO kvisl_stats_meta (key, value) VALUES ('held', '1');");
    // With a wait of zero the start gives up after the first attempt instead of trying again.
    auto started = migrate_history_at_startup(*manager_, std::chrono::milliseconds(0));
    ASSERT_FALSE(started);
    // This process holds the lock, so no other program is named; no check failed.
    EXPECT_EQ(started.error(), "Failed to initialize history manager: history.db is locked by another program");
    // In exclusive locking mode SQLite keeps the file lock after the transaction. It goes when the
    // connection closes at the end of this block, before the tool reads the file.
    other.exec("ROLLBACK;");
  }
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".korrupt-"), std::string::npos);
  // The refused start has left the database readable and at its version.
  EXPECT_EQ(sql("PRAGMA user_version;"), "4");
}

// Another program's hold on the file as a python3 process makes it: its pid, and the lock is
// let go when the process ends.
class PythonHolder {
 public:
  // Returns once the script has reported its pid or has ended. The pid is printed after the hold,
  // so a reported pid means that the lock is in place.
  PythonHolder(const fs::path& db, const std::string& hold) {
    // With isolation_level=None Python opens no transactions of its own, so the hold's BEGIN is
    // the one that counts. The script then blocks on its input until that is closed.
    const std::string script = "import os, sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n" +
                               hold + "print(os.getpid(), flush=True)\nsys.stdin.read()\n";
    int in[2], out[2];
    // Close-on-exec keeps the test's own ends out of the child. If the child inherited the writing
    // end of its input, closing it here would not end the script.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    platform::ChildSpec holder;
    holder.program = "/usr/bin/python3";
    holder.args = {"-c", script, db.string()};
    holder.environment = platform::inherited_environment();
    holder.streams = {in[0], out[1], STDERR_FILENO};
    holder.tie = platform::ChildTie::Plain;
    auto spawned = platform::spawn_hidden_child(holder);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed above. With out[1] still open here, a script that died early
    // would leave the read below waiting for an end that never comes.
    stdin_ = in[1];
    std::string line;
    char c;
    // Read byte by byte up to the newline. If the script ends first, the line stays empty and
    // held() is false.
    if (spawned) {
      child_ = std::move(spawned->child);
      while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    }
    ::close(out[0]);
    // The pid must match the spawned child's, because the tests expect exactly this process to be
    // named in the error.
    held_ = child_ && !line.empty() && std::to_string(child_->pid()) == line;
  }
  ~PythonHolder() {
    ::close(stdin_);  // the script ends, and with it the lock
    // The input has to be closed before this wait; the other way round, script and test would wait
    // for each other.
    if (child_) (void)child_->wait();
  }
  bool held() const { return held_; }
  int pid() const { return child_ ? child_->pid() : -1; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  int stdin_ = -1;
  bool held_ = false;
};

// An uncommitted write and an open read transaction stop this program's writes as the exclusive
// lock does, though the start's reads pass: each is found at the start and its holder named.
TEST_F(HistoryTest, EveryLockThatStopsAWriteIsFoundAtTheStartAndItsHolderNamed) {
  // Creates the file and its tables, which the holds below read from and write to.
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  // A plain BEGIN takes no lock yet, so the read transaction needs its SELECT. The rows are
  // fetched in full, but the read lock lasts until the transaction ends.
  const std::pair<std::string, std::string> holds[] = {
      {"exclusive", "c.execute('BEGIN EXCLUSIVE')\n"},
      {"uncommitted write", "c.execute('BEGIN IMMEDIATE')\nc.execute(\"INSERT INTO kvisl_stats_meta (key, value) VALUES ('held', '1')\")\n"},
      {"read transaction", "c.execute('BEGIN')\nc.execute('SELECT COUNT(*) FROM transcription_history').fetchall()\n"},
  };
  for (const auto& [kind, hold] : holds) {
    // Lives for one round: its destructor ends the process, so the next hold finds the file free.
    PythonHolder holder(db(), hold);
    ASSERT_TRUE(holder.held()) << kind;
    const auto began = std::chrono::steady_clock::now();
    auto started = migrate_history_at_startup(*manager_, std::chrono::milliseconds(0));
    ASSERT_FALSE(started) << kind;
    EXPECT_EQ(started.error(), fmt::format("Failed to initialize history manager: history.db is locked by another "
                                           "program: python3 (process {})",
                                           holder.pid()))
        << kind;
    // Measured in real time, since a busy timeout inside SQLite would not follow the manual clock.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << kind << ": no busy timeout run out";
  }
  ASSERT_TRUE(migrate_history_at_startup(*manager_, std::chrono::milliseconds(0))) << "every lock was let go";
}

// An exit request (a SIGTERM) while the start waits for a locked file ends the wait at once.
TEST_F(HistoryTest, AnExitRequestEndsTheWaitForALockedFile) {
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  PythonHolder holder(db(), "c.execute('BEGIN IMMEDIATE')\n");
  ASSERT_TRUE(holder.held());
  auto logs = std::make_shared<base::testing::AwaitedLog>();
  // The sink is added before the start runs; otherwise the awaited line could pass unseen.
  base::log::add_sink(logs);
  std::atomic<bool> exiting{false};
  // The start runs on its own thread, because it stays in the wait until the test asks for the
  // exit.
  auto started = std::async(std::launch::async, [&] {
    return migrate_history_at_startup(*manager_, kLockedStartWait, [&] { return exiting.load(); });
  });
  // The line shows that the first attempt has failed and the wait has begun, so the exit request
  // meets a waiting start.
  const auto waiting = logs->await_line("; trying again");
  base::log::remove_sink(logs);
  if (!waiting) exiting.store(true);  // the start ends, so the failure does not wait for it
  ASSERT_TRUE(waiting);
  const auto asked = std::chrono::steady_clock::now();
  exiting.store(true);
  // The ten seconds keep a stuck start from passing as a slow one; the real demand is the one
  // second below.
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  // The error is the one for an ended wait, not the lock message, so a caller can tell an exit
  // from a failure.
  EXPECT_EQ(started.get().error(), kStartWaitEnded);
}

TEST_F(HistoryTest, ALockLetGoWhileTheStartWaitsIsWaitedOut) {
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  // Held by pointer so that the connection can be closed in the middle of the test.
  auto other = std::make_unique<SQLite::Database>(db().string(), SQLite::OPEN_READWRITE);
  other->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
  other->exec("INSERT INTO kvisl_stats_meta (key, value) VALUES ('held', '1');");
  auto logs = std::make_shared<base::testing::AwaitedLog>();
  base::log::add_sink(logs);
  // Runs with the default wait, which has to outlast the time until the lock is let go below.
  auto started = std::async(std::launch::async, [&] { return migrate_history_at_startup(*manager_); });
  // The log is the only sign of the first failed attempt.
  const auto waiting = logs->await_line("history.db is locked by another program; trying again");
  base::log::remove_sink(logs);
  other->exec("ROLLBACK;");
  ASSERT_TRUE(waiting);
  // The rollback alone may leave the file locked in exclusive mode; closing the connection lets
  // the waiting start through.
  other.reset();
  auto result = started.get();
  EXPECT_TRUE(result) << result.error();
}

// Pages overwritten inside a table: the schema reads, the rows do not.
TEST_F(HistoryTest, DamageInsideATableIsFoundAtStartAndSetAside) {
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  // The DELETE journal mode puts the rows in the main file and not in a -wal file. 4000 rows of
  // 200 characters are about 800000 bytes, well above the 100 pages asked for below.
  sqlite(db(), "PRAGMA journal_mode = DELETE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)\n"
               "INSERT INTO transcription_history (file_name, timestamp, title, transcription_text)\n"
               "SELECT 'f' || i || '.wav', i, 't', printf('%.200c', 'x') FROM n;");
  const auto size = fs::file_size(db());
  ASSERT_GT(size, 100u * 4096u);
  {
    std::fstream f(db(), std::ios::in | std::ios::out | std::ios::binary);
    const std::string junk(4096 * 8, '\x5a');
    // Dividing and multiplying by 4096 rounds the middle down to the start of a page: a file of
    // 201 pages gives page offset 100. The junk then covers eight whole pages among the rows, far
    // from the schema at the front.
    f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Confirms that the damage is of the hidden kind: the file still opens and lists its table, so a
  // start that looked at the schema alone would accept it.
  ASSERT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE name = 'transcription_history';"), "1");
  base::log::ScopedCapture logs;
  ASSERT_TRUE(migrate_history_at_startup(*manager_));
  const std::string aside = db().string() + ".korrupt-" + std::to_string(now());
  EXPECT_TRUE(fs::exists(aside));
  // The copy has its full size, so what can still be read in it is kept.
  EXPECT_EQ(fs::file_size(aside), size);
  EXPECT_TRUE(logs.contains("integrity check failed"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  // The file now in place is a new one, empty and sound.
  EXPECT_EQ(sql("PRAGMA quick_check;"), "ok");
}

}  // namespace
}  // namespace history_test
