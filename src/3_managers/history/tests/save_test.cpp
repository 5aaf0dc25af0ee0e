/*
 * Saves dictations and imported files through the history manager and checks what reaches the
 * tables, the recordings folder, the notices and the log. A save stores a masked row, counts its
 * words, announces the entry and then runs a clean-up whose failure does not undo the save.
 * Further tests cover titles, the JSON form of the notices, and the write turn that puts the
 * program's writers in a queue. Tests that depend on the time zone set TZ first, and retention
 * choices are made before migrating.
 */
#include "history_fixture.hpp"
#include "base/log.hpp"
#include "3_managers/history/page_ops.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace history_test {
namespace {

TEST_F(HistoryTest, SavingCountsUnderLocalTimeAndAnnouncesTheEntry) {
  ::setenv("TZ", "UTC-1", 1);
  migrate();
  // Counted from the masked text: the bullets are no word. 23:30 UTC on 1 March 2026 is 00:30 on 2 March in UTC+1.
  clock_.advance(std::chrono::seconds(1772407800 - now()));
  DictationCounts counts;
  counts.audio_ms = 1500;
  counts.counts = DictationCounts::Counts{1, 2, 3, 4};
  counts.app_kind = vimse::AppKind::Epost;
  // The eleven digits become eleven bullets, leaving three words to count. They are also timed
  // words, since the dictation has audio.
  auto saved = save_dictation_to_history(*manager_, "vimse-1772407800.wav", "tre ord her 01010100050", false,
                                         std::nullopt, std::nullopt, counts, manager_->owner_key());
  ASSERT_TRUE(saved);
  // An entry without an owner has NULL in its row, while the statistics use the empty owner ''.
  // That is why the lines read from those tables begin with a bar.
  EXPECT_EQ(sql("SELECT IFNULL(eier, 'NULL') || '|' || transcription_text || '|' || audio_ms || '|' || app_kind FROM "
                "transcription_history;"),
            "NULL|tre ord her \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022|1500|epost");
  EXPECT_EQ(sql("SELECT eier || '|' || day || '|' || words || '|' || dictations || '|' || timed_words || '|' || "
                "longest_ms || '|' || tallied || '|' || line_breaks FROM kvisl_stats_day;"),
            "|2026-03-02|3|1|3|1500|1|4");
  EXPECT_EQ(sql("SELECT eier || '|' || hour || '|' || words FROM kvisl_stats_hour;"), "|0|3");
  EXPECT_EQ(sql("SELECT eier || '|' || kind || '|' || words FROM kvisl_stats_kind;"), "|epost|3");
  ASSERT_EQ(events_json().size(), 1u);
  // The first 33 characters end right after the id, so the check does not depend on the members
  // that follow.
  EXPECT_EQ(events_json()[0].substr(0, 33), "{\"action\":\"added\",\"entry\":{\"id\":1");

  // No words: the row is stored, the statistics stay.
  ASSERT_TRUE(save_dictation_to_history(*manager_, "vimse-2.wav", "...", false, std::nullopt, std::nullopt, {}, manager_->owner_key()));
  EXPECT_EQ(sql("SELECT SUM(dictations) FROM kvisl_stats_day;"), "1");
}

// Day and hour are padded with a space, not a zero, hence the double blanks in "March  5" and "-
// 3:07PM". The largest 64-bit second lies beyond what a calendar date can hold, so the title falls
// back to the bare number.
TEST_F(HistoryTest, TitleIsEnglishInTheCLocale) {
  ::setenv("TZ", "UTC", 1);
  EXPECT_EQ(history_title(1772723220), "March  5, 2026 -  3:07PM");
  EXPECT_EQ(history_title(std::numeric_limits<std::int64_t>::max()), "Recording 9223372036854775807");
}

// The clean-up after the save removes the row and its recording at once, so two notices go out:
// added, then deleted. The two words were counted before that and stay in the day row.
TEST_F(HistoryTest, DontKeepRemovesTheSavedRowButTheStatisticsKeepIt) {
  privacy_->history_retention = ::kvisl::HistoryRetention::DontKeep;
  migrate();
  write_wav(recordings() / "vimse-5.wav", 10);
  auto saved = save_dictation_to_history(*manager_, "vimse-5.wav", "to ord", false, std::nullopt, std::nullopt, {}, manager_->owner_key());
  ASSERT_TRUE(saved);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  EXPECT_FALSE(fs::exists(recordings() / "vimse-5.wav"));
  EXPECT_EQ(sql("SELECT words FROM kvisl_stats_day;"), "2");
  ASSERT_EQ(events_json().size(), 2u);
  EXPECT_EQ(events_json()[1], "{\"action\":\"deleted\",\"id\":1}");
}

// Masking has to reach three places: the returned entry, the stored row and the notice. The full
// stop after the number shows that the digits alone are replaced.
TEST_F(HistoryTest, ThePolishedTextIsMaskedInTheRowAndInTheNotice) {
  migrate();
  auto saved = save_dictation_to_history(*manager_, "vimse-1.wav", "rå", true, std::string("Nummer 01010100050."),
                                         std::nullopt, {}, manager_->owner_key());
  ASSERT_TRUE(saved);
  const std::string masked = "Nummer \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022.";
  EXPECT_EQ(saved->post_processed_text, masked);
  EXPECT_EQ(sql("SELECT post_processed_text FROM transcription_history;"), masked);
  ASSERT_EQ(events_json().size(), 1u);
  EXPECT_EQ(events_json()[0].find("01010100050"), std::string::npos) << events_json()[0];
  EXPECT_NE(events_json()[0].find("\"post_processed_text\":\"Nummer \u2022"), std::string::npos) << events_json()[0];
}

TEST_F(HistoryTest, AFailedCleanUpAfterASaveIsNoFailedSave) {
  privacy_->history_retention = ::kvisl::HistoryRetention::DontKeep;
  migrate();
  // Refuses each deletion, so the row just saved outlives a setting that would have removed it.
  sql("CREATE TRIGGER held BEFORE DELETE ON transcription_history BEGIN SELECT RAISE(ABORT, 'held'); END;");
  base::log::ScopedCapture logs;
  auto saved = save_dictation_to_history(*manager_, "vimse-1.wav", "to ord", false, std::nullopt, std::nullopt, {}, manager_->owner_key());
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(saved->transcription_text, "to ord");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "1");
  EXPECT_TRUE(logs.contains("History retention clean-up failed: "));
}

