#pragma once
// File helpers every folder needs: whole-file replacement that a crash cannot leave half
// written, whole-file reads, and the rule for names that arrive from rows, pages or state files
// (a plain name, resolved inside its own folder, never a path).
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace base {

// Writes bytes to a fresh temporary file of its own in the target's folder
// ("<target>.tmp-XXXXXX", created exclusively), syncs it, renames it over the target and syncs
// the folder. A new file gets mode 0600; an existing target keeps its mode. Any number of
// writers, in any processes, may replace one target at once: each rename puts one whole file in
// place. On failure the error of the failing step is returned, the temporary file is removed and
// the target keeps its previous content unless the rename had happened.
Result<void, std::error_code> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// What a temporary file's name adds to its target's.
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// True for a file name in the target's folder that is (or was, for an earlier build's
// "<target>.tmp") a temporary file of replace_file_atomically for that target: a crash leaves one.
bool is_temporary_of(const std::filesystem::path& target, std::string_view name);

// The whole file. A folder fails with std::errc::is_a_directory; any other path that is not a
// regular file (a FIFO, a device, a socket) with not_a_regular_file(), before anything is read
// and without waiting on it.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path);
// The whole file when it holds at most `limit` bytes; a longer one fails with
// std::errc::file_too_large after reading no more than `limit` + 1 bytes of it.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit);

// Before a store's file is written over: when it is there but its content does not read (`reads`
// answers false, or the file cannot be read at all), it is renamed beside itself to
// "<name>.skadet-<Unix ms>" ("-2", "-3", ... when taken), so the write that follows never loses
// what the user had without a copy. The copy's path when one was made; nothing when the file is
// missing or reads. The time in the name is `clock`'s wall time (the system's by default).
Result<std::optional<std::filesystem::path>, std::error_code> keep_damaged_file(
    const std::filesystem::path& file, bool (*reads)(std::string_view), const Clock& clock = system_clock());

// A damaged file a store kept beside itself in this run: the file and the name of its copy.
struct KeptDamagedFile {
  std::filesystem::path file;
  std::filesystem::path kept;
  friend bool operator==(const KeptDamagedFile&, const KeptDamagedFile&) = default;
};

// The one keeper every store calls before it writes over its file (or, for a store that opens a
// damaged file as empty, when it opens it): keep_damaged_file, then the warning "Unreadable {what}
// kept as {copy}" under `log_target`, the copy added to the run's record and the listener told, so
// the user hears of it. An error only when the file cannot be moved aside: the caller then writes
// nothing.
Result<std::optional<std::filesystem::path>, std::error_code> keep_before_writing(
    const std::filesystem::path& file, bool (*reads)(std::string_view), std::string_view what,
    std::string_view log_target, const Clock& clock = system_clock());

// Every damaged file kept this run, oldest first.
std::vector<KeptDamagedFile> kept_damaged_files();
// Told of each file kept from now on (on the keeper's thread); the start-up sends it to the pages.
void set_kept_damaged_file_listener(std::function<void(const KeptDamagedFile&)> listener);

// The error of a read refused because its path is no regular file: "not a regular file"; it
// compares equal to std::errc::invalid_argument.
std::error_code not_a_regular_file();

// A single file name: not empty, not "." or "..", without '/', '\\' or NUL.
bool is_plain_file_name(std::string_view name);

// folder / name when name is plain, otherwise nothing.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view name);

}  // namespace base
