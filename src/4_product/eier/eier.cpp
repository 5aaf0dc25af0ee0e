/*
 * Hands data made without an account to an account and deletes what belongs to a removed one,
 * across word lists, notes, meetings and dictation history. An account change runs the migration
 * on a background thread before the change event goes out. The migration picks an heir, runs one
 * step per kind of data, then loads the active account's lists and records the owner state. Each
 * step logs its own failure and lets the next one run. Word lists, notes and history are each
 * changed under their own lock or write turn, shared by the migration and the purge.
 */
#include "4_product/eier/eier.hpp"

#include "3_managers/history/page_ops.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/bedrift.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/notat/store.hpp"
#include "4_product/notat/synk.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;
using vimse::history::Connection;
using vimse::history::HistoryError;
using vimse::history::HistoryResult;

constexpr std::string_view kDictStoreTarget = "vimse_app_lib::kvisl::dict_store";
constexpr std::string_view kNotesTarget = "vimse_app_lib::kvisl::notat";
// The older word-list sync state, from before the lists were kept per account.
constexpr std::string_view kLegacyWordListSync = "ordliste-synk.json";
constexpr std::string_view kLegacyDictionary = "dictionary.json";

// These names are spliced into the merge SQL as insert columns and as update assignments, so each
// must be a real column of kvisl_stats_day. A counter left out here would be lost, since the
// unowned rows are deleted after the merge.
constexpr std::array<std::string_view, 10> kStatsDayCounters = {
    "words",          "dictations",     "timed_words",     "audio_ms",   "longest_ms",
    "tallied",        "fillers_removed", "restarts_fixed", "dictionary_hits", "line_breaks"};
constexpr std::array<std::string_view, 3> kStatsTables = {"kvisl_stats_day", "kvisl_stats_hour", "kvisl_stats_kind"};

// Two entries count as the same word when they differ only in case or outer whitespace: " Hei "
// and "hei" both give "hei".
std::string written_key(std::string_view written) { return base::unicode::to_lower(base::unicode::trim(written)); }

// ---- the owner migration's steps

// The list made without an account, moved to the owner's file or merged into it.
base::Result<bool, std::string> give_word_list(const fs::path& data, const std::string& owner) {
  const fs::path legacy = data / kLegacyDictionary;
  std::error_code ec;
  // False means there was nothing to hand over; true means the list was moved or merged. The
  // caller logs only the latter as a handover.
  if (!fs::exists(legacy, ec)) return false;
  const fs::path target = dictionary_path(data, owner);
  fs::create_directories(target.parent_path(), ec);
  if (ec) return base::err(ec.message());
  // With no list of the owner's to protect, the whole file is renamed, built-in entries included.
  // The filtering below applies only to a merge.
  if (!fs::exists(target, ec)) {
    fs::rename(legacy, target, ec);
    if (ec) return base::err(ec.message());
    return true;
  }
  // Both lists are parsed before anything is written, so a file that fails to parse ends the merge
  // with both files as they were.
  auto mine = parse_dict_entries(target);
  if (!mine) return base::err(std::move(mine).error());
  auto unowned = parse_dict_entries(legacy);
  if (!unowned) return base::err(std::move(unowned).error());
  const std::vector<KvislDictEntry> builtin = builtin_store_entries();
  for (KvislDictEntry& entry : *unowned) {
    const bool is_default = std::any_of(builtin.begin(), builtin.end(),
                                        [&](const KvislDictEntry& b) { return same_dict_entry(entry, b); });
    const std::string key = written_key(entry.written);
    // The owner's entry wins over an unowned one with the same key. The search covers entries
    // already appended in this loop, so if the unowned list holds "Hei" and then "hei", only the
    // first is added. The key is taken before the entry is moved from.
    const bool listed = std::any_of(mine->begin(), mine->end(),
                                    [&](const KvislDictEntry& m) { return written_key(m.written) == key; });
    if (!is_default && !listed) mine->push_back(std::move(entry));
  }
  // The merged list is written before the old file is removed. If the removal fails, the next run
  // merges again and adds nothing twice, because the keys are then already listed.
  if (auto written = write_dictionary_file(target, *mine); !written) return base::err(std::move(written).error());
  fs::remove(legacy, ec);
  if (ec) return base::err(ec.message());
  return true;
}

