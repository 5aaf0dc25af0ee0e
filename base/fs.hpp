#pragma once
// File helpers every folder needs: whole-file replacement that a crash cannot leave half
// written, whole-file reads, and the rule for names that arrive from rows, pages or state files
// (a plain name, resolved inside its own folder, never a path).
#include <filesystem>
#include <optional>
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

// The error of a read refused because its path is no regular file: "not a regular file"; it
// compares equal to std::errc::invalid_argument.
std::error_code not_a_regular_file();

// A single file name: not empty, not "." or "..", without '/', '\\' or NUL.
bool is_plain_file_name(std::string_view name);

// folder / name when name is plain, otherwise nothing.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view name);

}  // namespace base
