#pragma once
// Models the application no longer offers, with the names their files or folders had in the
// models folder. A chosen retired model stays chosen while any of those is still there, and the
// leftovers can be listed and removed.
#include <cstdint>
#include <span>
#include <string_view>

namespace vimse::model {

struct RetiredModel {
  std::string_view id;
  std::string_view name;
  std::span<const std::string_view> entries;  // file or folder names directly in the models folder
  std::string_view replacement_repo;  // a repository name under the maker's hub organisation
  std::uint64_t size_mb;
};

// The eleven rows, in their fixed order.
std::span<const RetiredModel> retired_model_table();

// The row whose id equals `id` exactly, or nullptr.
const RetiredModel* find_retired_model(std::string_view id);

}  // namespace vimse::model
