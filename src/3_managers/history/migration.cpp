#include "3_managers/history/migration.hpp"
#include "3_managers/history/stats.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/core.h>

#include <array>
#include <fstream>
#include <utility>
#include <sstream>
#include <thread>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "identity.hpp"
#include "base/log.hpp"
#include "3_managers/history/file_names.hpp"
#include "3_managers/history/sql_error.hpp"
#include "base/thread.hpp"

namespace vimse::history {

namespace {

constexpr std::array<const char*, 4> kNumberedSteps = {
    "CREATE TABLE IF NOT EXISTS transcription_history (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "file_name TEXT NOT NULL,\n"
    "timestamp INTEGER NOT NULL,\n"
    "saved BOOLEAN NOT NULL DEFAULT 0,\n"
    "title TEXT NOT NULL,\n"
    "transcription_text TEXT NOT NULL\n"
    ");",
    "ALTER TABLE transcription_history ADD COLUMN post_processed_text TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_prompt TEXT;",
    "ALTER TABLE transcription_history ADD COLUMN post_process_requested BOOLEAN NOT NULL DEFAULT 0;",
};

struct AddedColumn {
  const char* name;
  const char* type;
};
// The only names and types that reach the ALTER statements below.
constexpr std::array<AddedColumn, 13> kAddedColumns = {{
    {"source_name", "TEXT"},
    {"corrected_text", "TEXT"},
    {"corrected_at", "INTEGER"},
    {"correction_source", "TEXT"},
    {"ble_feil_at", "INTEGER"},
    {"eier", "TEXT"},
    {"audio_ms", "INTEGER"},
    {"fillers_removed", "INTEGER"},
    {"restarts_fixed", "INTEGER"},
    {"dictionary_hits", "INTEGER"},
    {"line_breaks", "INTEGER"},
    {"app_kind", "TEXT"},
    // When an added file's job failed for good; older versions read the file without it.
    {"job_failed_at", "INTEGER"},
}};

constexpr const char* kCreateDay =
    "CREATE TABLE IF NOT EXISTS kvisl_stats_day (\n"
    "eier TEXT NOT NULL DEFAULT '',\n"
    "day TEXT NOT NULL,\n"
    "words INTEGER NOT NULL DEFAULT 0,\n"
    "dictations INTEGER NOT NULL DEFAULT 0,\n"
    "timed_words INTEGER NOT NULL DEFAULT 0,\n"
    "audio_ms INTEGER NOT NULL DEFAULT 0,\n"
    "longest_ms INTEGER NOT NULL DEFAULT 0,\n"
    "tallied INTEGER NOT NULL DEFAULT 0,\n"
    "fillers_removed INTEGER NOT NULL DEFAULT 0,\n"
    "restarts_fixed INTEGER NOT NULL DEFAULT 0,\n"
    "dictionary_hits INTEGER NOT NULL DEFAULT 0,\n"
    "line_breaks INTEGER NOT NULL DEFAULT 0,\n"
    "PRIMARY KEY (eier, day)\n"
    ");";
constexpr const char* kCreateHour =
    "CREATE TABLE IF NOT EXISTS kvisl_stats_hour (\n"
    "eier TEXT NOT NULL DEFAULT '',\n"
    "hour INTEGER NOT NULL,\n"
    "words INTEGER NOT NULL DEFAULT 0,\n"
    "PRIMARY KEY (eier, hour)\n"
    ");";
constexpr const char* kCreateKind =
    "CREATE TABLE IF NOT EXISTS kvisl_stats_kind (\n"
    "eier TEXT NOT NULL DEFAULT '',\n"
    "kind TEXT NOT NULL,\n"
    "words INTEGER NOT NULL DEFAULT 0,\n"
    "PRIMARY KEY (eier, kind)\n"
    ");";
constexpr const char* kCreateMeta =
    "CREATE TABLE IF NOT EXISTS kvisl_stats_meta (\n"
    "key TEXT PRIMARY KEY,\n"
    "value INTEGER NOT NULL\n"
    ");";

struct Rekeyed {
  const char* table;
  const char* create;
  const char* columns;
};
constexpr std::array<Rekeyed, 3> kRekeyed = {{
    {"kvisl_stats_day", kCreateDay,
     "day, words, dictations, timed_words, audio_ms, longest_ms, tallied, fillers_removed, restarts_fixed, "
     "dictionary_hits, line_breaks"},
    {"kvisl_stats_hour", kCreateHour, "hour, words"},
    {"kvisl_stats_kind", kCreateKind, "kind, words"},
}};

std::int64_t user_version(Connection& db) {
  return db.execAndGet("PRAGMA user_version").getInt64();
}
void set_user_version(Connection& db, std::int64_t version) {
  // A pragma takes no parameters; the value is an integer we hold, never text from outside.
  db.exec(fmt::format("PRAGMA user_version = {}", version));
}

bool has_column(Connection& db, const char* query_with_param, const char* column) {
  SQLite::Statement q(db, query_with_param);
  if (column) q.bind(1, column);
  q.executeStep();
  return q.getColumn(0).getInt() != 0;
}

void mask_old_rows(Connection& db) {
  try {
    struct Row {
      std::int64_t id;
      std::optional<std::string> texts[3];
    };
    std::vector<Row> rows;
    SQLite::Statement select(db,
                             "SELECT id, transcription_text, post_processed_text, corrected_text\n"
                             "FROM transcription_history\n"
                             "WHERE transcription_text GLOB ?1 OR post_processed_text GLOB ?1\n"
                             "OR corrected_text GLOB ?1");
    select.bind(1, "*[0-9][0-9][0-9][0-9][0-9][0-9]*");
    while (select.executeStep()) {
      Row row{select.getColumn(0).getInt64(), {}};
      for (int i = 0; i < 3; ++i) {
        SQLite::Column c = select.getColumn(i + 1);
        if (!c.isNull()) row.texts[i] = c.getString();
      }
      rows.push_back(std::move(row));
    }
    std::size_t masked = 0;
    for (Row& row : rows) {
      bool changed = false;
      for (auto& text : row.texts) {
        if (!text) continue;
        std::string m = kvisl_text::mask_identity_numbers(*text);
        if (m != *text) changed = true, *text = std::move(m);
      }
      if (!changed) continue;
      SQLite::Statement update(db,
                               "UPDATE transcription_history\n"
                               "SET transcription_text = ?1, post_processed_text = ?2, corrected_text = ?3\n"
                               "WHERE id = ?4");
      for (int i = 0; i < 3; ++i) {
        if (row.texts[i]) update.bind(i + 1, *row.texts[i]);
        else update.bind(i + 1);
      }
      update.bind(4, row.id);
      update.exec();
      ++masked;
    }
    if (masked > 0) base::log::info(kHistoryLogTarget, "Masked fødselsnummer in {} stored history rows", masked);
  } catch (const SQLite::Exception& e) {
    base::log::warn(kHistoryLogTarget, "Could not mask older history rows: {}", sql_error(e).to_string());
  }
}

void backfill_statistics(Connection& db, const std::filesystem::path& recordings) {
  SQLite::Transaction tx(db);
  struct Row {
    std::int64_t id, timestamp;
    std::string text, file_name;
    std::optional<std::int64_t> audio_ms;
    std::string owner;
  };
  std::vector<Row> rows;
  {
    SQLite::Statement select(db,
                             "SELECT id, timestamp, COALESCE(post_processed_text, transcription_text), file_name, audio_ms,\n"
                             "COALESCE(eier, '')\n"
                             "FROM transcription_history WHERE source_name IS NULL ORDER BY id");
    while (select.executeStep()) {
      Row r{select.getColumn(0).getInt64(), select.getColumn(1).getInt64(), select.getColumn(2).getString(),
            select.getColumn(3).getString(), std::nullopt, select.getColumn(5).getString()};
      if (!select.getColumn(4).isNull()) r.audio_ms = select.getColumn(4).getInt64();
      rows.push_back(std::move(r));
    }
  }
  for (const Row& row : rows) {
    const std::uint32_t words = count_words(row.text);
    std::optional<std::uint32_t> length;
    if (row.audio_ms) {
      length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*row.audio_ms, 0, 4294967295LL));
    } else if (auto path = recording_path(recordings, row.file_name)) {
      if (auto measured = wav_length_ms(*path)) {
        try {
          SQLite::Statement update(db, "UPDATE transcription_history SET audio_ms = ?1 WHERE id = ?2");
          update.bind(1, static_cast<std::int64_t>(*measured));
          update.bind(2, row.id);
          update.exec();
          length = measured;
        } catch (const SQLite::Exception&) {
          // The row stays untimed.
        }
      }
    }
    if (words == 0) continue;
    DictationCounts counts;
    counts.audio_ms = length;
    if (auto added = update_dictation_stats(db, row.owner, row.timestamp, words, counts); !added)
      throw SQLite::Exception(added.error().message, added.error().sqlite_code);
  }
  if (auto marked = insert_stats_meta(db, "backfilled_at"); !marked)
    throw SQLite::Exception(marked.error().message, marked.error().sqlite_code);
  tx.commit();
}