// A save's pass sweeps from the index of recordings, with the saved one added: a recording the
// index does not know waits for the next full pass, which lists the folder.
TEST_F(HistoryTest, ASaveSweepsItsOwnRecordingWithoutListingTheFolder) {
  privacy_->audio_retention = ::kvisl::AudioRetention::Off;
  migrate();
  // This full pass lists the folder while it is still empty. The three files written next are
  // therefore unknown to the index.
  ASSERT_TRUE(apply_history_retention(*manager_));
  const std::string stray = "vimse-4000000001.wav", own = "vimse-4000000002.wav", older = "vimse-1000000000.wav";
  for (const auto& name : {stray, own, older}) write_wav(recordings() / name, 10);
  ASSERT_TRUE(save_dictation_to_history(*manager_, own, "to ord", false, std::nullopt, std::nullopt, {}, manager_->owner_key()));
  // The save's pass takes its own recording but not the stray one, though both numbers are above
  // the floor. The stray goes in the next full pass.
  EXPECT_FALSE(fs::exists(recordings() / own));
  EXPECT_TRUE(fs::exists(recordings() / stray));
  ASSERT_TRUE(apply_history_retention(*manager_));
  EXPECT_FALSE(fs::exists(recordings() / stray));
  EXPECT_TRUE(fs::exists(recordings() / older)) << "named before the sweep floor";
}

