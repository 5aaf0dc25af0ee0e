/*
 * Decides whether a path that the pages ask for is another owner's recording, and hooks that
 * decision into the application. The installed rule gathers the history and the current owner at
 * each question. The path is then reduced to its first name under the recordings folder, and the
 * history is asked who holds that name. Without a history the rule hides nothing.
 */
#include "4_product/eier/owner_paths.hpp"

#include <system_error>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "3_managers/history/page_ops.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;

// The names of `path` below `folder` (both canonical), or none when it does not lie below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path rest = path.lexically_relative(root);
  // For "recordings" itself the rest is ".", and for "history.db" beside it "../history.db";
  // neither lies below the folder.
  if (rest.empty() || rest == "." || *rest.begin() == "..") return std::nullopt;
  return rest;
}

}  // namespace

bool path_of_another_owner(const OwnerDataPlace& place, const fs::path& path, const std::optional<std::string>& owner) {
  if (place.history == nullptr) return false;
  auto rest = below(path, place.history->recordings_dir());
  if (!rest) return false;
  auto theirs = vimse::history::recording_of_another_owner(*place.history, rest->begin()->string(), owner);
  // No answer counts as yes, so a failed lookup hides the recording.
  return !theirs || *theirs;
}

void install_path_owner_rule(shell::App& app) {
  app.set_path_owner_rule([&app](const fs::path& path) {
    auto history = app.try_state<std::shared_ptr<vimse::history::HistoryManager>>();
    const OwnerDataPlace place{vimse::app_data_dir(), history && *history ? history->get() : nullptr};
    return path_of_another_owner(place, path, history && *history ? (*history)->owner_key() : signed_in_owner());
  });
}

}  // namespace kvisl
