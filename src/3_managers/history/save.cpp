/*
 * Stores dictations as rows of transcription_history and keeps in memory the ones whose save
 * failed. A save first retries the held dictations, then writes the new row, its per-dictation
 * values and its statistics in one transaction. The notice and the retention pass follow once the
 * commit is done, the connection closed and the write turn ended. When the transaction fails, the
 * entry goes to the back of the held list with its counts, owner and samples. One mutex guards
 * that list and a second one the retry loop; the list's mutex is not held during file or database
 * work.
 */
#include <locale.h>
#include <algorithm>
#include <time.h>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "identity.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"

namespace vimse::history {

namespace {

// The one-argument bind writes NULL, so an absent value stays distinct from an empty text in the
// row.
void bind_optional(SQLite::Statement& s, int index, const std::optional<std::string>& value) {
  if (value) s.bind(index, *value);
  else s.bind(index);
}

// Absent text stays absent, so bind_optional still writes NULL for it.
std::optional<std::string> masked(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return kvisl_text::mask_identity_numbers(*text);
}

// The per-dictation values on the new row, and the dictation in the statistics.
HistoryResult<void> count_dictation(Connection& db, const HistoryEntry& entry, const DictationCounts& counts) {
  const std::uint32_t words = count_words(entry.counting_text());
  try {
    SQLite::Statement update(db,
                             "UPDATE transcription_history\n"
                             "SET audio_ms = ?1, fillers_removed = ?2, restarts_fixed = ?3,\n"
                             "dictionary_hits = ?4, line_breaks = ?5, app_kind = ?6\n"
                             "WHERE id = ?7");
    // A dictation without a measured length gets NULL, which is not the same as a length of 0 ms.
    if (counts.audio_ms) update.bind(1, static_cast<std::int64_t>(*counts.audio_ms));
    else update.bind(1);
    // The four clean-up counts exist together or not at all, so parameters 2 to 5 are either all
    // filled or all NULL.
    if (counts.counts) {
      update.bind(2, static_cast<std::int64_t>(counts.counts->fillers_removed));
      update.bind(3, static_cast<std::int64_t>(counts.counts->restarts_fixed));
      update.bind(4, static_cast<std::int64_t>(counts.counts->dictionary_hits));
      update.bind(5, static_cast<std::int64_t>(counts.counts->line_breaks));
    } else {
      for (int i = 2; i <= 5; ++i) update.bind(i);
    }
    if (counts.app_kind) update.bind(6, std::string(app_kind_name(*counts.app_kind)));
    else update.bind(6);
    // The id is the one insert_row put in the entry, so that call has to come first on this
    // connection.
    update.bind(7, entry.id);
    update.exec();
    // A dictation with no countable words keeps the values just written on its row but adds
    // nothing to the statistics, not even one dictation.
    if (words == 0) return {};
    std::string owner;
    // The owner is read back from the row itself, so the statistics are counted for the account
    // the row was stored under.
    SQLite::Statement select(db, "SELECT COALESCE(eier, '') FROM transcription_history WHERE id = ?1");
    select.bind(1, entry.id);
    if (select.executeStep()) owner = select.getColumn(0).getString();
    // The entry's own timestamp goes along, so a dictation stored late is still counted with the
    // time it was made.
    return update_dictation_stats(db, owner, entry.timestamp, words, counts);
  } catch (const SQLite::Exception& e) {
    // Nothing is rolled back here: store_dictation decides whether the row is kept without its
    // counts.
    return base::err(sql_error(e));
  }
}

}  // namespace

// Builds the title from the local time, for example "March 14, 2025 - 3:05PM". %e and %l pad a
// single digit with a space, so the hour 3 has two spaces before it. A time that cannot be
// converted or formatted gives "Recording" and the raw seconds, so a row always has a title.
std::string history_title(std::int64_t unix_seconds) {
  ::tzset();
  std::tm tm{};
  const time_t t = static_cast<time_t>(unix_seconds);
  // Comparing after the cast catches a time_t too narrow for the value, which would otherwise give
  // the title of another date.
  if (static_cast<std::int64_t>(t) != unix_seconds || !::localtime_r(&t, &tm))
    return fmt::format("Recording {}", unix_seconds);
  // English month names and AM/PM whatever the process's locale.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[96];
  // A result of 0 means the text did not fit, and the buffer's contents are then unspecified, so
  // they must not be read.
  const std::size_t n = ::strftime_l(text, sizeof text, "%B %e, %Y - %l:%M%p", &tm, c_locale);
  if (n == 0) return fmt::format("Recording {}", unix_seconds);
  return std::string(text, n);
}

namespace {

// The row itself: fills in the entry's title and id.
HistoryResult<void> insert_row(Connection& db, HistoryEntry& entry, const std::optional<std::string>& owner) {
  // The title is derived from the timestamp on each insert, so a title set by the caller is
  // replaced.
  entry.title = history_title(entry.timestamp);
  try {
    SQLite::Statement insert(db,
                             "INSERT INTO transcription_history (\n"
                             "file_name,\ntimestamp,\nsaved,\ntitle,\ntranscription_text,\npost_processed_text,\n"
                             "post_process_prompt,\npost_process_requested,\nsource_name,\neier\n"
                             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, entry.file_name);
    insert.bind(2, entry.timestamp);
    insert.bind(3, entry.saved ? 1 : 0);
    insert.bind(4, entry.title);
    // Masks the text on its way into the row. Entries built by save_dictation_to_history were
    // masked there already and pass through a second time.
    insert.bind(5, kvisl_text::mask_identity_numbers(entry.transcription_text));
    bind_optional(insert, 6, masked(entry.post_processed_text));
    bind_optional(insert, 7, entry.post_process_prompt);
    insert.bind(8, entry.post_process_requested ? 1 : 0);
    bind_optional(insert, 9, entry.source_name);
    bind_optional(insert, 10, owner);
    insert.exec();
    // The rowid is the last one inserted on this connection, so it has to be read before another
    // insert, such as one for the statistics, can replace it.
    entry.id = db.getLastInsertRowid();
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  return {};
}

// Runs after the row is stored, so a notice that cannot be sent is only logged and the save still
// counts as done. The owner passed on is the row's, which for a held dictation may differ from the
// account signed in now.
void announce_added(const HistoryManager& manager, const HistoryEntry& entry, const std::optional<std::string>& owner) {
  base::log::debug(kHistoryLogTarget, "Saved history entry with id {}", entry.id);
  if (auto sent = emit_owned_history_update(manager, HistoryAdded{entry}, owner); !sent)
    base::log::error(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
}

// Turns the exception of a BEGIN, COMMIT or ROLLBACK into an error value, so store_dictation can
// branch on it without try blocks.
HistoryResult<void> exec(Connection& db, const char* sql) {
  try {
    db.exec(sql);
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

}  // namespace

// Inserts a single row without counts, statistics or a retention pass; as one statement it needs
// no explicit transaction. The returned entry carries the title and id that insert_row filled in.
HistoryResult<HistoryEntry> insert_history_entry(const HistoryManager& manager, HistoryEntry entry) {
  const std::optional<std::string> owner = manager.owner_key();
  {
    // The connection is declared after the turn, so at the end of this block it closes first and
    // the turn ends after it. The notice is then sent with neither held.
    auto turn = manager.take_write_turn();
    auto db = open_history_connection(manager.db_path());
    if (!db) return base::err(db.error());
    if (auto inserted = insert_row(**db, entry, owner); !inserted) return base::err(inserted.error());
  }
  announce_added(manager, entry, owner);
  return entry;
}

namespace {

// One dictation's row, its per-dictation values and its statistics, then the notice and the
// retention pass.
HistoryResult<HistoryEntry> store_dictation(const HistoryManager& manager, HistoryEntry entry,
                                            const DictationCounts& counts, const std::optional<std::string>& owner) {
  // The row, its per-dictation values and its statistics go in one transaction: one commit (and
  // one sync of the file) instead of one per statement, and no reader sees the row without its
  // counts. A failed count still leaves the row and what was counted before the failure.
  auto turn = manager.take_write_turn();
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  // IMMEDIATE takes SQLite's write lock at once, so a conflict with another writer shows here,
  // before anything is written, and not halfway through.
  if (auto begun = exec(**db, "BEGIN IMMEDIATE"); !begun) return base::err(begun.error());
  if (auto inserted = insert_row(**db, entry, owner); !inserted) {
    (void)exec(**db, "ROLLBACK");
    return base::err(inserted.error());
  }
  // sqlite3_get_autocommit returns non-zero when no transaction is open. After a failed count that
  // means SQLite has already rolled it back, so there is nothing left to commit and the error goes
  // to the caller, who keeps the dictation. In the other case the transaction is still open and
  // the row goes on to COMMIT.
  if (auto counted = count_dictation(**db, entry, counts); !counted) {
    // Some failures (a full disk, an I/O error) end the whole transaction, and the row with it.
    if ((*db)->getHandle() != nullptr && ::sqlite3_get_autocommit((*db)->getHandle()))
      return base::err(counted.error());
    base::log::warn(kHistoryLogTarget, "Could not count the dictation for Vovediz: {}", counted.error().to_string());
  }
  // A failed COMMIT can leave the transaction open, so it is ended explicitly; the commit's error
  // is the one reported.
  if (auto committed = exec(**db, "COMMIT"); !committed) {
    (void)exec(**db, "ROLLBACK");
    return base::err(committed.error());
  }
  db->reset();  // closed before the retention pass opens its own
  // Ended by hand, because the turn would otherwise last until the return and cover the notice and
  // the retention pass too.
  turn.unlock();
  // Announced only after the commit, so a listener that reads the database on this notice finds
  // the row.
  announce_added(manager, entry, owner);
  HistoryResult<HistoryEntry> stored = entry;
  // The row is stored: a failed clean-up is for the next pass, not a failed save.
  if (auto cleaned = apply_history_retention_after_save(manager, entry.file_name); !cleaned)
    base::log::error(kHistoryLogTarget, "History retention clean-up failed: {}", cleaned.error().to_string());
  return stored;
}

// Adds at the back and drops from the front, so the list runs from oldest to newest and never
// grows past kLimit through this function.
void hold_unsaved(const HistoryManager& manager, UnsavedDictation dictation) {
  auto& unsaved = manager.unsaved_dictations();
  std::lock_guard lock(unsaved.mutex);
  if (unsaved.held.size() >= UnsavedDictations::kLimit) {
    base::log::error(kHistoryLogTarget, "Dropping the oldest unsaved dictation ({}): {} are held already",
                     unsaved.held.front().entry.file_name, UnsavedDictations::kLimit);
    unsaved.held.erase(unsaved.held.begin());
  }
  unsaved.held.push_back(std::move(dictation));
}

}  // namespace

// Stores the held dictations from oldest to newest and returns how many were stored. The first
// failure ends the loop with its error; that dictation and the later ones stay held in their
// order, while those already stored are gone from the list.
HistoryResult<std::size_t> store_unsaved_dictations(const HistoryManager& manager) {
  auto& unsaved = manager.unsaved_dictations();
  // Only one thread runs the loop; another gets 0 at once and does not wait. Without this lock two
  // threads could copy the same front dictation and insert it twice.
  std::unique_lock storing(unsaved.storing, std::try_to_lock);
  if (!storing.owns_lock()) return std::size_t{0};
  std::size_t stored = 0;
  while (true) {
    UnsavedDictation next;
    {
      std::lock_guard lock(unsaved.mutex);
      if (unsaved.held.empty()) return stored;
      // Copied and not removed: the dictation stays held until its row is committed, so a failure
      // below loses nothing. The mutex is released before the slow file and database work.
      next = unsaved.held.front();
    }
    const std::string name = next.entry.file_name;
    // With audio retention off, or without samples, the row is stored without writing a file.
    // Otherwise the audio comes first, and a failed write returns before a row exists, so the next
    // attempt starts again with the same file name.
    if (next.samples && manager.privacy().audio_retention != ::kvisl::AudioRetention::Off) {
      if (auto written = audio_toolkit::save_wav_file(manager.recordings_dir() / name, *next.samples); !written)
        return base::err(HistoryError{0, fmt::format("the audio of {}: {}", name, written.error())});
    }
    // Uses the owner held with the dictation, not the account signed in at the time of the retry.
    auto row = store_dictation(manager, next.entry, next.counts, next.owner);
    if (!row) return base::err(row.error());
    base::log::info(kHistoryLogTarget, "Stored the dictation {} held since its save failed", name);
    ++stored;
    std::lock_guard lock(unsaved.mutex);
    // Only this loop takes from the front, but a hold over the limit may have dropped it already.
    const auto it = std::find_if(unsaved.held.begin(), unsaved.held.end(),
                                 [&](const UnsavedDictation& d) { return d.entry.file_name == name; });
    if (it != unsaved.held.end()) unsaved.held.erase(it);
  }
}

// A dictation that is being stored at this moment is still included, since it leaves the list only
// after its commit.
std::size_t unsaved_dictation_count(const HistoryManager& manager) {
  auto& unsaved = manager.unsaved_dictations();
  std::lock_guard lock(unsaved.mutex);
  return unsaved.held.size();
}

// The texts describe the retry at the start of save_dictation_to_history and the list that lives
// only in memory; a change to either needs a change here, in both languages.
std::string unsaved_dictation_line(const HistoryError& error, bool norwegian) {
  if (norwegian)
    return error.is_disk_full()
               ? "Diktatet ble ikke lagret i historikken fordi disken er full. Teksten og lyden er tatt vare på "
                 "så lenge programmet er åpent, og lagres ved neste diktat når det er plass igjen."
               : "Diktatet ble ikke lagret i historikken. Teksten og lyden er tatt vare på så lenge programmet er "
                 "åpent, og lagres ved neste diktat.";
  return error.is_disk_full()
             ? "The dictation was not saved to the history because the disk is full. Its text and audio are kept "
               "while the program runs and are saved with the next dictation once there is space."
             : "The dictation was not saved to the history. Its text and audio are kept while the program runs and "
               "are saved with the next dictation.";
}

// Saves one dictation and returns the stored entry. On failure it returns the error although the
// dictation is now held, so the caller must not queue it again. The samples are used only by a
// later retry; this call writes no audio for the new dictation.
HistoryResult<HistoryEntry> save_dictation_to_history(const HistoryManager& manager, std::string file_name,
                                                      std::string transcription_text, bool post_process_requested,
                                                      std::optional<std::string> post_processed_text,
                                                      std::optional<std::string> post_process_prompt,
                                                      const DictationCounts& counts,
                                                      const std::optional<std::string>& owner,
                                                      std::shared_ptr<const std::vector<float>> samples) {
  HistoryEntry entry;
  entry.file_name = std::move(file_name);
  // Taken once and kept in the entry, so a later retry stores the time of the dictation and not
  // that of the retry.
  entry.timestamp = manager.now_seconds();
  // Masked before anything else sees the text, so the held, announced and returned entries carry
  // the masked form as well as the row.
  entry.transcription_text = kvisl_text::mask_identity_numbers(transcription_text);
  entry.post_processed_text = masked(post_processed_text);
  entry.post_process_prompt = std::move(post_process_prompt);
  entry.post_process_requested = post_process_requested;
  // The older ones first, so the rows keep the order the dictations were made in.
  if (auto earlier = store_unsaved_dictations(manager); !earlier)
    base::log::warn(kHistoryLogTarget, "Unsaved dictations are still held: {}", earlier.error().to_string());
  // Tried even when an older dictation could not be stored. The entry is passed as a copy, so it
  // is still whole for hold_unsaved if this fails.
  auto stored = store_dictation(manager, entry, counts, owner);
  if (!stored) {
    base::log::error(kHistoryLogTarget, "The dictation {} is held in memory until a later save stores it: {}",
                     entry.file_name, stored.error().to_string());
    hold_unsaved(manager, UnsavedDictation{std::move(entry), counts, owner, std::move(samples)});
  }
  return stored;
}

}  // namespace vimse::history
