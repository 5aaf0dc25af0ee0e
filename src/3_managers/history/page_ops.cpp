/*
 * Reads and changes the stored dictations on behalf of the signed-in owner: paging, pinning,
 * deleting, correcting, locating audio and picking the newest finished text. The owner key goes
 * into the SQL as a bound value, so a row of someone else simply matches nothing. Operations that
 * write take the manager's write turn for the database work and send their event after giving it
 * up, so a listener that reads back finds the change stored. SQLite exceptions from the statements
 * here come back as error values, while a failed event or audio removal is only logged.
 */
#include "3_managers/history/page_ops.hpp"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include <algorithm>

#include "identity.hpp"
#include "2_tools/konto/account.hpp"
#include "base/log.hpp"
#include "3_managers/history/file_names.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"
#include "base/unicode.hpp"

namespace vimse::history {

namespace {

// An absent owner is bound as SQL NULL, so one statement text serves both a signed-in owner and
// none; how the two compare is left to owner_condition, which must be given the same parameter
// number.
void bind_owner(SQLite::Statement& s, int index, const std::optional<std::string>& owner) {
  if (owner) s.bind(index, *owner);
  else s.bind(index);
}

// Called once the change is stored, which is why a failed send goes no further than the log: the
// operation has already succeeded and a missing event does not undo it.
void announce(const HistoryManager& manager, const HistoryUpdatePayload& payload) {
  if (auto sent = emit_history_update(manager, payload); !sent)
    base::log::error(kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
}

// The text does not say whether the row is missing or belongs to someone else.
std::string not_found(std::int64_t id) { return fmt::format("History entry {} not found", id); }

// The owner rule of every statement that names a row by its id: a row of another owner reads as a
// row that is not there, since ids are sequential and a page may send any number.
std::string owned_row() { return "id = ?1 AND " + ::kvisl::owner_condition("eier", 2); }

// Fits owned_row() alone, whose numbering is fixed at ?1 for the id and ?2 for the owner. A
// statement with other parameters in those places, such as the correction's UPDATE, numbers and
// binds its own.
void bind_id_and_owner(SQLite::Statement& s, std::int64_t id, const std::optional<std::string>& owner) {
  s.bind(1, id);
  bind_owner(s, 2, owner);
}

// Takes an open connection so that delete_entry and update_history_correction can read on the one
// they already hold. A success holding no entry means no such row for this owner, an error means
// that the database failed; callers have to test both.
HistoryResult<std::optional<HistoryEntry>> owned_entry(Connection& db, std::int64_t id,
                                                       const std::optional<std::string>& owner) {
  try {
    SQLite::Statement select(db, fmt::format("SELECT {} FROM transcription_history WHERE {}", kHistoryEntryColumns, owned_row()));
    bind_id_and_owner(select, id, owner);
    return first_history_entry(select);
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

}  // namespace

HistoryResult<std::optional<HistoryEntry>> fetch_owned_history_entry(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  return owned_entry(**db, id, manager.owner_key());
}

HistoryResult<PaginatedHistory> query_history_page(const HistoryManager& manager, std::optional<std::int64_t> cursor,
                                                   std::optional<std::uint64_t> limit) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  const std::optional<std::string> owner = manager.owner_key();
  // One row more than the page is asked for, which shows whether older ones exist without a second
  // query. A limit of 20 gives n = 20 and LIMIT 21; a limit of 500 is cut to 100 and gives LIMIT
  // 101. Capping before the cast also keeps n + 1 within the signed value that is bound.
  const std::uint64_t n = limit ? std::min<std::uint64_t>(*limit, kMaxPageEntries) : 0;
  PaginatedHistory page;
  try {
    std::unique_ptr<SQLite::Statement> select;
    // The three forms number their parameters differently, so the owner is ?2, ?3 or ?1 and each
    // branch binds for itself.
    if (limit && !cursor) {
      select = std::make_unique<SQLite::Statement>(
          **db, fmt::format("SELECT {} FROM transcription_history WHERE {} ORDER BY id DESC LIMIT ?1",
                            kHistoryEntryColumns, ::kvisl::owner_condition("eier", 2)));
      select->bind(1, static_cast<std::int64_t>(n + 1));
      bind_owner(*select, 2, owner);
    } else if (limit) {
      // The cursor is exclusive: cursor 41 starts at id 40 or lower. Since it is an id and not an
      // offset, entries added or deleted between two pages neither repeat nor skip others.
      select = std::make_unique<SQLite::Statement>(
          **db, fmt::format("SELECT {} FROM transcription_history WHERE id < ?1 AND {} ORDER BY id DESC LIMIT ?2",
                            kHistoryEntryColumns, ::kvisl::owner_condition("eier", 3)));
      select->bind(1, *cursor);
      select->bind(2, static_cast<std::int64_t>(n + 1));
      bind_owner(*select, 3, owner);
    } else {
      // Reached with no limit, even when a cursor is given, which then has no effect.
      select = std::make_unique<SQLite::Statement>(
          **db, fmt::format("SELECT {} FROM transcription_history WHERE {} ORDER BY id DESC", kHistoryEntryColumns,
                          ::kvisl::owner_condition("eier", 1)));
      bind_owner(*select, 1, owner);
    }
    while (select->executeStep()) {
      auto entry = history_entry_from_row(*select);
      // One row that cannot be read fails the whole page instead of leaving a silent gap in it.
      if (!entry) return base::err(entry.error());
      page.entries.push_back(std::move(*entry));
    }
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  // With a limit of 20, a 21st row proves that an older entry exists; it is the last one because
  // ids descend, so it is dropped again. Exactly 20 rows leave has_more false. A limit of 0 reads
  // one row and returns an empty page whose has_more tells whether there was one.
  if (limit && page.entries.size() > n) {
    page.entries.pop_back();
    page.has_more = true;
  }
  return page;
}

HistoryResult<void> toggle_saved_mark(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  const std::optional<std::string> owner = manager.owner_key();
  bool now_saved = false;
  try {
    // Lasts to the end of the try block, so no other holder of the turn writes between the update
    // and the read-back, and the event goes out after it is released.
    const auto turn = manager.take_write_turn();
    // One statement: two toggles at once each flip the value the other left.
    SQLite::Statement update(**db, fmt::format("UPDATE transcription_history SET saved = NOT saved WHERE {}", owned_row()));
    bind_id_and_owner(update, id, owner);
    // exec gives the number of changed rows. 0 covers an unknown id and another owner's row alike,
    // and no event is sent for either.
    if (update.exec() == 0) return base::err(HistoryError{SQLITE_NOTFOUND, not_found(id)});
    SQLite::Statement select(**db, fmt::format("SELECT saved FROM transcription_history WHERE {}", owned_row()));
    bind_id_and_owner(select, id, owner);
    // Read back for the log line alone; the event carries just the id.
    if (select.executeStep()) now_saved = select.getColumn(0).getInt64() != 0;
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  base::log::debug(kHistoryLogTarget, "Toggled saved status for entry {}: {}", id, now_saved);
  announce(manager, HistoryToggled{id});
  return {};
}

HistoryResult<void> delete_entry(const HistoryManager& manager, std::int64_t id) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  const std::optional<std::string> owner = manager.owner_key();
  // Read first because the file name disappears with the row. Finding none does not end the call:
  // the delete then matches nothing, and the audio and the kept take are left alone.
  auto entry = owned_entry(**db, id, owner);
  if (!entry) return base::err(entry.error());
  try {
    const auto turn = manager.take_write_turn();
    // The row goes first: a failing delete leaves the entry with its audio.
    SQLite::Statement remove(**db, fmt::format("DELETE FROM transcription_history WHERE {}", owned_row()));
    bind_id_and_owner(remove, id, owner);
    remove.exec();
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  if (*entry) {
    if (auto path = recording_path(manager.recordings_dir(), (*entry)->file_name)) {
      std::error_code ec;
      // symlink_status looks at the link itself, so a link whose target is gone still counts as
      // present, and remove takes the link and not its target. A recording that is already absent
      // passes without a log entry.
      if (std::filesystem::exists(std::filesystem::symlink_status(*path, ec)) && !std::filesystem::remove(*path, ec))
        base::log::error(kHistoryLogTarget, "Failed to delete audio file {}: {}", path->string(),
                         ec ? ec.message() : std::string("not removed"));
    }
  }
  if (*entry) forget_kept_take(manager, id);
  base::log::debug(kHistoryLogTarget, "Deleted history entry with id: {}", id);
  announce(manager, HistoryDeleted{id});
  return {};
}

// Not a lookup, whatever the name suggests: it deletes. It takes no write turn itself, so the
// caller holds one, as clear_owner_history does. Unlike the retention pass it spares neither
// pinned, corrected nor imported entries.
HistoryResult<std::vector<std::int64_t>> owner_history_files(Connection& db, const std::filesystem::path& recordings,
                                                             const std::optional<std::string>& owner) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  try {
    SQLite::Statement select(db, "SELECT id, file_name FROM transcription_history WHERE " + ::kvisl::owner_condition("eier", 1));
    bind_owner(select, 1, owner);
    while (select.executeStep()) rows.emplace_back(select.getColumn(0).getInt64(), select.getColumn(1).getString());
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
  // The ids and names were collected beforehand and the select ended with its block, so no read is
  // open on the table while its rows are being deleted.
  if (auto removed = remove_history_rows_and_audio(db, recordings, rows); !removed) return base::err(removed.error());
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.first);
  return ids;
}

HistoryResult<void> clear_owner_history(const HistoryManager& manager) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  // Covers the deletions, the kept take and the rebuild as one piece of work. It is not const
  // because it is released by hand below.
  auto turn = manager.take_write_turn();
  auto ids = owner_history_files(**db, manager.recordings_dir(), manager.owner_key());
  if (!ids) return base::err(ids.error());
  // Emptied without comparing ids, unlike forget_kept_take: whatever take is in memory goes,
  // whichever entry it belongs to.
  manager.kept_take().lock()->reset();
  vacuum_history_db(**db);
  // Released before the loop, so that a long row of events does not hold up other writers.
  turn.unlock();
  for (std::int64_t id : *ids) announce(manager, HistoryDeleted{id});
  return {};
}

void compact_history(const HistoryManager& manager) {
  auto db = open_history_connection(manager.db_path());
  if (!db) {
    base::log::warn(kHistoryLogTarget, "Could not open history to compact it: {}", db.error().to_string());
    return;
  }
  // Taken after the connection is open, so a file that cannot be opened costs no wait for the
  // turn.
  const auto turn = manager.take_write_turn();
  vacuum_history_db(**db);
}

base::Result<HistoryEntry, std::string> update_history_correction(const HistoryManager& manager, std::int64_t id,
                                                                  std::optional<std::string> text) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error().to_string());
  const std::int64_t now = manager.now_seconds();
  const std::optional<std::string> owner = manager.owner_key();
  try {
    // The polished text when there is one, else the transcript. An earlier correction is not
    // considered, so sending this text back clears it, and sending the same correction again
    // stores it with a new time.
    std::string shown;
    {
      SQLite::Statement select(**db, fmt::format("SELECT COALESCE(post_processed_text, transcription_text) "
                                                 "FROM transcription_history WHERE {}",
                                                 owned_row()));
      bind_id_and_owner(select, id, owner);
      if (!select.executeStep() || select.getColumn(0).isNull()) return base::err(not_found(id));
      shown = select.getColumn(0).getString();
    }
    // Stays empty, and so clears, when no text is given, when nothing is left after trimming, or
    // when it equals the shown text apart from outer whitespace. With "Meeting at 9" shown, "
    // Meeting at 9 " clears, while " Meeting at 10" is stored as "Meeting at 10".
    std::optional<std::string> correction;
    if (text) {
      // Masking comes before both the comparison and the storing, so the database receives the
      // masked text and not what was typed.
      std::string masked = kvisl_text::mask_identity_numbers(base::unicode::trim(*text));
      if (!masked.empty() && masked != base::unicode::trim(shown)) correction = std::move(masked);
    }
    // The select above ended with its inner block, so this connection holds no read open while it
    // waits for the turn.
    const auto turn = manager.take_write_turn();
    SQLite::Statement update(**db,
                             "UPDATE transcription_history SET corrected_text = ?1, corrected_at = ?2, "
                             "correction_source = ?3 WHERE id = ?4 AND " +
                                 ::kvisl::owner_condition("eier", 5));
    if (correction) {
      update.bind(1, *correction);
      update.bind(2, now);
      update.bind(3, "manuell");
    } else {
      // Text, time and source are cleared together, so no time or source outlives its correction.
      // The NULL text also brings the entry back within reach of the retention pass, which spares
      // corrected rows.
      update.bind(1);
      update.bind(2);
      update.bind(3);
    }
    update.bind(4, id);
    bind_owner(update, 5, owner);
    // The row was read before the turn was taken, so a delete may have come in between; 0 changed
    // rows is how that shows.
    if (update.exec() == 0) return base::err(not_found(id));
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e).to_string());
  }
  // Read back so that the event and the return value carry what is stored. The turn is released by
  // now and a delete may have come first, hence one more check for a missing row.
  auto entry = owned_entry(**db, id, owner);
  if (!entry) return base::err(entry.error().to_string());
  if (!*entry) return base::err(not_found(id));
  base::log::debug(kHistoryLogTarget, "{} the correction for history entry {}",
                   (*entry)->corrected_text ? "Saved" : "Cleared", id);
  // Has to come before the return, which moves the entry's contents out.
  announce(manager, HistoryUpdated{**entry});
  return std::move(**entry);
}