HistoryResult<void> migrate(const HistoryManager& manager) {
  const std::filesystem::path& path = manager.db_path();
  base::log::info(kHistoryLogTarget, "Initializing database at {}", path.string());
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::ofstream create(path, std::ios::binary);
    if (!create) return base::err(HistoryError{0, fmt::format("could not create {}", path.string())});
  }
  auto opened = open_history_connection(path);
  if (!opened) return base::err(opened.error());
  Connection& db = **opened;

  // Files from before the numbered steps were tracked in `user_version`.
  if (db.execAndGet("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='_sqlx_migrations'").getInt() &&
      user_version(db) <= 0) {
    const std::int64_t n = db.execAndGet("SELECT COALESCE(MAX(version), 0) FROM _sqlx_migrations WHERE success = 1").getInt64();
    if (n > 0) {
      base::log::info(kHistoryLogTarget, "Converting migration tracking from the earlier SQL layer at version {}", n);
      set_user_version(db, n);
      base::log::info(kHistoryLogTarget, "Migration tracking converted: user_version set to {}", n);
    }
  }

  const std::int64_t start = user_version(db);
  base::log::debug(kHistoryLogTarget, "Database version before migration: {}", start);
  const auto steps = static_cast<std::int64_t>(kNumberedSteps.size());
  if (start < steps) {
    SQLite::Transaction tx(db);
    for (std::int64_t i = std::max<std::int64_t>(start, 0); i < steps; ++i) db.exec(kNumberedSteps[static_cast<std::size_t>(i)]);
    set_user_version(db, steps);
    tx.commit();
  } else if (start > steps) {
    base::log::warn(kHistoryLogTarget, "history.db is from a newer version of Vimse; opening it without migrating");
  }

  for (const AddedColumn& column : kAddedColumns) {
    if (has_column(db, "SELECT COUNT(*) > 0 FROM pragma_table_info('transcription_history') WHERE name = ?1", column.name))
      continue;
    db.exec(fmt::format("ALTER TABLE transcription_history ADD COLUMN {} {}", column.name, column.type));
    base::log::info(kHistoryLogTarget, "Added the {} column to transcription history", column.name);
    if (std::string_view(column.name) == "correction_source") {
      SQLite::Statement mark(db, "UPDATE transcription_history SET correction_source = ?1\nWHERE corrected_text IS NOT NULL");
      mark.bind(1, "manuell");
      mark.exec();
    }
  }

  // The retention pass looks only at rows it may remove, by age; without this index it reads the
  // whole table at every saved dictation. Older versions read a file with the index unchanged.
  db.exec("CREATE INDEX IF NOT EXISTS transcription_history_removable_by_age ON transcription_history (timestamp)\n"
          "WHERE saved = 0 AND source_name IS NULL AND corrected_text IS NULL");
  // The newest finished dictation of an owner (the tray asks at every dictation start and stop)
  // is read from the end of this index instead of sorting the whole table.
  db.exec("CREATE INDEX IF NOT EXISTS transcription_history_owner_time ON transcription_history (eier, timestamp)");
  // The tray's newest finished dictation, from the end of an index that holds only those: above
  // it may lie any number of imported files and untranscribed rows.
  db.exec("CREATE INDEX IF NOT EXISTS transcription_history_dictations ON transcription_history (eier, timestamp)\n"
          "WHERE transcription_text != '' AND source_name IS NULL");

  db.exec("CREATE TABLE IF NOT EXISTS kvisl_ble_feil (\nid INTEGER PRIMARY KEY AUTOINCREMENT,\nat INTEGER NOT NULL\n)");
  if (!has_column(db, "SELECT COUNT(*) > 0 FROM pragma_table_info('kvisl_ble_feil') WHERE name = 'eier'", nullptr))
    db.exec("ALTER TABLE kvisl_ble_feil ADD COLUMN eier TEXT");

  mask_old_rows(db);

  db.exec(fmt::format("{}\n{}\n{}\n{}", kCreateDay, kCreateHour, kCreateKind, kCreateMeta));

  if (!has_column(db, "SELECT COUNT(*) > 0 FROM pragma_table_info('kvisl_stats_day') WHERE name = 'eier'", nullptr)) {
    SQLite::Transaction tx(db);
    for (const Rekeyed& t : kRekeyed) {
      db.exec(fmt::format("ALTER TABLE {0} RENAME TO {0}_v1;\n{1}\nINSERT INTO {0} ({2}) SELECT {2} FROM {0}_v1;\nDROP TABLE {0}_v1;",
                          t.table, t.create, t.columns));
    }
    tx.commit();
  }

  {
    SQLite::Statement done(db, "SELECT value FROM kvisl_stats_meta WHERE key = ?1");
    done.bind(1, "backfilled_at");
    if (!done.executeStep()) {
      done.reset();
      backfill_statistics(db, manager.recordings_dir());
    }
  }

  if (auto floor = ensure_audio_sweep_floor(db); !floor)
    base::log::warn(kHistoryLogTarget, "Could not set the audio sweep floor: {}", floor.error().to_string());

  if (!is_free_pages_cleared(db)) {
    manager.start_compaction([path, turn = manager.write_turn()] { clear_old_free_pages(path, turn); });
  }

  const std::int64_t final_version = user_version(db);
  if (final_version > start) base::log::info(kHistoryLogTarget, "Database migrated from version {} to {}", start, final_version);
  else base::log::debug(kHistoryLogTarget, "Database already at latest version {}", final_version);
  return {};
}

}  // namespace

