#include "3_managers/model/registry.hpp"

#include <algorithm>
#include <bit>
#include <mutex>

#include "3_managers/model/catalog_speech.hpp"

namespace vimse::model {

namespace {

// The IEEE 754 total order as a signed key: negative values have their magnitude bits flipped so
// that every float, NaNs and signed zeros included, orders as its key does.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

}  // namespace

CancelToken begin_download(const std::string& model_id, ModelRegistry& registry, CancelTokens& cancel_tokens) {
  {
    auto models = registry.lock();
    if (auto it = models->find(model_id); it != models->end()) it->second.is_downloading = true;
  }
  CancelToken token;
  (*cancel_tokens.lock())[model_id] = token;
  return token;
}

DownloadGuard::~DownloadGuard() {
  if (disarmed_) return;
  {
    auto models = registry_.lock();
    if (auto it = models->find(model_id_); it != models->end()) it->second.is_downloading = false;
  }
  // Dropped, not triggered: the download has already ended.
  CancelToken dropped;
  {
    auto tokens = cancel_tokens_.lock();
    if (auto it = tokens->find(model_id_); it != tokens->end()) {
      dropped = std::move(it->second);
      tokens->erase(it);
    }
  }
}

std::optional<ModelInfo> lookup_model_info(ModelRegistry& registry, std::string_view id) {
  auto models = registry.lock();
  auto it = models->find(std::string(id));
  if (it == models->end()) return std::nullopt;
  return it->second;
}

std::vector<ModelInfo> list_model_infos(ModelRegistry& registry) {
  std::vector<ModelInfo> list;
  {
    auto models = registry.lock();
    list.reserve(models->size());
    for (const auto& [id, info] : *models) list.push_back(info);
  }
  sort_model_infos(list);
  return list;
}

void sort_model_infos(std::vector<ModelInfo>& models) {
  struct Keyed {
    std::uint32_t rank;
    ModelInfo* info;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(models.size());
  for (ModelInfo& m : models) keyed.push_back({catalog_model_rank(m.id), &m});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    const ModelInfo& x = *a.info;
    const ModelInfo& y = *b.info;
    if (x.is_recommended != y.is_recommended) return x.is_recommended;
    if (auto kx = total_order_key(x.accuracy_score), ky = total_order_key(y.accuracy_score); kx != ky) return kx > ky;
    if (auto kx = total_order_key(x.speed_score), ky = total_order_key(y.speed_score); kx != ky) return kx > ky;
    return x.name < y.name;
  });
  std::vector<ModelInfo> sorted;
  sorted.reserve(models.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(*k.info));
  models = std::move(sorted);
}

std::uint32_t catalog_model_rank(std::string_view id) {
  // Built once, from the records the registry is seeded with; their ids are the registry ids of
  // the entries for their default files.
  static const std::unordered_map<std::string, std::uint32_t> ranks = [] {
    std::unordered_map<std::string, std::uint32_t> table;
    for (const CatalogSpeechRecord& r : catalog_speech_records())
      if (r.list_order) table.emplace(r.id, *r.list_order);
    return table;
  }();
  auto it = ranks.find(std::string(id));
  return it == ranks.end() ? kNoRank : it->second;
}

}  // namespace vimse::model
