/*
 * Reads and rewrites single rows of transcription_history and keeps the word statistics in step
 * with the text. A rewrite counts the old words, stores the masked text, reads the row back,
 * corrects the statistics on the same connection and then announces the new entry. Failures in the
 * last two steps are logged and do not undo the rewrite. SQLite exceptions raised in the queries
 * are returned as error results. The remaining functions serve background jobs: they wait out a
 * dictation, recognise a recording's name and hide the pill.
 */
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "application.hpp"
#include "identity.hpp"
#include "log.hpp"
#include "managers/history/history_ops.hpp"
#include "managers/history/sql_error.hpp"
#include "tray/tray_state.hpp"

namespace vimse::history {

namespace {

constexpr const char* kSelectEntry =
    "SELECT\nid,\nfile_name,\ntimestamp,\nsaved,\ntitle,\ntranscription_text,\npost_processed_text,\n"
    "post_process_prompt,\npost_process_requested,\nsource_name,\ncorrected_text,\ncorrected_at,\n"
    "correction_source,\nble_feil_at\nFROM transcription_history\nWHERE id = ?1";

}  // namespace

// A missing row is a success holding an empty optional, so a caller has to check the result first
// and the optional after it.
HistoryResult<std::optional<HistoryEntry>> get_history_entry(Connection& db, std::int64_t id) {
  try {
    SQLite::Statement select(db, kSelectEntry);
    select.bind(1, id);
    if (!select.executeStep()) return std::optional<HistoryEntry>();
    auto entry = history_entry_from_row(select);
    if (!entry) return base::err(entry.error());
    return std::optional<HistoryEntry>(std::move(*entry));
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// Opens a connection for this one read; code that already holds one calls get_history_entry
// instead.
HistoryResult<std::optional<HistoryEntry>> fetch_history_entry(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  return get_history_entry(**db, id);
}

HistoryResult<std::optional<HistoryEntry>> get_history_entry_blocking(const HistoryManager& manager, std::int64_t id) {
  return fetch_history_entry(manager, id);
}

// Moves the day, hour and kind totals by the difference between two word counts. The row's own
// timestamp, kind and owner pick the totals, so an old dictation corrects the day it was made and
// not today. A missing row or an equal count changes nothing.
HistoryResult<void> update_stats_for_entry(Connection& db, std::int64_t id, std::uint32_t old_words,
                                           std::uint32_t new_words) {
  try {
    SQLite::Statement select(db, "SELECT timestamp, audio_ms, app_kind, COALESCE(eier, '') FROM transcription_history WHERE id = ?1");
    select.bind(1, id);
    if (!select.executeStep()) return {};
    if (old_words == new_words) return {};
    const std::int64_t timestamp = select.getColumn(0).getInt64();
    // A row without audio_ms has no duration, so its words are left out of timed_words further
    // down.
    const bool timed = !select.getColumn(1).isNull();
    std::optional<AppKind> kind;
    if (!select.getColumn(2).isNull()) kind = app_kind_from_name(select.getColumn(2).getString());
    const std::string owner = select.getColumn(3).getString();
    // An entry that had no words goes through update_dictation_stats as a whole dictation. The
    // UPDATE statements below could not do that, since they change existing rows and add none.
    if (old_words == 0) {
      DictationCounts counts;
      // The clamp comes before the narrowing: -5 becomes 0 and 5,000,000,000 becomes 4,294,967,295
      // instead of wrapping round.
      if (timed) counts.audio_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(select.getColumn(1).getInt64(), 0, 4294967295LL));
      counts.app_kind = kind;
      return update_dictation_stats(db, owner, timestamp, new_words, counts);
    }
    // Widened before subtracting, because the counts are unsigned: going from 12 words to 9 must
    // give -3, not 4,294,967,293. MAX(0, ...) then stops a total of 2 at 0 rather than -1.
    const std::int64_t diff = static_cast<std::int64_t>(new_words) - static_cast<std::int64_t>(old_words);
    const LocalDayHour at = local_day_hour(timestamp);
    SQLite::Statement day(db, timed ? "UPDATE kvisl_stats_day SET words = MAX(0, words + ?2), timed_words = MAX(0, timed_words + ?2)\n"
                                      "WHERE eier = ?3 AND day = ?1"
                                    : "UPDATE kvisl_stats_day SET words = MAX(0, words + ?2)\nWHERE eier = ?3 AND day = ?1");
    day.bind(1, at.day);
    day.bind(2, diff);
    day.bind(3, owner);
    day.exec();
    SQLite::Statement hour(db, "UPDATE kvisl_stats_hour SET words = MAX(0, words + ?2)\nWHERE eier = ?3 AND hour = ?1");
    hour.bind(1, at.hour);
    hour.bind(2, diff);
    hour.bind(3, owner);
    hour.exec();
    if (kind) {
      SQLite::Statement k(db, "UPDATE kvisl_stats_kind SET words = MAX(0, words + ?2)\nWHERE eier = ?3 AND kind = ?1");
      k.bind(1, std::string(app_kind_name(*kind)));
      k.bind(2, diff);
      k.bind(3, owner);
      k.exec();
    }
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// Replaces all three text columns, so passing no post-processed text or no prompt sets the stored
// one to NULL. An unknown id is an error here, unlike in get_history_entry.
HistoryResult<HistoryEntry> update_history_transcription(const HistoryManager& manager, std::int64_t id,
                                                         std::string transcription_text,
                                                         std::optional<std::string> post_processed_text,
                                                         std::optional<std::string> post_process_prompt) {
  auto opened = open_history_connection(manager.db_path());
  if (!opened) return base::err(opened.error());
  Connection& db = **opened;
  std::optional<std::uint32_t> old_words;
  HistoryEntry entry;
  try {
    {
      // The old words must be counted before the UPDATE overwrites them. The inner scope also
      // finalises this SELECT before the write begins.
      SQLite::Statement old(db, "SELECT COALESCE(post_processed_text, transcription_text), source_name\n"
                                "FROM transcription_history WHERE id = ?1");
      old.bind(1, id);
      // A row with a source_name leaves old_words empty, which skips the statistics step below.
      if (old.executeStep() && old.getColumn(1).isNull()) old_words = count_words(old.getColumn(0).getString());
    }
    // Masking happens before the text is bound, so the stored row, the returned entry and the
    // event carry the masked text.
    const std::string text = kvisl_text::mask_identity_numbers(transcription_text);
    std::optional<std::string> post;
    if (post_processed_text) post = kvisl_text::mask_identity_numbers(*post_processed_text);
    SQLite::Statement update(db, "UPDATE transcription_history\nSET transcription_text = ?1,\npost_processed_text = ?2,\n"
                                 "post_process_prompt = ?3\nWHERE id = ?4");
    update.bind(1, text);
    if (post) update.bind(2, *post);
    else update.bind(2);
    if (post_process_prompt) update.bind(3, *post_process_prompt);
    else update.bind(3);
    update.bind(4, id);
    if (update.exec() == 0) return base::err(HistoryError{0, fmt::format("History entry {} not found", id)});
    // Reading the row back gives the entry as stored, including the columns this function does not
    // touch.
    SQLite::Statement back(db, fmt::format("SELECT {}\nFROM transcription_history WHERE id = ?1", kHistoryEntryColumns));
    back.bind(1, id);
    if (!back.executeStep()) return base::err(HistoryError{SQLITE_NOTFOUND, "Query returned no rows"});
    auto mapped = history_entry_from_row(back);
    if (!mapped) return base::err(mapped.error());
    entry = std::move(*mapped);
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  base::log::debug(kHistoryLogTarget, "Updated transcription for history entry {}", id);
  if (old_words) {
    if (auto adjusted = update_stats_for_entry(db, id, *old_words, count_words(entry.counting_text())); !adjusted)
      base::log::warn(kHistoryLogTarget, "Could not recount the retried dictation for Vovediz: {}", adjusted.error().to_string());
  }
  if (auto sent = emit_history_update(manager, HistoryUpdated{entry}); !sent)
    base::log::error(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
  return entry;
}

// Returns true once no dictation is recording, or at once if there is no tray state to ask, and
// false when cancelled. After each pause the flag is read before the tray state, so a cancellation
// wins over a dictation that ended during the same pause.
bool wait_while_dictating(shell::App& app, const std::atomic<bool>& cancel, const base::Clock& clock) {
  if (cancel.load()) return false;
  for (;;) {
    auto managed = app.try_state<tray::ManagedTrayState>();
    if (!managed || !*managed) return true;
    bool recording;
    {
      // The lock ends with this scope, so the tray state is not held during the 200 ms pause.
      auto state = tray::lock_tray_state(**managed);
      recording = state->dictation_recording();
    }
    if (!recording) return true;
    clock.sleep_for(std::chrono::milliseconds(200));
    if (cancel.load()) return false;
  }
}

// Accepts "vimse-17-venter.wav" and rejects "vimse-17.wav".
bool is_waiting_recording_name(std::string_view name) {
  return name.size() >= 6 && name.starts_with("vimse-") && name.size() >= 11 && name.ends_with("-venter.wav");
}

// Blocks for 2.5 seconds on the given clock, then hides the pill unless it was shown again
// meanwhile. If show_count() is 7 after 100 ms and still 7 at the end, the pill is hidden; if it
// is 8, a newer show owns the pill and it stays.
void hide_pill_after_notice(PillControl& pill, const base::Clock& clock) {
  clock.sleep_for(std::chrono::milliseconds(100));
  const std::uint64_t before = pill.show_count();
  clock.sleep_for(std::chrono::milliseconds(2400));
  if (pill.show_count() == before) pill.post_overlay_hide();
}

}  // namespace vimse::history