HistoryResult<void> migrate_history_db(const HistoryManager& manager) {
  try {
    return migrate(manager);
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e).context("history migration failed"));
  }
}

namespace {

// Damage inside a table is found by no schema statement: the start would succeed and later
// queries fail while saves go on. quick_check reads every page without comparing the indexes.
HistoryResult<void> check_history_pages(const HistoryManager& manager) {
  std::error_code ec;
  if (!std::filesystem::exists(manager.db_path(), ec)) return {};
  auto opened = open_history_connection(manager.db_path());
  if (!opened) return base::err(opened.error());
  try {
    SQLite::Statement check(**opened, "PRAGMA quick_check(1)");
    std::string verdict = check.executeStep() ? check.getColumn(0).getString() : std::string("no answer");
    if (verdict == "ok") return {};
    return base::err(HistoryError{SQLITE_CORRUPT, fmt::format("integrity check failed: {}", verdict)});
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e).context("integrity check failed"));
  }
}

// Whether this program could write the file now: another program's uncommitted write or open
// read transaction lets the reads of the check and the migration pass, and only the first write
// after the start would meet it, after its busy timeout. The exclusive lock is asked for and let
// go at once, without waiting, so such a lock is found as the exclusive one is.
HistoryResult<void> probe_write_access(const HistoryManager& manager) {
  auto opened = open_history_connection(manager.db_path());
  if (!opened) return base::err(opened.error());
  try {
    (*opened)->setBusyTimeout(0);
    (*opened)->exec("BEGIN EXCLUSIVE");
    (*opened)->exec("ROLLBACK");
    return {};
  } catch (const SQLite::Exception& e) {
    return base::err(sql_error(e));
  }
}