void migrate_word_list(const fs::path& data, const std::string& owner) {
  // The lambda limits the lock to the file work; it is released before the result is logged.
  base::Result<bool, std::string> given = [&] {
    auto held = word_list_file_lock().lock();
    return give_word_list(data, owner);
  }();
  if (!given)
    base::log::warn(kEierLogTarget, "eier: the word list was not given out ({})", given.error());
  else if (*given)
    base::log::info(kEierLogTarget, "eier: the word list made without an account is the account's");
}

// Notes without an account into the owner's folder. A note the owner has too keeps the later of
// the two (the owner's on a tie): an interrupted move leaves both, and the user may have gone on
// editing the copy without an account.
void migrate_notes(const fs::path& data, const std::string& owner) {
  std::size_t copied = 0;
  {
    // Held over the whole loop, so the comparison, the write and the deletion of a note are one
    // step to other holders of this lock.
    auto held = notat::notes_lock().lock();
    const fs::path from = notat::notes_dir(data, std::nullopt);
    const fs::path to = notat::notes_dir(data, owner);
    for (const notat::Notat& note : notat::list_notes(from)) {
      const std::optional<notat::Notat> theirs = notat::read_note(to, note.id);
      if (!theirs || theirs->endret < note.endret) {
        // Skipping the rest of the loop body matters here: the deletion below would otherwise
        // remove the only up-to-date copy. When the owner's note is as new or newer, nothing is
        // written and the unowned copy is just deleted.
        if (!notat::write_note(to, note)) continue;  // stays where it was
        ++copied;
      }
      (void)notat::delete_note_file(from, note.id);
    }
    std::error_code ec;
    // The account-less folder's tombstones are dropped, not merged into the owner's folder.
    fs::remove(from / notat::kTombstonesFile, ec);
  }
  if (copied > 0) base::log::info(kEierLogTarget, "eier: {} notes made without an account given to the account", copied);
}

void migrate_meetings(const fs::path& data, const std::string& owner) {
  std::size_t marked = 0;
  for (const mote::MoteMeta& meeting : mote::scan_meetings(data)) {
    const auto dir = mote::meeting_dir(data, meeting.id);
    // A meeting that already has an owner marker keeps it, whichever account it names. This makes
    // repeated runs harmless to meetings given out earlier.
    if (!dir || read_owner_marker(*dir)) continue;
    if (write_owner_marker(*dir, owner)) ++marked;
  }
  if (marked > 0) base::log::info(kEierLogTarget, "eier: {} unmarked meetings given to the account", marked);
}

// The day's counters are added, but the longest dictation is the longer of the two.
std::string stats_day_merge_sql() {
  // Builds the column list and the update clause in one pass so they stay in step. If the owner
  // has 10 words and a longest dictation of 900 ms for a day, and the unowned row has 5 and 1200,
  // the result is 15 words and 1200 ms. In the update, a bare column is the owner's existing row
  // and "excluded" is the incoming one.
  std::string columns, set;
  for (std::string_view c : kStatsDayCounters) {
    if (!columns.empty()) columns += ", ", set += ", ";
    columns += c;
    set += c == "longest_ms" ? "longest_ms = MAX(longest_ms, excluded.longest_ms)"
                             : fmt::format("{0} = {0} + excluded.{0}", c);
  }
  return fmt::format(
      "INSERT INTO kvisl_stats_day (eier, day, {0}) SELECT ?1, day, {0} FROM kvisl_stats_day WHERE eier = '' "
      "ON CONFLICT(eier, day) DO UPDATE SET {1}",
      columns, set);
}

