#pragma once
// The model registry: every speech model the application can offer, by id, under one lock; the
// running downloads' cancellation tokens under another; the guard a download arms; and the reads
// of the registry (one entry, or all of them in display order).
//
// Entries are copied out under the lock; no reference into the map leaves it. The registry lock
// and the token lock are never held together.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cancel.hpp"
#include "3_managers/model/model_info.hpp"
#include "base/poison.hpp"

namespace vimse::model {

using ModelMap = std::unordered_map<std::string, ModelInfo>;

// The registry lock around the map. A holder that failed leaves entries that are each whole (the
// map is changed one insertion or one field at a time), so a poisoned lock is used as it stands.
class ModelRegistry {
 public:
  ModelRegistry() = default;
  explicit ModelRegistry(ModelMap models) : models_(std::move(models)) {}
  ModelRegistry(const ModelRegistry&) = delete;
  ModelRegistry& operator=(const ModelRegistry&) = delete;

  base::PoisonMutex<ModelMap>::Guard lock() { return models_.lock(); }

 private:
  base::PoisonMutex<ModelMap> models_;
};

// One running download's cancellation: the runtime's token (copies share one flag; a child token
// follows its parent).
using CancelToken = base::CancelToken;

// The downloads in progress: model id to its token.
using CancelTokens = base::PoisonMutex<std::unordered_map<std::string, CancelToken>>;

// The start of one download: the entry (when it exists) is marked downloading and a fresh token is
// stored for the model; the caller arms a DownloadGuard next.
CancelToken begin_download(const std::string& model_id, ModelRegistry& registry, CancelTokens& cancel_tokens);

// Armed for the length of one download. Dropped while still armed it clears the entry's
// is_downloading (when the entry still exists), then removes the model's token without
// triggering it; the two locks are taken one after the other.
class DownloadGuard {
 public:
  DownloadGuard(std::string model_id, ModelRegistry& registry, CancelTokens& cancel_tokens)
      : model_id_(std::move(model_id)), registry_(registry), cancel_tokens_(cancel_tokens) {}
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;
  ~DownloadGuard();

  // The download installed its file: its own bookkeeping is done, the guard does nothing.
  void disarm() { disarmed_ = true; }

 private:
  std::string model_id_;
  ModelRegistry& registry_;
  CancelTokens& cancel_tokens_;
  bool disarmed_ = false;
};

// A copy of the entry stored under exactly this id, or none.
std::optional<ModelInfo> lookup_model_info(ModelRegistry& registry, std::string_view id);

// Copies of all entries in display order (sort_model_infos); the sort runs after the lock is let go.
std::vector<ModelInfo> list_model_infos(ModelRegistry& registry);

// Display order, stable: catalog rank (smaller first), recommended first, accuracy_score then
// speed_score larger first (IEEE 754 total order: -NaN < -0 < +0 < +NaN), name by its bytes.
void sort_model_infos(std::vector<ModelInfo>& models);

// A registry id's place among the catalog models that lead the list; 4294967295 for every other id.
inline constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;
std::uint32_t catalog_model_rank(std::string_view id);

}  // namespace vimse::model
