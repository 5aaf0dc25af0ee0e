/*
 * Builds a recording's path only after the name check, because joining an absolute name would drop
 * the folder and ".." would lead out of it.
 */
#include "3_managers/history/file_names.hpp"

#include "base/log.hpp"
#include "3_managers/history/history_manager.hpp"

namespace vimse::history {

std::optional<std::filesystem::path> recording_path(const std::filesystem::path& recordings, std::string_view name) {
  if (!is_plain_file_name(name)) {
    base::log::error(kHistoryLogTarget, "Ignoring a recording name that is not a plain file name: \"{}\"", name);
    return std::nullopt;
  }
  return recordings / std::string(name);
}

}  // namespace vimse::history
