#include "7_commands/commands/models/retired_delete.hpp"

#include "7_commands/commands/models/model_texts.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::commands::models {

namespace fs = std::filesystem;

base::Result<void, std::string> delete_retired_entries(const fs::path& models_dir, const model::RetiredModel& row) {
  for (std::string_view entry : row.entries) {
    for (std::string_view suffix : kRetiredSuffixes) {
      const fs::path path = models_dir / (std::string(entry) + std::string(suffix));
      std::error_code ec;
      // The link's own status: a link to a folder is not a folder here.
      const fs::file_status status = fs::symlink_status(path, ec);
      if (status.type() == fs::file_type::not_found) continue;  // nothing there, also under a missing folder
      if (ec) return base::err(base::io_error_text(ec));
      if (status.type() == fs::file_type::directory) {
        fs::remove_all(path, ec);
      } else {
        fs::remove(path, ec);
      }
      if (ec) return base::err(base::io_error_text(ec));
      base::log::info(model::kModelLogTarget, fmt::runtime(kRetiredDeletedLog), path.string());
    }
  }
  return {};
}

}  // namespace vimse::commands::models