// Table and column names cannot be bound as SQL parameters, so they are formatted into the text.
// Pass only fixed names from the code, never outside input; the owner is bound as ?1.
std::string stats_words_merge_sql(std::string_view table, std::string_view key) {
  return fmt::format(
      "INSERT INTO {0} (eier, {1}, words) SELECT ?1, {1}, words FROM {0} WHERE eier = '' "
      "ON CONFLICT(eier, {1}) DO UPDATE SET words = words + excluded.words",
      table, key);
}

// The statement must use ?1 for the owner. Returns the number of rows the statement changed.
int exec_with_owner(Connection& db, const std::string& sql, const std::string& owner) {
  SQLite::Statement statement(db, sql);
  statement.bind(1, owner);
  return statement.exec();
}

// The unowned dictations, their marks and counts, in one transaction; the rows changed.
HistoryResult<int> give_history(const vimse::history::HistoryManager& history, const std::string& owner) {
  auto db = vimse::history::open_history_connection(history.db_path());
  if (!db) return base::err(std::move(db).error());
  try {
    // The turn is declared before the transaction, so on an exception the transaction is
    // destroyed, and rolled back, while the write turn is still held.
    const auto turn = history.take_write_turn();
    SQLite::Transaction transaction(**db);
    // Only this count is returned; marks and statistics are not part of it. Unowned rows here have
    // a NULL owner, while the statistics tables use an empty string, hence the different
    // conditions.
    const int changed =
        exec_with_owner(**db, "UPDATE transcription_history SET eier = ?1 WHERE eier IS NULL", owner);
    exec_with_owner(**db, "UPDATE kvisl_ble_feil SET eier = ?1 WHERE eier IS NULL", owner);
    exec_with_owner(**db, stats_day_merge_sql(), owner);
    exec_with_owner(**db, stats_words_merge_sql("kvisl_stats_hour", "hour"), owner);
    exec_with_owner(**db, stats_words_merge_sql("kvisl_stats_kind", "kind"), owner);
    // The merged rows must go in the same transaction as the merge. Left behind, they would be
    // added to the owner's counts again on the next run.
    for (std::string_view table : kStatsTables) (*db)->exec(fmt::format("DELETE FROM {} WHERE eier = ''", table));
    transaction.commit();
    return changed;
  } catch (const SQLite::Exception& e) {
    // The transaction's end rolls it back.
    return base::err(vimse::history::sql_error(e));
  }
}

void migrate_history(const vimse::history::HistoryManager& history, const std::string& owner) {
  auto changed = give_history(history, owner);
  if (!changed)
    base::log::warn(kEierLogTarget, "eier: unmarked dictations not given out ({})", changed.error().to_string());
  else if (*changed > 0)
    base::log::info(kEierLogTarget, "eier: {} unmarked dictations given to the account", *changed);
}

// Who gets the data made without an account; none: nobody does now.
std::optional<std::string> heir_of(const fs::path& data, const std::optional<std::string>& account,
                                   const eier::State& state) {
  // A signed-in account inherits on every run, even after an earlier migration, so data made while
  // signed out goes to whoever signs in next. The older sync files are consulted only while nobody
  // is signed in and no migration has been recorded.
  if (account) return account;
  if (state.migrert) return std::nullopt;
  if (auto id = mcp_sync_user_id(data)) return id;
  return json_user_id(data, kLegacyWordListSync);
}

void load_owner_lists(const fs::path& data, const std::optional<std::string>& account) {
  // A pinned dictionary is not replaced, and the file is then not even read.
  if (!dictionary_pinned()) replace_dictionary_entries_unless_pinned(load_dictionary(data, account));
  std::optional<CompanyCache> company;
  if (account) company = read_company_dictionary_cache(data, *account);
  // Without an account or a cached company list the words are set to an empty list, which clears
  // those of the previous account.
  set_company_words(company ? company_dict_entries(company->ord) : std::vector<KvislDictEntry>{});
  nudge_worker(company_word_list_sender(), CompanyWordsWake{});
}

