// The statistics correction after a re-transcription: each case seeds one dictation row and the
// day, hour and kind rows of two owners, corrects the entry and reads the three tables back.
#include <SQLiteCpp/Database.h>

#include <cstdlib>
#include <ctime>

#include "history_fixture.hpp"

namespace history_test {
namespace {

// 2026-02-24 23:30 UTC: 01:30 on the 25th two hours east of UTC.
constexpr std::int64_t kLateEvening = 1'771'975'800;

// Pins the process's time zone to two hours east of UTC for each test. POSIX TZ strings count the
// offset westwards, so "UTC-2" means UTC+2. With it kLateEvening falls on another day locally than
// in UTC, so a correction that went by the UTC day and hour (the 24th, 23) would miss the seeded
// rows.
class RecountTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "UTC-2", 1);
    ::tzset();
    migrate();
  }
  void TearDown() override {
    if (saved_tz_) ::setenv("TZ", saved_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    HistoryTest::TearDown();
  }

  // One dictation row (id 1) and, for the owners '' and 'x', day "2026-02-25", hour 1 and kind
  // "epost" rows holding `words` (and as many timed words), one dictation each.
  void seed(const char* audio_ms, const char* app_kind, const char* owner, int words) {
    const std::string w = std::to_string(words);
    // Clearing all four tables lets each case insert id 1 again and start from known counts. The
    // entry's local time, 01:30 on the 25th, matches the seeded day and hour.
    sql("DELETE FROM transcription_history; DELETE FROM kvisl_stats_day; DELETE FROM kvisl_stats_hour;"
        " DELETE FROM kvisl_stats_kind;"
        " INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, audio_ms, app_kind, eier)"
        " VALUES (1, 'vimse-1.wav', " + std::to_string(kLateEvening) + ", 't', 'x', " + audio_ms + ", " + app_kind +
        ", " + owner + ");"
        " INSERT INTO kvisl_stats_day (eier, day, words, timed_words, dictations) VALUES"
        " ('', '2026-02-25', " + w + ", " + w + ", 1), ('x', '2026-02-25', " + w + ", " + w + ", 1);"
        " INSERT INTO kvisl_stats_hour (eier, hour, words) VALUES ('', 1, " + w + "), ('x', 1, " + w + ");"
        " INSERT INTO kvisl_stats_kind (eier, kind, words) VALUES ('', 'epost', " + w + "), ('x', 'epost', " + w + ");");
  }
  // "owner:words/timed/dictations" per day row, then "owner:words" per hour and per kind row.
  std::string tables() const {
    // The sorted subqueries fix the order in which group_concat meets the rows, so the result can
    // be compared as one string. Owner '' sorts before 'x' and prints as nothing before the first
    // colon.
    return sql("SELECT group_concat(eier || ':' || day || ':' || words || '/' || timed_words || '/' || dictations, ' ')"
               " FROM (SELECT * FROM kvisl_stats_day ORDER BY eier, day);"
               " SELECT group_concat(eier || ':' || hour || ':' || words, ' ') FROM (SELECT * FROM kvisl_stats_hour ORDER BY eier, hour);"
               " SELECT group_concat(eier || ':' || kind || ':' || words, ' ') FROM (SELECT * FROM kvisl_stats_kind ORDER BY eier, kind);");
  }

  // Empty when TZ was unset before the test. TearDown then unsets it again instead of leaving a
  // variable that was not there before.
  std::optional<std::string> saved_tz_;
};

