#pragma once
// The product's own list of Norwegian speech models (kvisl_models.json, compiled in), the lookups
// other parts make on it, the punctuating-partner rule and the process-wide partner override of
// the one-shot tools.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/product_settings/settings.hpp"
#include "base/result.hpp"

namespace vimse::catalog {

struct KvislModel {
  std::string id;
  std::string name;
  std::string description;  // Norwegian display text
  std::string repo;         // hub repository, organisation "/" name
  std::string revision;     // pinned revision of the repository file
  std::string filename;     // the model's own name in the flat models folder
  std::uint64_t bytes = 0;  // size of the repository file
  std::string sha256;
  kvisl::ModelTier tier = kvisl::ModelTier::Small;
  std::optional<std::string> marks;  // id of the punctuating partner, itself an entry of the list
  float accuracy = 0;                // 0..1, higher is more accurate
  float speed = 0;                   // 0..1, higher is faster

  friend bool operator==(const KvislModel&, const KvislModel&) = default;
};

// Every repository of the list holds its model under this one name.
inline constexpr std::string_view kKvislRepoFile = "ggml-model-q5_0.bin";
// Ids with this prefix are the product's models even when the list does not name them.
inline constexpr std::string_view kKvislIdPrefix = "nb-whisper-";

// The list in document order, read on first use (other first callers wait) and then shared for
// the life of the process. Panics when the compiled-in document does not read.
std::span<const KvislModel> kvisl_models();

// The first entry whose id equals `id` byte for byte, or nullptr.
const KvislModel* find_kvisl_model(std::string_view id);
// Listed, or beginning with "nb-whisper-".
bool is_kvisl_model(std::string_view id);

// The punctuating partner of a model: none when the list does not have the model or the entry
// has no `marks`; otherwise the override when one is set, and the entry's `marks` when not. A
// model without a partner never gets one from the override.
std::optional<std::string_view> marks_model_for(std::string_view id);

// Sets the override to the listed entry's id; fails with "{id} is not a Kvisla model" and leaves
// the override as it was when the list does not have the id.
base::Result<void, std::string> set_marks_override(std::string_view id);
// The override, for tests of code that reads it; the desktop application never sets it.
std::optional<std::string_view> marks_override();
// Tests only: forget the override.
void clear_marks_override_for_tests();

// One strict reading of a list document; the error is the whole fatal text,
// "catalog/kvisl_models.json is valid: <reader's error>".
base::Result<std::vector<KvislModel>, std::string> parse_kvisl_models(std::string_view text);

}  // namespace vimse::catalog
