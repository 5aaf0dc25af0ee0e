#pragma once
// File helpers every folder needs: whole-file replacement that a crash cannot leave half
// written, whole-file reads, and the rule for names that arrive from rows, pages or state files
// (a plain name, resolved inside its own folder, never a path).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "result.hpp"

namespace base {

// Writes bytes to a fresh temporary file (default: the target path with ".tmp" appended), syncs
// it, renames it over the target and syncs the folder. A new file gets mode 0600; an existing
// target keeps its mode. On failure the error of the failing step is returned, the temporary
// file is removed and the target keeps its previous content unless the rename had happened.
// No lock is taken: a caller that writes one target from several threads serialises the writes.
Result<void, std::error_code> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const std::filesystem::path& tmp = {});

// The whole file.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path);

// A single file name: not empty, not "." or "..", without '/', '\\' or NUL.
bool is_plain_file_name(std::string_view name);

// folder / name when name is plain, otherwise nothing.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder, std::string_view name);

}  // namespace base