HistoryResult<void> check_and_migrate(const HistoryManager& manager) {
  if (auto free = probe_write_access(manager); !free) return free;
  if (auto checked = check_history_pages(manager); !checked) return checked;
  return migrate_history_db(manager);
}

// "name (process N)" of another process that holds a record lock on `file`, as the user would
// name it; none when no other process holds one or the system does not tell.
std::optional<std::string> lock_holder(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Each line: "N: POSIX ADVISORY WRITE PID MAJ:MIN:INODE START END", the device in hex; a
  // blocked waiter's line has "->" after the number.
  std::ifstream locks("/proc/locks");
  const std::string device = fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), st.st_ino);
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid_text, where;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;
    fields >> mode >> access >> pid_text >> where;
    if (where != device) continue;
    long pid = 0;
    try {
      pid = std::stol(pid_text);
    } catch (...) {
      continue;
    }
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    std::string name;
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::getline(comm, name);
    if (name.empty()) return fmt::format("process {}", pid);
    return fmt::format("{} (process {})", name, pid);
  }
  return std::nullopt;
}

bool is_locked(const HistoryError& error) {
  const int primary = error.sqlite_code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

base::Result<void, std::string> migrate_history_at_startup(const HistoryManager& manager,
                                                           std::chrono::milliseconds locked_wait,
                                                           const std::function<bool()>& exit_requested,
                                                           const std::function<void(const std::optional<std::string>&)>& waiting) {
  // Another program (a backup, a second copy of this one) may hold the file for a while; each
  // attempt already waits out the connection's busy timeout.
  // A lock is no failed check or step: the text names the file and, when the system tells, the
  // program that holds it, and nothing else.
  const auto locked_text = [&manager] {
    std::string text = "history.db is locked by another program";
    if (auto holder = lock_holder(manager.db_path())) text += ": " + *holder;
    return text;
  };
  const auto give_up = std::chrono::steady_clock::now() + locked_wait;
  const auto exiting = [&] { return exit_requested && exit_requested(); };
  auto first = check_and_migrate(manager);
  bool told = false;
  while (!first && is_locked(first.error()) && std::chrono::steady_clock::now() < give_up) {
    base::log::warn(kHistoryLogTarget, "{}; trying again", locked_text());
    if (!std::exchange(told, true) && waiting) waiting(lock_holder(manager.db_path()));
    // The pause between attempts looks for an exit request often, so a SIGTERM ends the wait.
    const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!exiting() && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (exiting()) return base::err(std::string(kStartWaitEnded));
    first = check_and_migrate(manager);
  }
  if (first) return {};
  if (is_locked(first.error()))
    return base::err(fmt::format("Failed to initialize history manager: {}", locked_text()));
  if (!first.error().is_corrupt_or_not_a_database())
    return base::err(fmt::format("Failed to initialize history manager: {}", first.error().to_string()));
  base::log::error(kHistoryLogTarget, "history.db cannot be read ({}); moving it aside and starting a new one",
                   first.error().to_string());
  const std::string base_path = manager.db_path().string();
  static constexpr const char* kSuffixes[] = {"", "-wal", "-shm", "-journal"};
  // An earlier recovery in the same second left its copies under this stamp; a rename never
  // replaces one, so the next free "-N" follows the stamp and all four names share it.
  const std::string stamped = fmt::format("{}.korrupt-{}", base_path, manager.now_seconds());
  std::string aside = stamped;
  for (int n = 1;; ++n) {
    bool taken = false;
    for (const char* suffix : kSuffixes) {
      std::error_code ec;
      const auto status = std::filesystem::symlink_status(aside + suffix, ec);
      if (std::filesystem::exists(status)) taken = true;
    }
    if (!taken) break;
    aside = fmt::format("{}-{}", stamped, n);
  }
  for (const char* suffix : kSuffixes) {
    std::error_code ec;
    const std::filesystem::path from = base_path + suffix;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, aside + suffix, ec);
    if (ec) return base::err(fmt::format("Failed to initialize history manager: {}", ec.message()));
  }
  auto second = check_and_migrate(manager);
  if (!second) return base::err(fmt::format("Failed to initialize history manager: {}", second.error().to_string()));
  manager.note_set_aside(aside);
  return {};
}

std::optional<std::uint32_t> wav_length_ms(const std::filesystem::path& path) {
  auto info = audio_toolkit::read_wav_sample_info(path);
  if (!info || info->sample_rate == 0 || info->channels == 0 || info->bits_per_sample == 0) return std::nullopt;
  const std::uint64_t samples = info->data_bytes / ((info->bits_per_sample + 7u) / 8u);
  const std::uint64_t ms = samples / info->channels * 1000 / info->sample_rate;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 4294967295ULL));
}

}  // namespace vimse::history
