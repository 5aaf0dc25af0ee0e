#pragma once
// The history database: `history.db` in the application data folder, with the dictations, their
// statistics and the one-time markers. Every operation opens its own short-lived connection.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/poison.hpp"
#include "1_ground/env/app_kind.hpp"
#include "base/result.hpp"

namespace SQLite {
class Database;
}

namespace vimse::bindings {
class EventSink;
class EventRegistry;
}  // namespace vimse::bindings

namespace kvisl {
struct PrivacySettings;
}

namespace vimse::history {

inline constexpr std::string_view kHistoryLogTarget = "vimse_app_lib::managers::history";

// A database failure: the SQLite result code (0 when the failure is not SQLite's) and its text,
// with the context it happened in kept in front.
struct HistoryError {
  int sqlite_code = 0;  // extended result code
  std::string message;

  std::string to_string() const { return message; }
  // The file is damaged or no database at all.
  bool is_corrupt_or_not_a_database() const;
  // The disk (or the quota) is full.
  bool is_disk_full() const;
  HistoryError context(std::string_view what) const;
};

template <class T>
using HistoryResult = base::Result<T, HistoryError>;

using Connection = SQLite::Database;
using ConnectionPtr = std::unique_ptr<Connection>;

struct HistoryManagerEnv {
  std::filesystem::path db_path;
  std::filesystem::path recordings_dir;
  // Where `history-update-payload` goes; none: there are no pages to tell.
  std::shared_ptr<bindings::EventSink> events;
  // The registry the typed events were mounted in; none: a private one with the history's event.
  std::shared_ptr<const bindings::EventRegistry> registry;
  // The privacy block the retention pass reads; default: the settings store's.
  std::function<::kvisl::PrivacySettings()> privacy;
  // The owner key of the signed-in account; default: the account state's (none: signed out).
  std::function<std::optional<std::string>()> owner_key;
  // Now, for timestamps and retention cut-offs; default: the system clock.
  const base::Clock* clock = nullptr;
  // Starts the one-time compaction; default: on a new unnamed thread that nobody waits for.
  std::function<void(std::function<void()>)> start_compaction;
};

// The sweepable recordings ("vimse-{n}.wav") by their number, so that a save's pass finds the
// recordings past the audio setting without listing the folder. A full pass (the retention
// thread's, a settings change) lists the folder and refills it.
struct AudioSweepIndex {
  std::mutex mutex;
  bool listed = false;
  std::set<std::pair<std::int64_t, std::string>> recordings;  // (number, file name)
};

struct UnsavedDictations;  // history_ops.hpp

// A dictation's take kept in memory under the id of its row, so that a failed dictation whose WAV
// file was not written can be tried again.
struct KeptTake {
  std::vector<std::int16_t> samples;
  std::int64_t history_id = 0;
};

class HistoryManager {
 public:
  explicit HistoryManager(HistoryManagerEnv env);
  ~HistoryManager();
  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  const std::filesystem::path& db_path() const { return env_.db_path; }
  const std::filesystem::path& recordings_dir() const { return env_.recordings_dir; }
  const base::Clock& clock() const { return *env_.clock; }
  std::int64_t now_seconds() const;
  ::kvisl::PrivacySettings privacy() const;
  std::optional<std::string> owner_key() const { return env_.owner_key(); }
  bindings::EventSink* events() const { return env_.events.get(); }
  void start_compaction(std::function<void()> body) const { env_.start_compaction(std::move(body)); }
  const bindings::EventRegistry& registry() const { return *env_.registry; }
  AudioSweepIndex& audio_sweep_index() const { return *sweep_index_; }
  // The program's own writers of the file take turns here, so none of them meets SQLite's lock of
  // another and runs out its busy timeout: that is left for other programs. Every writer takes it
  // (saves, marks, corrections, deletes, the clearing, the retention pass, the VACUUMs, the
  // hand-over and purge of an account's rows), held for one write transaction; nothing that holds
  // it opens a second connection.
  [[nodiscard]] std::unique_lock<std::mutex> take_write_turn() const { return std::unique_lock(*write_turn_); }
  // The same turn for work that may outlive the manager (the one-time compaction's thread).
  std::shared_ptr<std::mutex> write_turn() const { return write_turn_; }
  // Where this start put a damaged history.db it could not read, until the pages have been told.
  void note_set_aside(std::string path) const;
  // The place once, then none: the pages say it once per start.
  std::optional<std::string> take_set_aside() const;
  // The newest dictation's take in memory (one at a time), behind its own lock: the dictation
  // keeps it, a re-transcription reads it, and whatever deletes its row drops it.
  base::PoisonMutex<std::optional<KeptTake>>& kept_take() const { return kept_take_; }
  // The dictations whose save failed, in memory until a later save stores them (history_ops.hpp).
  UnsavedDictations& unsaved_dictations() const { return *unsaved_; }

 private:
  HistoryManagerEnv env_;
  std::unique_ptr<AudioSweepIndex> sweep_index_ = std::make_unique<AudioSweepIndex>();
  std::shared_ptr<std::mutex> write_turn_ = std::make_shared<std::mutex>();
  mutable std::mutex set_aside_mutex_;
  mutable std::optional<std::string> set_aside_;  // under set_aside_mutex_
  mutable base::PoisonMutex<std::optional<KeptTake>> kept_take_;
  std::unique_ptr<UnsavedDictations> unsaved_;
};

using SharedHistoryManager = std::shared_ptr<HistoryManager>;

// Read-write, created when missing, busy timeout 5000 ms, `secure_delete` on.
HistoryResult<ConnectionPtr> open_history_connection(const std::filesystem::path& db_path);

struct DictationCounts {
  std::optional<std::uint32_t> audio_ms;
  struct Counts {
    std::uint32_t fillers_removed = 0;
    std::uint32_t restarts_fixed = 0;
    std::uint32_t dictionary_hits = 0;
    std::uint32_t line_breaks = 0;
  };
  std::optional<Counts> counts;
  std::optional<AppKind> app_kind;
};

// The local date "%Y-%m-%d" and hour of a Unix time in the time zone in force now (TZ); a time
// outside the calendar counts as the epoch.
struct LocalDayHour {
  std::string day;
  int hour = 0;
};
LocalDayHour local_day_hour(std::int64_t unix_seconds);

// Adds one dictation to the day, hour and (with a kind) kind rows. No transaction of its own.
HistoryResult<void> update_dictation_stats(Connection& db, std::string_view owner, std::int64_t timestamp,
                                           std::uint32_t words, const DictationCounts& counts);

// The audio sweep floor, fixed at the first call ever.
HistoryResult<std::int64_t> ensure_audio_sweep_floor(Connection& db);
bool is_free_pages_cleared(Connection& db);
// The one-time compaction's thread body; it runs in the writers' turn.
void clear_old_free_pages(const std::filesystem::path& db_path, const std::shared_ptr<std::mutex>& write_turn);
// True when VACUUM ran.
bool vacuum_history_db(Connection& db);

// Words of a text for the statistics.
std::uint32_t count_words(std::string_view text);

// The owner key as the account state gives it (the stored sign-in loaded on first use); none
// while signed out. An owner a test set stands in for the account.
std::optional<std::string> current_account_owner(const base::Clock& clock = base::system_clock());
void set_account_owner_for_test(std::optional<std::string> owner);

}  // namespace vimse::history
