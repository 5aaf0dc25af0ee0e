#pragma once
// Removing a model's files and bringing the registry in line (ModelManager::delete_model_files).
// A hub model loses its file in every snapshot of every cache root, with the blob behind each one
// that no other snapshot links to, and any copy in the models folder; any other model loses its
// file and its ".partial". A custom model also leaves the registry. Success ends with
// "model-deleted".
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace vimse::model {

inline constexpr std::string_view kModelDeletedEvent = "model-deleted";

// Deletes the file (a link itself, never its target); false when nothing was there.
base::Result<bool, std::error_code> remove_file_if_present(const std::filesystem::path& path);

// Whether a symbolic link under `snapshots` (any depth, links to folders not entered), other than
// those in `skip`, resolves to `blob`. Links whose target is missing are passed over.
base::Result<bool, std::error_code> snapshot_links_to(const std::filesystem::path& snapshots,
                                                      const std::set<std::filesystem::path>& skip,
                                                      const std::filesystem::path& blob);

// The blob a pointer file stands for: its real location when that lies inside the repository's
// "blobs" folder; none for a regular file, a dangling link or a target elsewhere.
std::optional<std::filesystem::path> hub_pointer_blob(const std::filesystem::path& repo_dir,
                                                      const std::filesystem::path& pointer);

}  // namespace vimse::model
