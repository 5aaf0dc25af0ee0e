#pragma once
// Removing a retired model's leftovers from the models folder: each of its entries with the
// companions of an unfinished download or extraction. A symbolic link is removed as a link; what
// it points to is never entered.
#include <filesystem>
#include <string>

#include "3_managers/model/retired.hpp"
#include "base/result.hpp"

namespace vimse::commands::models {

// Visits the entries in table order, each with the suffixes "", ".partial", ".extracting"; paths
// where nothing is are passed over. Stops at the first removal that fails, with its text; what
// was removed before stays removed.
base::Result<void, std::string> delete_retired_entries(const std::filesystem::path& models_dir,
                                                       const model::RetiredModel& row);

}  // namespace vimse::commands::models