HistoryResult<std::vector<std::int64_t>> entries_with_recording(const HistoryManager& manager,
                                                               std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> out;
  // Ids past the cap are ignored without an error. Each one opens its own connection through the
  // fetch, so the cap also bounds that work. A repeated id is answered as often as it is given.
  for (std::int64_t id : ids.first(std::min(ids.size(), kMaxRecordingIds))) {
    // Another owner's entry has no recording here, in memory or on disk.
    auto entry = fetch_owned_history_entry(manager, id);
    if (!entry) return base::err(std::move(entry).error());
    if (!*entry) continue;
    {
      // The slot stays locked for this block alone and not during the disk checks. Samples in
      // memory count even when there is no file.
      auto slot = manager.kept_take().lock();
      if (*slot && (*slot)->history_id == id && !(*slot)->samples.empty()) {
        out.push_back(id);
        continue;
      }
    }
    // Only a plain name inside the folder can be the entry's recording.
    if (!is_plain_file_name((*entry)->file_name)) continue;
    const std::filesystem::path path = manager.recordings_dir() / (*entry)->file_name;
    std::error_code ec;
    // Follows links, unlike delete_entry, since the question is whether there is audio to read. A
    // missing file, a folder or a failure leaves out this one id and the loop goes on.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // ec is tested first because file_size returns the largest possible number on failure. A file
    // of 44 bytes does not count, one of 45 does.
    if (!ec && size > kBareWavHeaderBytes) out.push_back(id);
  }
  return out;
}

