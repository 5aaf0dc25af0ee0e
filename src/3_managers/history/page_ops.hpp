#pragma once
// What the pages do with the stored dictations: page through them, pin, correct, delete and clear
// them, find their recordings, and the tray's last completed dictation. Every operation opens its
// own connection and closes it when it ends.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "3_managers/history/history_entry.hpp"
#include "3_managers/history/history_manager.hpp"

namespace vimse::history {

// One page of the history, newest first.
struct PaginatedHistory {
  std::vector<HistoryEntry> entries;
  bool has_more = false;  // an older entry of the same owner exists beyond this page
  friend bool operator==(const PaginatedHistory&, const PaginatedHistory&) = default;
};

inline constexpr std::size_t kMaxPageEntries = 100;

// The owner's entries with ids below the cursor (all with no cursor), at most min(limit, 100) of
// them; without a limit the whole history and no cursor.
HistoryResult<PaginatedHistory> query_history_page(const HistoryManager& manager, std::optional<std::int64_t> cursor,
                                                   std::optional<std::uint64_t> limit);

// Every operation here that names an entry by its id keeps to the owner rule: an entry whose owner
// tag is not the signed-in owner (absent for both counts as equal) is treated as one that does not
// exist.

// The signed-in owner's entry with this id, or none.
HistoryResult<std::optional<HistoryEntry>> fetch_owned_history_entry(const HistoryManager& manager, std::int64_t id);

// Flips the pin in one statement and sends `toggled`; a missing row is the no-rows error.
HistoryResult<void> toggle_saved_mark(const HistoryManager& manager, std::int64_t id);

// Removes the row, then its recording (a failed removal is only logged), forgets the kept take of
// the entry and sends `deleted`, also for an id that has no row.
HistoryResult<void> delete_entry(const HistoryManager& manager, std::int64_t id);

// Removes every row of the owner (none: the rows without an owner) with its recording; the ids
// removed, in the order they were read, or the first database error.
HistoryResult<std::vector<std::int64_t>> owner_history_files(Connection& db, const std::filesystem::path& recordings,
                                                             const std::optional<std::string>& owner);

// All of the current owner's entries, the kept take, then a compaction; one `deleted` per row.
HistoryResult<void> clear_owner_history(const HistoryManager& manager);

// Rebuilds the file so freed pages leave the disk; failures are logged only.
void compact_history(const HistoryManager& manager);

// Sets (a text that says something other than the shown text) or clears (none, blank, or the
// shown text) the user's correction and sends `updated` with the entry read back.
base::Result<HistoryEntry, std::string> update_history_correction(const HistoryManager& manager, std::int64_t id,
                                                                  std::optional<std::string> text);

inline constexpr std::size_t kMaxRecordingIds = 200;
inline constexpr std::uintmax_t kBareWavHeaderBytes = 44;

// The ids among the first 200 whose audio still exists (kept in memory or a file of more than a
// bare header), in the order given. A history that cannot be read fails the question rather than
// answering that nothing can be tried again.
HistoryResult<std::vector<std::int64_t>> entries_with_recording(const HistoryManager& manager,
                                                               std::span<const std::int64_t> ids);

inline constexpr std::string_view kInvalidFilePath = "Invalid file path";

// Whether an entry of an owner other than `owner` holds the recording of this name and none of
// `owner`'s does; a name that no entry holds any more is nobody's. Every road to a recording asks
// it.
HistoryResult<bool> recording_of_another_owner(const HistoryManager& manager, std::string_view file_name,
                                               const std::optional<std::string>& owner);

// The recording's path for a plain file name; "Invalid file path" for anything else.
base::Result<std::string, std::string> get_audio_file_path(const HistoryManager& manager, std::string_view file_name);

// The owner's newest dictation with text (files transcribed from disk do not count), or none.
HistoryResult<std::optional<HistoryEntry>> last_completed_transcription(const HistoryManager& manager);
// Its statement, whose plan the tests read: the owner's ?1 and nothing else bound.
std::string last_completed_transcription_sql();

// The correction when it says something, else the polished text when there is one (even empty),
// else the transcript; untrimmed.
const std::string& entry_final_text(const HistoryEntry& entry);

}  // namespace vimse::history

template <>
struct base::json::RecordDesc<vimse::history::PaginatedHistory> {
  using T = vimse::history::PaginatedHistory;
  static constexpr std::string_view name = "PaginatedHistory";
  static constexpr std::string_view location = "src/managers/history:58:48";
  static constexpr auto fields = field_list(field("entries", &T::entries), field("has_more", &T::has_more));
};
