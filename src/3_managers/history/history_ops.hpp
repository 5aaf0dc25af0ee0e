#pragma once
// What the rest of the application does with the history: saving dictations, retention and
// deletion, change notices, and the access of the background re-transcription jobs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "3_managers/history/history_entry.hpp"
#include "3_managers/history/history_manager.hpp"

namespace shell {
class App;
}

namespace vimse::history {

// ---- saving

// Stores a finished dictation masked, counts it, announces it and runs a retention pass. The row is
// `owner`'s (none: nobody's): whoever was signed in when the dictation started, not whoever is now.
// Dictations held from failed saves are stored first; when this one's row cannot be stored, it is
// held after them, with `samples` (the take, when its audio is not on disk under `file_name`), and
// the error comes back.
HistoryResult<HistoryEntry> save_dictation_to_history(const HistoryManager& manager, std::string file_name,
                                                      std::string transcription_text, bool post_process_requested,
                                                      std::optional<std::string> post_processed_text,
                                                      std::optional<std::string> post_process_prompt,
                                                      const DictationCounts& counts,
                                                      const std::optional<std::string>& owner,
                                                      std::shared_ptr<const std::vector<float>> samples = nullptr);

// A dictation whose save failed, kept in memory: the next save stores it first, under its own
// time, so a full disk loses no dictation while the program runs. Its audio is in the recordings
// folder under the entry's file name, or here when it could not be written there.
struct UnsavedDictation {
  HistoryEntry entry;
  DictationCounts counts;
  std::optional<std::string> owner;
  std::shared_ptr<const std::vector<float>> samples;
};
struct UnsavedDictations {
  // More than this many are not held: the oldest goes (its text was pasted; its audio may be on disk).
  static constexpr std::size_t kLimit = 20;
  std::mutex mutex;
  std::vector<UnsavedDictation> held;  // oldest first, under mutex
  std::mutex storing;                  // one save at a time stores them
};

// The dictations held after a failed save, stored now, oldest first, each with its audio written
// first when it is held in memory. Stops at the first that fails (it and the rest stay held) and
// gives that error; otherwise how many were stored. Another save storing them meanwhile: 0.
HistoryResult<std::size_t> store_unsaved_dictations(const HistoryManager& manager);
std::size_t unsaved_dictation_count(const HistoryManager& manager);
// What the user is told when a dictation's row could not be stored: why, and that it is kept.
std::string unsaved_dictation_line(const HistoryError& error, bool norwegian);

// Stores a complete entry (its id and title are filled in here) and sends `added`.
HistoryResult<HistoryEntry> insert_history_entry(const HistoryManager& manager, HistoryEntry entry);

// "%B %e, %Y - %l:%M%p" in local time and the C locale; "Recording {}" outside the calendar.
std::string history_title(std::int64_t unix_seconds);

// ---- retention and deletion

HistoryResult<void> apply_history_retention(const HistoryManager& manager);
// The pass after a save: the audio sweep works from the manager's index of recordings (with the
// saved one added) and does not list the folder; recordings the index does not know yet are
// found by the next full pass.
HistoryResult<void> apply_history_retention_after_save(const HistoryManager& manager, std::string_view saved_file_name);

// Deletes the rows and their WAV files; the number of files removed, or the first row's error.
HistoryResult<std::size_t> remove_history_rows_and_audio(Connection& db, const std::filesystem::path& recordings,
                                                         const std::vector<std::pair<std::int64_t, std::string>>& rows);

void forget_kept_take(const HistoryManager& manager, std::int64_t history_id);

// Sends `history-update-payload` to every page; an error text when a page refused it.
base::Result<void, std::string> emit_history_update(const HistoryManager& manager, const HistoryUpdatePayload& payload);
// The same for an entry whose owner tag is `row_owner`: sent only while that owner is the one
// signed in, since the pages are the signed-in owner's; otherwise nothing is sent.
base::Result<void, std::string> emit_owned_history_update(const HistoryManager& manager, const HistoryUpdatePayload& payload,
                                                          const std::optional<std::string>& row_owner);

// The `history-retention` thread: a pass at once, then one every 1800 s on the manager's clock,
// until the timer is dropped.
class HistoryRetentionTimer {
 public:
  ~HistoryRetentionTimer();
  struct State;

 private:
  friend base::Result<std::shared_ptr<HistoryRetentionTimer>, std::string> start_history_retention(
      SharedHistoryManager manager);
  std::shared_ptr<State> state_;
};
base::Result<std::shared_ptr<HistoryRetentionTimer>, std::string> start_history_retention(SharedHistoryManager manager);

// ---- access for the background jobs

HistoryResult<std::optional<HistoryEntry>> get_history_entry(Connection& db, std::int64_t id);
// Opens its own connection. Runs on the calling thread; the command tasks call it on the task
// runtime's blocking pool.
HistoryResult<std::optional<HistoryEntry>> fetch_history_entry(const HistoryManager& manager, std::int64_t id);
HistoryResult<std::optional<HistoryEntry>> get_history_entry_blocking(const HistoryManager& manager, std::int64_t id);
// The application kind the entry's dictation went into; none when the row has none (a file, a
// failed take) or no row has the id.
HistoryResult<std::optional<AppKind>> entry_app_kind(const HistoryManager& manager, std::int64_t id);
// The added files still without text (their jobs were queued when the program ended), oldest first;
// rows marked failed are left out.
HistoryResult<std::vector<std::int64_t>> unfinished_file_entries(const HistoryManager& manager);
// Marks an added file's row as failed for good (its copy is gone), so no later start takes it up;
// a row already marked keeps its first time.
HistoryResult<void> mark_file_job_failed(const HistoryManager& manager, std::int64_t id);

HistoryResult<HistoryEntry> update_history_transcription(const HistoryManager& manager, std::int64_t id,
                                                         std::string transcription_text,
                                                         std::optional<std::string> post_processed_text,
                                                         std::optional<std::string> post_process_prompt);

// Deletes a recording; one already gone is fine, any other failure is logged and swallowed.
void remove_recording_file(const std::filesystem::path& path);

// Moves an entry's statistics from its old word count to its new one, on the caller's connection
// and inside whatever transaction the caller holds. A missing row is an error.
HistoryResult<void> update_stats_for_entry(Connection& db, std::int64_t id, std::uint32_t old_words,
                                           std::uint32_t new_words);

bool is_waiting_recording_name(std::string_view name);

// The pill's side of a notice: how often it was shown, and the end of its session.
class PillControl {
 public:
  virtual ~PillControl() = default;
  virtual std::uint64_t show_count() const = 0;
  virtual void post_overlay_hide() = 0;
};
// Ends the pill session 2.5 s after a notice unless the pill was shown again meanwhile.
void hide_pill_after_notice(PillControl& pill, const base::Clock& clock = base::system_clock());

}  // namespace vimse::history
