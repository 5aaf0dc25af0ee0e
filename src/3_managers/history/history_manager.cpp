/*
 * Holds the manager's shared state and the database work beneath it: opening connections, adding
 * up statistics, keeping one-time markers and compacting the file. The constructor fills in the
 * services its caller left empty, so later calls can use them unchecked. The database functions
 * take a connection from the caller and turn SQLite exceptions into HistoryError results, warnings
 * or a plain false. The compaction runs in a fixed order under the writers' turn: check the
 * marker, VACUUM, then set the marker.
 */
#include "3_managers/history/history_manager.hpp"

#include <utility>

#include <sqlite3.h>
#include <time.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include <mutex>

#include "1_ground/bindings/typed_events.hpp"
#include "2_tools/konto/account.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_entry.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/sql_error.hpp"
#include "base/regex.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/thread.hpp"

namespace vimse::history {

bool HistoryError::is_corrupt_or_not_a_database() const {
  // The low byte of an extended code is its primary code. SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff gives 11, which is SQLITE_CORRUPT.
  const int primary = sqlite_code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool HistoryError::is_disk_full() const {
  // Failures from outside SQLite have code 0, so they are recognised by the system's message text.
  // The search covers the whole message and so still works after context() has put words in front.
  return (sqlite_code & 0xff) == SQLITE_FULL || message.find("No space left on device") != std::string::npos ||
         message.find("Disk quota exceeded") != std::string::npos;
}

HistoryError HistoryError::context(std::string_view what) const {
  return HistoryError{sqlite_code, fmt::format("{}: {}", what, message)};
}

namespace {

// Guards g_test_owner, which any thread asking for the owner may read.
std::mutex g_owner_mutex;
std::optional<std::string> g_test_owner;

}  // namespace

HistoryManager::HistoryManager(HistoryManagerEnv env)
    : env_(std::move(env)), unsaved_(std::make_unique<UnsavedDictations>()) {
  // The clock is settled first because the default owner_key below captures it.
  if (!env_.clock) env_.clock = &base::system_clock();
  if (!env_.registry) env_.registry = bindings::event_registry_of<HistoryUpdatePayload>();
  if (!env_.privacy) env_.privacy = [] { return settings_store().read().kvisl.privacy; };
  if (!env_.start_compaction) {
    env_.start_compaction = [](std::function<void()> body) {
      auto thread = base::spawn_thread("", 0, std::move(body));
      // Detached, so the body may outlive the manager and must own what it uses. If the thread
      // cannot start, the body is not run and only a warning remains.
      if (thread) thread->detach();
      else base::log::warn(kHistoryLogTarget, "Could not clear old free pages: {}", thread.error().message());
    };
  }
  if (!env_.owner_key) {
    // Copies the clock pointer rather than capturing this, so the callback depends on the clock's
    // lifetime and not on the manager's.
    const base::Clock* clock = env_.clock;
    env_.owner_key = [clock] { return current_account_owner(*clock); };
  }
}

// Defined here, where history_ops.hpp has completed UnsavedDictations; the unique_ptr cannot
// delete the type while it is only declared.
HistoryManager::~HistoryManager() = default;

std::int64_t HistoryManager::now_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(env_.clock->wall().time_since_epoch()).count();
}

::kvisl::PrivacySettings HistoryManager::privacy() const { return env_.privacy(); }

void HistoryManager::note_set_aside(std::string path) const {
  std::lock_guard lock(set_aside_mutex_);
  // A second path replaces one that has not been taken yet.
  set_aside_ = std::move(path);
}

std::optional<std::string> HistoryManager::take_set_aside() const {
  std::lock_guard lock(set_aside_mutex_);
  // Reading and emptying happen under one lock, so two callers cannot both receive the path.
  return std::exchange(set_aside_, std::nullopt);
}

HistoryResult<ConnectionPtr> open_history_connection(const std::filesystem::path& db_path) {
  try {
    auto db = std::make_unique<SQLite::Database>(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // This setting belongs to the connection, so each new one must turn it on for deleted content
    // to be overwritten with zeros.
    db->exec("PRAGMA secure_delete = ON");
    return db;
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

// Calls tzset first because localtime_r need not reread TZ by itself. The fallback is the epoch in
// local time, so at five hours behind UTC it gives "1969-12-31" and hour 19.
LocalDayHour local_day_hour(std::int64_t unix_seconds) {
  ::tzset();
  std::tm tm{};
  time_t t = static_cast<time_t>(unix_seconds);
  // Catches a time_t too narrow for the value as well as a year that does not fit in tm.
  if (static_cast<std::int64_t>(t) != unix_seconds || !::localtime_r(&t, &tm)) {
    t = 0;
    ::localtime_r(&t, &tm);
  }
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return LocalDayHour{day, tm.tm_hour};
}

// Up to three upserts run one after another. If a later one fails, the earlier ones stay unless
// the caller's transaction rolls them back.
HistoryResult<void> update_dictation_stats(Connection& db, std::string_view owner, std::int64_t timestamp,
                                           std::uint32_t words, const DictationCounts& counts) {
  const LocalDayHour at = local_day_hour(timestamp);
  try {
    // Parameter 5 feeds both audio_ms and longest_ms. With 9000 and 5000 stored, a 4000 ms
    // dictation gives a sum of 13000 and leaves the longest at 5000. The conflict target is owner
    // plus day, so accounts never share a row.
    SQLite::Statement day(db,
                          "INSERT INTO kvisl_stats_day (day, words, dictations, timed_words, audio_ms, longest_ms,\n"
                          "tallied, fillers_removed, restarts_fixed, dictionary_hits, line_breaks, eier)\n"
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
                          "ON CONFLICT(eier, day) DO UPDATE SET\n"
                          "words = words + excluded.words,\n"
                          "dictations = dictations + excluded.dictations,\n"
                          "timed_words = timed_words + excluded.timed_words,\n"
                          "audio_ms = audio_ms + excluded.audio_ms,\n"
                          "longest_ms = MAX(longest_ms, excluded.longest_ms),\n"
                          "tallied = tallied + excluded.tallied,\n"
                          "fillers_removed = fillers_removed + excluded.fillers_removed,\n"
                          "restarts_fixed = restarts_fixed + excluded.restarts_fixed,\n"
                          "dictionary_hits = dictionary_hits + excluded.dictionary_hits,\n"
                          "line_breaks = line_breaks + excluded.line_breaks");
    const DictationCounts::Counts c = counts.counts.value_or(DictationCounts::Counts{});
    day.bind(1, at.day);
    day.bind(2, static_cast<std::int64_t>(words));
    day.bind(3, 1);
    // Words count as timed only when the audio length is known. That keeps timed_words and
    // audio_ms about the same dictations, so a speaking rate can be worked out from them.
    day.bind(4, static_cast<std::int64_t>(counts.audio_ms ? words : 0));
    day.bind(5, static_cast<std::int64_t>(counts.audio_ms.value_or(0)));
    // Marks whether the four counters were measured, since a dictation without them adds zeros
    // that look like real results.
    day.bind(6, counts.counts ? 1 : 0);
    day.bind(7, static_cast<std::int64_t>(c.fillers_removed));
    day.bind(8, static_cast<std::int64_t>(c.restarts_fixed));
    day.bind(9, static_cast<std::int64_t>(c.dictionary_hits));
    day.bind(10, static_cast<std::int64_t>(c.line_breaks));
    day.bind(11, std::string(owner));
    day.exec();

    SQLite::Statement hour(db,
                           "INSERT INTO kvisl_stats_hour (hour, words, eier) VALUES (?1, ?2, ?3)\n"
                           "ON CONFLICT(eier, hour) DO UPDATE SET words = words + excluded.words");
    hour.bind(1, at.hour);
    hour.bind(2, static_cast<std::int64_t>(words));
    hour.bind(3, std::string(owner));
    hour.exec();

    // Without a kind the words still reach the day and hour rows, so the kind rows may add up to
    // less than those.
    if (counts.app_kind) {
      SQLite::Statement kind(db,
                             "INSERT INTO kvisl_stats_kind (kind, words, eier) VALUES (?1, ?2, ?3)\n"
                             "ON CONFLICT(eier, kind) DO UPDATE SET words = words + excluded.words");
      kind.bind(1, std::string(app_kind_name(*counts.app_kind)));
      kind.bind(2, static_cast<std::int64_t>(words));
      kind.bind(3, std::string(owner));
      kind.exec();
    }
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

namespace {

// Leaves an existing key untouched, so the stored time is that of the first call. The time comes
// from SQLite's own clock, not the manager's.
HistoryResult<void> insert_meta_now(Connection& db, const char* key) {
  try {
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO kvisl_stats_meta (key, value) VALUES (?1, strftime('%s','now'))");
    insert.bind(1, key);
    insert.exec();
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

}  // namespace

// Inserts before selecting, so the first call and later ones take the same path and return the
// same stored value.
HistoryResult<std::int64_t> ensure_audio_sweep_floor(Connection& db) {
  if (auto inserted = insert_meta_now(db, "wav_rydd_fra"); !inserted) return base::err(inserted.error());
  try {
    SQLite::Statement select(db, "SELECT value FROM kvisl_stats_meta WHERE key = ?1");
    select.bind(1, "wav_rydd_fra");
    if (!select.executeStep()) return base::err(HistoryError{SQLITE_NOTFOUND, "Query returned no rows"});
    return select.getColumn(0).getInt64();
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

bool is_free_pages_cleared(Connection& db) {
  try {
    SQLite::Statement select(db, "SELECT 1 FROM kvisl_stats_meta WHERE key = ?1");
    select.bind(1, "t154_free_pages_cleared");
    // The row's presence is the marker; its value is not looked at.
    return select.executeStep();
  } catch (const SQLite::Exception&) {
    // A failed read counts as not cleared, which at worst costs another VACUUM.
    return false;
  }
}

// The connection must have no open transaction, because SQLite refuses VACUUM inside one. The
// checkpoint is tried even if VACUUM failed, and its own failure does not change the result.
bool vacuum_history_db(Connection& db) {
  bool ran = true;
  try {
    db.exec("VACUUM");
  } catch (const SQLite::Exception& e) {
    ran = false;
    base::log::warn(kHistoryLogTarget, "VACUUM after clearing history failed: {}", sql_error(e).to_string());
  }
  try {
    // In WAL mode the rewritten pages can sit in the log while the main file keeps its old
    // content. This copies them over and then cuts the log to zero length.
    SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    while (checkpoint.executeStep()) {
    }
  } catch (const SQLite::Exception& e) {
    base::log::warn(kHistoryLogTarget, "WAL checkpoint after clearing history failed: {}", sql_error(e).to_string());
  }
  return ran;
}

void clear_old_free_pages(const std::filesystem::path& db_path, const std::shared_ptr<std::mutex>& write_turn) {
  // Locked before the connection opens and declared before it, so the connection closes while the
  // turn is still held.
  const std::lock_guard turn(*write_turn);
  auto db = open_history_connection(db_path);
  if (!db) {
    base::log::warn(kHistoryLogTarget, "Could not clear old free pages: {}", db.error().to_string());
    return;
  }
  if (is_free_pages_cleared(**db)) return;
  if (!vacuum_history_db(**db)) {
    base::log::warn(kHistoryLogTarget, "Could not clear old free pages: {}", "VACUUM did not run");
    return;
  }
  // Set only after VACUUM has run, so a failed attempt leaves the marker unset and a later run
  // tries again.
  if (auto marked = insert_meta_now(**db, "t154_free_pages_cleared"); !marked) {
    base::log::warn(kHistoryLogTarget, "Could not clear old free pages: {}", marked.error().to_string());
    return;
  }
  base::log::info(kHistoryLogTarget, "Cleared free pages left from before secure_delete");
}

std::uint32_t count_words(std::string_view text) {
  // A word starts with a letter or digit and may go on through the listed punctuation. "Hello,
  // world - 3.14" gives 3: the lone dash cannot start a word, and 3.14 stays whole. The pattern is
  // static, so it is compiled once.
  static const base::Regex words = base::Regex::must("[\\p{L}\\p{N}][\\p{L}\\p{N}'\u2019.,:/@-]*");
  return static_cast<std::uint32_t>(words.find_iter(text).size());
}

// The inner block releases the lock before the account is asked, so that call never runs under
// g_owner_mutex.
std::optional<std::string> current_account_owner(const base::Clock& clock) {
  {
    std::lock_guard lock(g_owner_mutex);
    if (g_test_owner) return g_test_owner;
  }
  return kvisl::signed_in_owner(clock);
}

void set_account_owner_for_test(std::optional<std::string> owner) {
  std::lock_guard lock(g_owner_mutex);
  g_test_owner = std::move(owner);
}

}  // namespace vimse::history