TEST_F(RecountTest, MovesTheEntrysContributionInItsOwnLocalDayHourAndKind) {
  struct Case {
    const char* name;
    const char* audio_ms;
    const char* app_kind;
    const char* owner;
    int seeded;
    std::uint32_t old_words, new_words;
    const char* after;
  };
  // The day's words move by new minus old, and its timed words too when the entry has audio: 10 +
  // (12 - 10) = 12. A result below zero, 3 + (3 - 8) = -2, is stored as 0. Going from 0 to 40
  // words also adds a dictation: 50 words, 2 dictations. The other owner's rows stand in each
  // expectation to show that they stay put.
  const Case cases[] = {
      {"10 to 12 with audio", "5000", "'epost'", "NULL", 10, 10, 12,
       ":2026-02-25:12/12/1 x:2026-02-25:10/10/1\n:1:12 x:1:10\n:epost:12 x:epost:10"},
      {"12 to 10 without audio", "NULL", "'epost'", "NULL", 12, 12, 10,
       ":2026-02-25:10/12/1 x:2026-02-25:12/12/1\n:1:10 x:1:12\n:epost:10 x:epost:12"},
      {"a correction below zero stops at 0", "5000", "'epost'", "NULL", 3, 8, 3,
       ":2026-02-25:0/0/1 x:2026-02-25:3/3/1\n:1:0 x:1:3\n:epost:0 x:epost:3"},
      {"a failed dictation counts as a new one", "2000", "'epost'", "NULL", 10, 0, 40,
       ":2026-02-25:50/50/2 x:2026-02-25:10/10/1\n:1:50 x:1:10\n:epost:50 x:epost:10"},
      {"0 to 0 changes nothing", "2000", "'epost'", "NULL", 10, 0, 0,
       ":2026-02-25:10/10/1 x:2026-02-25:10/10/1\n:1:10 x:1:10\n:epost:10 x:epost:10"},
      {"an equal count changes nothing", "2000", "'epost'", "NULL", 10, 7, 7,
       ":2026-02-25:10/10/1 x:2026-02-25:10/10/1\n:1:10 x:1:10\n:epost:10 x:epost:10"},
      {"an empty kind leaves the kind rows", "NULL", "''", "NULL", 10, 10, 12,
       ":2026-02-25:12/10/1 x:2026-02-25:10/10/1\n:1:12 x:1:10\n:epost:10 x:epost:10"},
      {"the owner's rows move", "NULL", "'epost'", "'x'", 10, 10, 13,
       ":2026-02-25:10/10/1 x:2026-02-25:13/10/1\n:1:10 x:1:13\n:epost:10 x:epost:13"},
  };
  for (const Case& c : cases) {
    seed(c.audio_ms, c.app_kind, c.owner, c.seeded);
    auto db = open_history_connection(this->db());
    ASSERT_TRUE(db) << c.name;
    auto corrected = update_stats_for_entry(**db, 1, c.old_words, c.new_words);
    ASSERT_TRUE(corrected) << c.name << ": " << corrected.error().message;
    EXPECT_EQ(tables(), c.after) << c.name;
  }

  auto db = open_history_connection(this->db());
  ASSERT_TRUE(db);
  EXPECT_FALSE(update_stats_for_entry(**db, 99, 1, 2)) << "a missing row is an error";
}

TEST_F(RecountTest, AFailingCorrectionMovesNoTableAndTheNewTextStays) {
  seed("5000", "'epost'", "NULL", 10);
  // The entry needs a real text here because the old count is taken from it. The trigger then
  // makes the hour update fail.
  sql("UPDATE transcription_history SET transcription_text = 'en to tre' WHERE id = 1;"
      " CREATE TRIGGER hour_fails BEFORE UPDATE ON kvisl_stats_hour BEGIN SELECT RAISE(ABORT, 'hour is locked'); END;");
  const std::string before = tables();
  // The call still succeeds, since the new text is kept even when the statistics cannot follow.
  // Going from 3 to 5 words would lift the day row to 12; it must stay at 10, so the table updates
  // stand or fall together.
  auto entry = update_history_transcription(*manager_, 1, "en to tre fire fem", std::nullopt, std::nullopt);
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->transcription_text, "en to tre fire fem");
  EXPECT_EQ(tables(), before) << "the day row moved without the hour row";
  EXPECT_EQ(sql("SELECT transcription_text FROM transcription_history WHERE id = 1;"), "en to tre fire fem");

  // With the trigger gone, the old count comes from the text now stored, five words: 10 + (1 - 5)
  // = 6. Counting from the first text, three words, would give 8.
  sql("DROP TRIGGER hour_fails;");
  ASSERT_TRUE(update_history_transcription(*manager_, 1, "en", std::nullopt, std::nullopt));
  EXPECT_EQ(tables(), ":2026-02-25:6/6/1 x:2026-02-25:10/10/1\n:1:6 x:1:10\n:epost:6 x:epost:10");
}

}  // namespace
}  // namespace history_test