void record_owner_state(const fs::path& data, const eier::State& before, bool damaged,
                        const std::optional<std::string>& account) {
  // Nothing is written when the file already says the same. A damaged file is always replaced,
  // even if the account is unchanged.
  if (!damaged && before.migrert && before.aktiv == account) return;
  const eier::State after{account, true};
  // If this step fails, the function returns and the existing file is not overwritten.
  if (auto kept = base::keep_before_writing(data / kOwnerStateFile, reads_as_owner_state, kOwnerStateFile, kEierLogTarget);
      !kept) {
    base::log::warn(kEierLogTarget, "eier: {} not written ({})", kOwnerStateFile, kept.error().message());
    return;
  }
  if (auto written = vimse::write_file_atomically(data / kOwnerStateFile, base::json::to_string_pretty(after));
      !written)
    base::log::warn(kEierLogTarget, "eier: {} not written ({})", kOwnerStateFile, written.error().message());
}

// ---- the purge's steps

// The account's dictations, marks and counts, in separate statements; the removed ids.
HistoryResult<std::vector<std::int64_t>> purge_history_rows(Connection& db, const fs::path& recordings,
                                                            const std::string& account_id) {
  // The ids are collected here and handed back so that the caller can announce each deletion.
  auto removed = vimse::history::owner_history_files(db, recordings, account_id);
  if (!removed) return removed;
  try {
    exec_with_owner(db, "DELETE FROM kvisl_ble_feil WHERE eier = ?1", account_id);
    for (std::string_view table : kStatsTables)
      exec_with_owner(db, fmt::format("DELETE FROM {} WHERE eier = ?1", table), account_id);
  } catch (const SQLite::Exception& e) {
    return base::err(vimse::history::sql_error(e));
  }
  return removed;
}

void purge_history(const vimse::history::HistoryManager& history, const std::string& account_id) {
  auto db = vimse::history::open_history_connection(history.db_path());
  auto turn = history.take_write_turn();
  // Starts as an empty success: with an empty account id no rows are deleted, yet the steps after
  // the check still run.
  HistoryResult<std::vector<std::int64_t>> removed = std::vector<std::int64_t>{};
  if (!db) removed = base::err(std::move(db).error());
  else if (!account_id.empty()) removed = purge_history_rows(**db, history.recordings_dir(), account_id);
  if (!removed) {
    base::log::warn(kEierLogTarget, "eier: the deleted account's dictations were not deleted ({})",
                    removed.error().to_string());
    return;
  }
  history.kept_take().lock()->reset();
  vimse::history::vacuum_history_db(**db);
  // The write turn is given up before the events are sent, so a listener that needs the turn does
  // not wait for this loop.
  turn.unlock();
  for (std::int64_t id : *removed) {
    if (auto sent = vimse::history::emit_history_update(history, vimse::history::HistoryDeleted{id}); !sent)
      base::log::error(vimse::history::kHistoryLogTarget, "Failed to emit history-updated event: {}", sent.error());
  }
  db->reset();
  base::log::info(kEierLogTarget, "eier: {} dictations of the deleted account deleted", removed->size());
}

void purge_meetings(const fs::path& data, const std::string& account_id) {
  std::size_t removed = 0;
  for (const mote::MoteMeta& meeting : mote::meetings_of_owner(data, account_id)) {
    if (std::holds_alternative<mote::TarOpp>(meeting.status)) continue;  // still being recorded
    const auto dir = mote::meeting_dir(data, meeting.id);
    if (dir && mote::remove_meeting_dir(*dir)) ++removed;
  }
  base::log::info(kEierLogTarget, "eier: {} meetings of the deleted account deleted", removed);
}

void purge_word_list(const fs::path& data, const std::string& account_id) {
  auto held = word_list_file_lock().lock();
  for (const fs::path& file : {dictionary_path(data, account_id), word_list_sync_state_path(data, account_id),
                               company_cache_path(data, account_id)}) {
    std::error_code ec;
    // Removing a file that does not exist returns false without an error, so a missing file is not
    // logged. A failure on one file does not stop the other two.
    if (!fs::remove(file, ec) && ec && ec != std::errc::no_such_file_or_directory)
      base::log::warn(kDictStoreTarget, "Ordliste: the account's list was not deleted ({})", ec.message());
  }
}

