#pragma once
// Bringing `history.db` up to date at start-up, and the start-up's handling of a damaged file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "3_managers/history/history_manager.hpp"

namespace vimse::history {

// Schema to version 4, added columns and tables, old rows masked, statistics re-keyed and filled,
// the audio sweep floor fixed and the one-time compaction started.
HistoryResult<void> migrate_history_db(const HistoryManager& manager);

// The start-up's migration: a file that is damaged or no database is moved aside with its
// companions (".korrupt-{seconds}", with "-N" after the seconds when that name is taken, then
// "-wal", "-shm", "-journal") and migrated afresh; so is one whose pages fail SQLite's quick
// check. A file locked by another program (an exclusive lock, an uncommitted write, an open read
// transaction: anything that would stop this program's writes) is tried again until `locked_wait`
// has passed, or until `exit_requested` says yes (kStartWaitEnded). An error text when start-up
// must end.
inline constexpr std::chrono::milliseconds kLockedStartWait{30'000};
inline constexpr std::string_view kStartWaitEnded = "the wait for history.db ended by an exit request";
// `waiting` hears, once, that another program holds the file and the start waits for it, with
// that program when the system tells ("python3 (process 4711)").
base::Result<void, std::string> migrate_history_at_startup(const HistoryManager& manager,
                                                           std::chrono::milliseconds locked_wait = kLockedStartWait,
                                                           const std::function<bool()>& exit_requested = {},
                                                           const std::function<void(const std::optional<std::string>&)>& waiting = {});

// Length in milliseconds of a WAV file from its header; none when it cannot be read or its rate is 0.
std::optional<std::uint32_t> wav_length_ms(const std::filesystem::path& path);

}  // namespace vimse::history