base::Result<std::string, std::string> get_audio_file_path(const HistoryManager& manager, std::string_view file_name) {
  // A page's name never leads out of the recordings folder.
  if (!is_plain_file_name(file_name) || !base::unicode::is_valid_utf8(file_name))
    return base::err(std::string(kInvalidFilePath));
  // Nor to the recording of another owner's entry.
  auto theirs = recording_of_another_owner(manager, file_name, manager.owner_key());
  if (!theirs) return base::err(theirs.error().to_string());
  // The same text as for a malformed name, so the answer does not reveal that another owner has
  // such a recording. Whether the file exists is not checked on the way to the path.
  if (*theirs) return base::err(std::string(kInvalidFilePath));
  return (manager.recordings_dir() / std::string(file_name)).string();
}

HistoryResult<bool> recording_of_another_owner(const HistoryManager& manager, std::string_view file_name,
                                               const std::optional<std::string>& owner) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  try {
    // The recording is another owner's when entries hold it and the owner rule gives none of them
    // to `owner`.
    SQLite::Statement holders(**db, "SELECT eier FROM transcription_history WHERE file_name = ?1");
    holders.bind(1, std::string(file_name));
    bool held = false;
    while (holders.executeStep()) {
      held = true;
      const SQLite::Column tag = holders.getColumn(0);
      // A single match decides. With entries tagged A and B on one file name, owner B gets false
      // at the second row, while owner C passes both and gets true. A NULL tag is compared as an
      // absent owner, not as an empty text.
      if (::kvisl::belongs_to(tag.isNull() ? std::nullopt : std::optional<std::string>(tag.getString()), owner))
        return false;
    }
    return held;
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

std::string last_completed_transcription_sql() {
  // The conditions are those of the partial index on finished dictations, word for word, so the
  // newest row is read from its end whatever the imports above it.
  return fmt::format("SELECT {} FROM transcription_history WHERE transcription_text != '' "
                     "AND source_name IS NULL AND {} ORDER BY timestamp DESC LIMIT 1",
                     kHistoryEntryColumns, ::kvisl::owner_condition("eier", 1));
}

HistoryResult<std::optional<HistoryEntry>> last_completed_transcription(const HistoryManager& manager) {
  auto db = open_history_connection(manager.db_path());
  if (!db) return base::err(db.error());
  const std::optional<std::string> owner = manager.owner_key();
  try {
    // Newest by timestamp here, whereas the pages go by id.
    SQLite::Statement select(**db, last_completed_transcription_sql());
    bind_owner(select, 1, owner);
    return first_history_entry(select);
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// The result refers into the entry, which has to outlive it; with a temporary entry the reference
// would dangle.
const std::string& entry_final_text(const HistoryEntry& entry) {
  if (entry.corrected_text && !base::unicode::trim(*entry.corrected_text).empty()) return *entry.corrected_text;
  if (entry.post_processed_text) return *entry.post_processed_text;
  return entry.transcription_text;
}

}  // namespace vimse::history
