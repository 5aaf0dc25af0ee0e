/*
 * Reads and writes the small files that tie a folder to an account. Each reader opens its file
 * afresh and keeps nothing between calls, so a change on disk shows at the next call.
 */
#include "2_tools/dict_store/owner_data.hpp"

#include <fmt/core.h>

#include "base/fs.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl {

std::optional<std::string> read_owner_marker(const std::filesystem::path& folder) {
  auto text = base::read_file(folder / kOwnerMarkerFile);
  if (!text || !base::unicode::is_valid_utf8(*text)) return std::nullopt;
  // Trimming removes the line feed write_owner_marker adds, so an id without outer blanks comes
  // back as it was written.
  const std::string_view id = base::unicode::trim(*text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

base::Result<void, std::error_code> write_owner_marker(const std::filesystem::path& folder, std::string_view owner) {
  return vimse::write_file_atomically(folder / kOwnerMarkerFile, fmt::format("{}\n", owner));
}

bool reads_as_owner_state(std::string_view text) { return base::json::from_str<eier::State>(text).has_value(); }

bool owner_state_damaged(const std::filesystem::path& data_dir) {
  auto text = base::read_file(data_dir / kOwnerStateFile);
  // A missing file is the normal state before any migration; every other read error counts as
  // damage.
  if (!text) return text.error() != std::errc::no_such_file_or_directory;
  return !reads_as_owner_state(*text);
}

eier::State read_owner_state(const std::filesystem::path& data_dir) {
  auto text = base::read_file(data_dir / kOwnerStateFile);
  // Missing and damaged look the same here; a caller that must tell them apart asks
  // owner_state_damaged.
  if (!text) return {};
  auto state = base::json::from_str<eier::State>(*text);
  return state ? *state : eier::State{};
}

std::optional<std::string> json_user_id(const std::filesystem::path& folder, std::string_view file_name) {
  auto text = base::read_file(folder / file_name);
  if (!text) return std::nullopt;
  auto tree = base::json::parse(*text);
  if (!tree || !tree->is_object()) return std::nullopt;
  const base::json::Value* id = tree->find("user_id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  // The view points into `tree`, so the id is copied before returning.
  const std::string_view trimmed = base::unicode::trim(id->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace kvisl