void purge_notes(const fs::path& data, const std::string& account_id) {
  auto held = notat::notes_lock().lock();
  std::error_code ec;
  fs::remove_all(notat::notes_dir(data, account_id), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    base::log::warn(kNotesTarget, "Notater: the deleted account's notes were not deleted ({})", ec.message());
}

// The history pointer is borrowed from the app's shared state and is null when no manager is
// registered there. Callers check it, and the data folder, before use.
OwnerDataPlace place_of(shell::App& app) {
  auto history = app.try_state<std::shared_ptr<vimse::history::HistoryManager>>();
  return OwnerDataPlace{vimse::app_data_dir(), history && *history ? history->get() : nullptr};
}

void migrate_job(shell::App& app) { migrate_owner_data(app); }

}  // namespace

konto::AuthStatus current_auth_status(konto::AccountState& state) { return state.auth_status(); }

// The status is taken by value so that it lives in the coroutine across the suspension. The app is
// held by reference and must outlive the task.
base::Task<void> announce_account_change(shell::App& app, konto::AuthStatus status) {
  (void)co_await konto::account_state().runtime().spawn_blocking([&app] { migrate_job(app); });
  // Sent after the migration has finished, so listeners that reload on it find the data already
  // moved. Signing out also sends it, but does not start the sync and meeting work below.
  app.emit(kAccountChangedEvent, base::json::to_string(status));
  if (!status.signed_in) co_return;
  konto::requeue_waiting_meetings(app, "konto");
  nudge_word_list_sync();
  notat::nudge_notes_sync(false);
}

void migrate_owner_data_in(const OwnerDataPlace& place, const std::optional<std::string>& account) {
  if (!place.data_dir) return;
  const fs::path& data = *place.data_dir;
  const bool damaged = owner_state_damaged(data);
  eier::State state = read_owner_state(data);
  // A state that no longer reads is not "never migrated": with nobody signed in, what was made
  // here without an account is not handed to the account an older sync file names.
  if (damaged) state.migrert = true;
  const std::optional<std::string> heir = heir_of(data, account, state);
  // The heir and the active account can differ. Signed out, with no migration recorded and "u1" in
  // the sync file, the data goes to "u1" while the lists below are loaded for nobody. The state is
  // then recorded as migrated, so the next signed-out run finds no heir.
  if (heir && !heir->empty()) {
    migrate_word_list(data, *heir);
    migrate_notes(data, *heir);
    migrate_meetings(data, *heir);
    if (place.history) migrate_history(*place.history, *heir);
  }
  // Loaded after the migration so that entries just merged into the account's file are in the list
  // that is put to use.
  load_owner_lists(data, account);
  record_owner_state(data, state, damaged, account);
}

void migrate_owner_data(shell::App& app) {
  OwnerDataPlace place = place_of(app);
  if (!place.data_dir) return;
  konto::AccountState& state = konto::account_state();
  // The session is loaded before the account is read; the account decides who inherits.
  state.ensure_session_loaded(state.now());
  auto account = state.current_account();
  migrate_owner_data_in(place, account ? std::optional(std::move(account->user_id)) : std::nullopt);
}

// History is purged even when there is no data folder, as it has its own paths. An empty id skips
// meetings and notes, and no dictation rows are deleted for it.
void purge_owner_data_in(const OwnerDataPlace& place, const std::string& account_id) {
  if (place.history) purge_history(*place.history, account_id);
  if (!place.data_dir) return;
  const fs::path& data = *place.data_dir;
  if (!account_id.empty()) purge_meetings(data, account_id);
  purge_word_list(data, account_id);
  if (!account_id.empty()) purge_notes(data, account_id);
}

void purge_owner_data(shell::App& app, const std::string& account_id) { purge_owner_data_in(place_of(app), account_id); }

std::optional<std::string> mcp_sync_user_id(const fs::path& data_dir) { return json_user_id(data_dir / "mcp", "synk.json"); }

}  // namespace kvisl
