#pragma once
// Models the application no longer offers, with the names their files or folders had in the
// models folder. A chosen retired model stays chosen while any of those is still there, and the
// leftovers can be listed and removed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace vimse::model {

class ModelManager;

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

// A retired model with an entry still in the models folder, as the pages get it.
struct RetiredModelOnDisk {
  std::string id;
  std::string name;
  std::uint64_t size_mb = 0;
  std::string replacement_repo;
  friend bool operator==(const RetiredModelOnDisk&, const RetiredModelOnDisk&) = default;
};

// The rows of which any entry exists in the manager's models folder, in the table's order.
std::vector<RetiredModelOnDisk> list_retired_models(const ModelManager& manager);

}  // namespace vimse::model

template <>
struct base::json::RecordDesc<vimse::model::RetiredModelOnDisk> {
  using T = vimse::model::RetiredModelOnDisk;
  static constexpr std::string_view name = "RetiredModel";
  static constexpr std::string_view location = "src/managers/model:1:1";
  static constexpr std::string_view doc = " A retired ONNX model found on disk.";
  static constexpr auto fields = field_list(field("id", &T::id), field("name", &T::name),
                                                 field("size_mb", &T::size_mb),
                                                 field("replacement_repo", &T::replacement_repo));
};
