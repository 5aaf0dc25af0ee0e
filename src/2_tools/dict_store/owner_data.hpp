#pragma once
// Whom local data belongs to: the owner marker `eier` inside a folder, the owner-migration state
// `eier.json` in the data folder, and the `user_id` member of a JSON state file. The readers turn
// every failure into none; only the marker's writer reports one.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl {

namespace eier {

// The content of `eier.json`: the account the data kept without an account went to, and whether
// that move is done.
struct State {
  std::optional<std::string> aktiv;
  bool migrert = false;
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace eier

inline constexpr std::string_view kOwnerMarkerFile = "eier";
inline constexpr std::string_view kOwnerStateFile = "eier.json";

// The owner id in the folder's `eier` file, trimmed; none when it is missing, unreadable, not
// UTF-8 or blank.
std::optional<std::string> read_owner_marker(const std::filesystem::path& folder);

// Writes the id and a line feed into the folder's `eier` file, atomically.
base::Result<void, std::error_code> write_owner_marker(const std::filesystem::path& folder, std::string_view owner);

// The data folder's `eier.json` (an object or the array [aktiv, migrert]); the empty state when it
// is missing, unreadable or invalid.
eier::State read_owner_state(const std::filesystem::path& data_dir);
// Whether a text is an `eier.json` that reads.
bool reads_as_owner_state(std::string_view text);
// `eier.json` is there but does not read (damaged, emptied, a folder): its state is unknown, which
// is not the state of a folder never migrated.
bool owner_state_damaged(const std::filesystem::path& data_dir);

// The file's top-level `user_id` when it is a string that is not blank, trimmed; otherwise none.
std::optional<std::string> json_user_id(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::eier::State> {
  using T = kvisl::eier::State;
  static constexpr std::string_view name = "State";
  static constexpr auto fields = field_list(field("aktiv", &T::aktiv, Presence::Default),
                                                 field("migrert", &T::migrert, Presence::Default));
};