// The stored name climbs out of the recordings folder. The row must still be deleted, but its name
// must not lead the pass to a file elsewhere.
TEST_F(HistoryTest, ARowNamedOutsideTheFolderLeavesTheOutsideFileAlone) {
  privacy_->history_retention = ::kvisl::HistoryRetention::DontKeep;
  migrate();
  std::ofstream(dir_ / "x.wav") << "keep";
  sql("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES ('../x.wav', 1, 't', 'a');");
  ASSERT_TRUE(apply_history_retention(*manager_));
  EXPECT_TRUE(fs::exists(dir_ / "x.wav"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
}

// Needs no database, so it is a plain TEST. Members without a value are written as null, not left
// out.
TEST(HistoryJson, EntryWritesEveryMemberAndReadsBack) {
  HistoryEntry e;
  e.id = 7;
  e.file_name = "vimse-1.wav";
  e.timestamp = 1;
  e.title = "t";
  e.transcription_text = "hei";
  const std::string json = base::json::to_string(HistoryUpdatePayload{HistoryUpdated{e}});
  EXPECT_EQ(json,
            "{\"action\":\"updated\",\"entry\":{\"id\":7,\"file_name\":\"vimse-1.wav\",\"timestamp\":1,\"saved\":false,"
            "\"title\":\"t\",\"transcription_text\":\"hei\",\"post_processed_text\":null,\"post_process_prompt\":null,"
            "\"post_process_requested\":false,\"source_name\":null,\"corrected_text\":null,\"corrected_at\":null,"
            "\"correction_source\":null,\"ble_feil_at\":null}}");
  auto back = base::json::from_str<HistoryUpdatePayload>(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<HistoryUpdated>(*back).entry, e);
  // The action need not come first in the object.
  auto toggled = base::json::from_str<HistoryUpdatePayload>("{\"id\":7,\"action\":\"toggled\"}");
  ASSERT_TRUE(toggled);
  EXPECT_EQ(std::get<HistoryToggled>(*toggled).id, 7);
  // Refused in turn: an unknown action, a repeated member and a missing id.
  for (const char* bad : {"{\"action\":\"gone\",\"id\":7}", "{\"action\":\"deleted\",\"action\":\"deleted\",\"id\":7}",
                          "{\"action\":\"deleted\"}"})
    EXPECT_FALSE(base::json::from_str<HistoryUpdatePayload>(bad)) << bad;
}

}  // namespace
// Many files added at once beside dictations being saved: the program's own writers take turns,
// and none is refused because another of them held the file.
TEST_F(HistoryTest, ThreeHundredImportsAtOnceAllGoIn) {
  migrate();
  std::atomic<int> refused{0};
  std::string first_refusal;
  std::mutex refusal_mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 300; ++i) {
    threads.emplace_back([&, i] {
      // Starts as an error, so a thread whose call never assigned a result would count as refused.
      HistoryResult<HistoryEntry> stored = base::err(HistoryError{0, "not run"});
      if (i % 10 == 0) {
        stored = save_dictation_to_history(*manager_, "vimse-" + std::to_string(i) + ".wav", "en diktat", false,
                                           std::nullopt, std::nullopt, DictationCounts{}, manager_->owner_key());
      } else {
        HistoryEntry entry;
        entry.file_name = "vimse-file-" + std::to_string(i) + ".wav";
        entry.timestamp = now();
        entry.source_name = "fil-" + std::to_string(i) + ".mp3";
        stored = insert_history_entry(*manager_, std::move(entry));
      }
      if (!stored) {
        std::lock_guard lock(refusal_mutex);
        // Count and message change under the same lock, so the text kept belongs to the first
        // refusal. The main thread reads it after joining them all.
        if (refused++ == 0) first_refusal = stored.error().to_string();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0) << first_refusal;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "300");
}

// Every writer of the file waits for the program's write turn, not for SQLite's busy timeout:
// while the turn is held none of them has run, and each runs once it is free.
TEST_F(HistoryTest, EveryWriterWaitsForTheWriteTurn) {
  migrate();
  HistoryEntry entry;
  entry.file_name = "vimse-1.wav";
  entry.timestamp = now();
  entry.transcription_text = "en diktat";
  const std::int64_t id = MUST(insert_history_entry(*manager_, std::move(entry))).id;
  // The order matters: toggle and correction need the row, delete then removes it, and the last
  // three run on an empty table.
  const std::pair<std::string, std::function<void()>> writers[] = {
      {"toggle", [&] { EXPECT_TRUE(toggle_saved_mark(*manager_, id)); }},
      {"correction", [&] { EXPECT_TRUE(update_history_correction(*manager_, id, "en rettet diktat")); }},
      {"delete", [&] { EXPECT_TRUE(delete_entry(*manager_, id)); }},
      {"clear", [&] { EXPECT_TRUE(clear_owner_history(*manager_)); }},
      {"compaction", [&] { compact_history(*manager_); }},
      {"first compaction", [&] { clear_old_free_pages(db(), manager_->write_turn()); }},
  };
  for (const auto& [name, write] : writers) {
    // Declared outside the block so that the turn is given back before the result is awaited. A
    // future from std::async blocks in its destructor until the task ends. Declared after the turn
    // inside the block, it would be destroyed first and wait for a writer that is itself waiting
    // for the turn.
    std::future<void> done;
    {
      const auto turn = manager_->take_write_turn();
      done = std::async(std::launch::async, write);
      EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << name << " ran in another's turn";
    }
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    // Rethrows an exception from the writer, which would otherwise go unnoticed.
    done.get();
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
}

}  // namespace history_test
