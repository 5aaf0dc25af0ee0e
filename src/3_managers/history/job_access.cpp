/*
 * Reads and changes rows of transcription_history, and moves the word statistics along when a
 * dictation's text is replaced. Functions that take a HistoryManager open their own connection,
 * while those that take a Connection work on the caller's, which lets update_stats_for_entry run
 * inside the transaction of update_history_transcription. The two writers that take a manager hold
 * its write turn before they open the file. SQLite exceptions from the statements come back as
 * error results. The last three functions leave the database alone and deal with recording files
 * and the overlay pill.
 */
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/core.h>

#include "shell/application.hpp"
#include "identity.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"

namespace vimse::history {

namespace {

constexpr const char* kSelectEntry =
    "SELECT\nid,\nfile_name,\ntimestamp,\nsaved,\ntitle,\ntranscription_text,\npost_processed_text,\n"
    "post_process_prompt,\npost_process_requested,\nsource_name,\ncorrected_text,\ncorrected_at,\n"
    "correction_source,\nble_feil_at\nFROM transcription_history\nWHERE id = ?1";

}  // namespace

// Works on the caller's connection, so inside a transaction it also sees changes not yet committed
// there.
HistoryResult<std::optional<HistoryEntry>> get_history_entry(Connection& db, std::int64_t id) {
  try {
    SQLite::Statement select(db, kSelectEntry);
    select.bind(1, id);
    return first_history_entry(select);
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

HistoryResult<std::optional<HistoryEntry>> fetch_history_entry(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  return get_history_entry(**db, id);
}

// An empty optional covers two cases: no row has this id, or its app_kind is NULL.
HistoryResult<std::optional<AppKind>> entry_app_kind(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  try {
    SQLite::Statement select(**db, "SELECT app_kind FROM transcription_history WHERE id = ?1");
    select.bind(1, id);
    // The step has to come first: a column can be read only while the statement stands on a row.
    if (!select.executeStep() || select.getColumn(0).isNull()) return std::optional<AppKind>();
    return app_kind_from_name(select.getColumn(0).getString());
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// An added file counts as unfinished while it has a source name, an empty text and no failure
// mark. Storing a text or calling mark_file_job_failed takes it off the list.
HistoryResult<std::vector<std::int64_t>> unfinished_file_entries(const HistoryManager& manager) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  try {
    SQLite::Statement select(**db,
                             "SELECT id FROM transcription_history\n"
                             "WHERE source_name IS NOT NULL AND transcription_text = '' AND job_failed_at IS NULL\n"
                             "ORDER BY id");
    std::vector<std::int64_t> ids;
    while (select.executeStep()) ids.push_back(select.getColumn(0).getInt64());
    return ids;
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// The first failure time is kept: a second call matches no row, and neither does an unknown id,
// yet both return success.
HistoryResult<void> mark_file_job_failed(const HistoryManager& manager, std::int64_t id) {
  // Declared before the connection, so on return the connection is destroyed first and the turn
  // last.
  auto turn = manager.take_write_turn();
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  try {
    SQLite::Statement mark(**db,
                           "UPDATE transcription_history SET job_failed_at = strftime('%s','now')\n"
                           "WHERE id = ?1 AND job_failed_at IS NULL");
    mark.bind(1, id);
    mark.exec();
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

HistoryResult<std::optional<HistoryEntry>> get_history_entry_blocking(const HistoryManager& manager, std::int64_t id) {
  return fetch_history_entry(manager, id);
}

// Shifts the statistics from old_words to new_words for a row whose owner, time and kind are read
// from the table. Up to three tables are updated with no transaction of its own, so the caller
// must be able to undo a failure halfway.
HistoryResult<void> update_stats_for_entry(Connection& db, std::int64_t id, std::uint32_t old_words,
                                           std::uint32_t new_words) {
  try {
    SQLite::Statement select(db, "SELECT timestamp, audio_ms, app_kind, COALESCE(eier, '')\n"
                                 "             FROM transcription_history WHERE id = ?1");
    select.bind(1, id);
    if (!select.executeStep()) return base::err(HistoryError{SQLITE_NOTFOUND, "Query returned no rows"});
    const std::int64_t timestamp = select.getColumn(0).getInt64();
    const bool timed = !select.getColumn(1).isNull();
    const std::int64_t audio_ms = timed ? select.getColumn(1).getInt64() : 0;
    std::optional<AppKind> kind;
    if (!select.getColumn(2).isNull()) kind = app_kind_from_name(select.getColumn(2).getString());
    const std::string owner = select.getColumn(3).getString();
    // The values are copied out by now; the reset ends the read before the statistics are written.
    select.reset();

    // A row without words counts as not yet tallied, just as backfill_statistics skips such rows.
    // It is therefore added as a new dictation instead of being shifted by a difference.
    if (old_words == 0) {
      if (new_words == 0) return {};
      DictationCounts counts;
      // Clamped before narrowing: 5000000000 becomes 4294967295, where a bare cast would wrap to
      // 705032704, and a negative length becomes 0.
      if (timed) counts.audio_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(audio_ms, 0, 4294967295LL));
      counts.app_kind = kind;
      return update_dictation_stats(db, owner, timestamp, new_words, counts);
    }
    if (new_words == old_words) return {};
    // Widened to signed first: going from 12 words to 9 gives -3, where unsigned subtraction would
    // give 4294967293.
    const std::int64_t delta = static_cast<std::int64_t>(new_words) - static_cast<std::int64_t>(old_words);
    // Taken from the row's own timestamp, so a late retry corrects the day and hour of the
    // dictation, not today's.
    const LocalDayHour at = local_day_hour(timestamp);
    // Totals stop at zero: 5 stored words with a change of -8 become 0. An UPDATE creates nothing,
    // so a day without a row for this owner stays absent. The dictation count and audio length are
    // not touched.
    SQLite::Statement day(db, "UPDATE kvisl_stats_day SET words = MAX(0, words + ?2), timed_words = MAX(0, timed_words + ?3)\n"
                              "         WHERE day = ?1 AND eier = ?4");
    day.bind(1, at.day);
    day.bind(2, delta);
    // Words of a row without audio length stay out of timed_words.
    day.bind(3, timed ? delta : std::int64_t{0});
    day.bind(4, owner);
    day.exec();
    SQLite::Statement hour(db, "UPDATE kvisl_stats_hour SET words = MAX(0, words + ?2) WHERE hour = ?1 AND eier = ?3");
    hour.bind(1, at.hour);
    hour.bind(2, delta);
    hour.bind(3, owner);
    hour.exec();
    if (kind) {
      SQLite::Statement k(db, "UPDATE kvisl_stats_kind SET words = MAX(0, words + ?2) WHERE kind = ?1 AND eier = ?3");
      k.bind(1, std::string(app_kind_name(*kind)));
      k.bind(2, delta);
      k.bind(3, owner);
      k.exec();
    }
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// Replaces the texts of a row, recounts its words and returns the row as stored. An absent
// post-processed text or prompt is written as NULL, clearing the earlier one.
HistoryResult<HistoryEntry> update_history_transcription(const HistoryManager& manager, std::int64_t id,
                                                         std::string transcription_text,
                                                         std::optional<std::string> post_processed_text,
                                                         std::optional<std::string> post_process_prompt) {
  auto turn = manager.take_write_turn();
  auto opened = open_history_connection(manager.db_path());
  if (!opened) return base::err(opened.error());
  Connection& db = **opened;
  HistoryEntry entry;
  std::optional<std::string> row_owner;
  try {
    // The text and its statistics correction are stored together: a failed correction is undone
    // on its own (the three tables keep their rows as they were) and the new text still stands.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Stays empty for an unknown id or a row with a source name, which skips the recount below;
    // the backfill leaves out such added files too.
    std::optional<std::uint32_t> old_words;
    {
      // Must run before the update, which overwrites the text being counted.
      SQLite::Statement old(db, "SELECT COALESCE(post_processed_text, transcription_text), source_name\n"
                                "FROM transcription_history WHERE id = ?1");
      old.bind(1, id);
      if (old.executeStep() && old.getColumn(1).isNull()) old_words = count_words(old.getColumn(0).getString());
    }
    const std::string text = kvisl_text::mask_identity_numbers(transcription_text);
    std::optional<std::string> post;
    if (post_processed_text) post = kvisl_text::mask_identity_numbers(*post_processed_text);
    SQLite::Statement update(db, "UPDATE transcription_history\n             SET transcription_text = ?1,\n"
                                 "                 post_processed_text = ?2,\n                 post_process_prompt = ?3\n"
                                 "             WHERE id = ?4");
    update.bind(1, text);
    if (post) update.bind(2, *post);
    else update.bind(2);
    if (post_process_prompt) update.bind(3, *post_process_prompt);
    else update.bind(3);
    update.bind(4, id);
    // No changed row means the id is unknown; returning here destroys the uncommitted transaction,
    // which rolls it back.
    if (update.exec() == 0) return base::err(HistoryError{0, fmt::format("History entry {} not found", id)});
    // Read back so that the caller and the event get the masked text the table holds, not the
    // arguments.
    SQLite::Statement back(db, fmt::format("SELECT {}\nFROM transcription_history WHERE id = ?1", kHistoryEntryColumns));
    back.bind(1, id);
    if (!back.executeStep()) return base::err(HistoryError{0, fmt::format("History entry {} not found", id)});
    auto mapped = history_entry_from_row(back);
    if (!mapped) return base::err(mapped.error());
    entry = std::move(*mapped);
    back.reset();
    SQLite::Statement tag(db, "SELECT eier FROM transcription_history WHERE id = ?1");
    tag.bind(1, id);
    if (tag.executeStep() && !tag.getColumn(0).isNull()) row_owner = tag.getColumn(0).getString();
    base::log::debug(kHistoryLogTarget, "Updated transcription for history entry {}", id);
    if (old_words) {
      db.exec("SAVEPOINT recount");
      if (auto adjusted = update_stats_for_entry(db, id, *old_words, count_words(entry.counting_text())); !adjusted) {
        db.exec("ROLLBACK TO recount");
        base::log::warn(kHistoryLogTarget, "Could not recount the retried dictation for Vovediz: {}",
                        adjusted.error().to_string());
      }
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release follows
      // success and failure alike.
      db.exec("RELEASE recount");
    }
    transaction.commit();
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  // The connection is closed and the turn given up before the event goes out, so sending it holds
  // up no other writer. The db reference is dead from here on.
  opened->reset();
  turn.unlock();
  // A job may end after its owner signed out: the text is stored, and no other owner's page hears of it.
  if (auto sent = emit_owned_history_update(manager, HistoryUpdated{entry}, row_owner); !sent)
    base::log::error(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
  return entry;
}

// A file that is already gone counts as removed; other failures are logged and not reported to the
// caller.
void remove_recording_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    base::log::error(kHistoryLogTarget, "Failed to remove {}: {}", path.string(), ec.message());
}

// Matches names such as "vimse-17-venter.wav". The two parts may share their dash, so
// "vimse-venter.wav" matches as well.
bool is_waiting_recording_name(std::string_view name) {
  return name.size() >= 6 && name.starts_with("vimse-") && name.size() >= 11 && name.ends_with("-venter.wav");
}

// Blocks for 2.5 seconds in all. The count is taken after the first 100 ms, so a show within that
// time belongs to the notice; a later one changes the count and keeps the pill up.
void hide_pill_after_notice(PillControl& pill, const base::Clock& clock) {
  clock.sleep_for(std::chrono::milliseconds(100));
  const std::uint64_t before = pill.show_count();
  clock.sleep_for(std::chrono::milliseconds(2400));
  if (pill.show_count() == before) pill.post_overlay_hide();
}

}  // namespace vimse::history
