#pragma once
// A recording's name from a history row names a file only when it is a plain name inside the
// recordings folder; anything else (a separator, "." or "..") is never joined onto the folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/fs.hpp"

namespace vimse::history {

using base::is_plain_file_name;

// The recording's path, or none (logged at warn) when the row's name is not a plain name.
std::optional<std::filesystem::path> recording_path(const std::filesystem::path& recordings, std::string_view name);

}  // namespace vimse::history
