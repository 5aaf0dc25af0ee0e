/*
 * Merges models found on disk into the live registry. Discovery fills a private copy of the map,
 * so the registry lock is held only to copy and to insert. File states are refreshed before
 * automatic selection because the selection reads is_downloaded, and the pages are told last.
 */
#include "3_managers/model/rescan.hpp"

#include <atomic>
#include <cstddef>

#include "base/log.hpp"
#include "3_managers/model/discovery.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/model/selection.hpp"

namespace vimse::model {

namespace {

// Clears the flag however the rescan ends.
class RescanGuard {
 public:
  explicit RescanGuard(std::atomic<bool>& flag) : flag_(flag) {}
  RescanGuard(const RescanGuard&) = delete;
  RescanGuard& operator=(const RescanGuard&) = delete;
  ~RescanGuard() { flag_.store(false); }

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

void rescan_models(ModelManager& manager) {
  // exchange returns the old value, so of two simultaneous calls one goes on. The other returns
  // before a guard exists, whose destructor would clear the running call's flag.
  if (manager.rescan_running().exchange(true)) {
    base::log::debug(kModelLogTarget, "Model rescan already in progress; skipping");
    return;
  }
  RescanGuard guard(manager.rescan_running());

  ModelMap copy = *manager.registry().lock();
  if (auto found = discover_custom_models(manager.models_dir(), copy); !found)
    base::log::warn(kModelLogTarget, "Rescan: failed to discover custom models: {}", found.error());
  discover_hf_cache_models(copy, manager.hf_cache_roots());

  std::size_t added = 0;
  {
    // try_emplace leaves an existing entry alone, so changes made to it since the copy was taken
    // survive.
    auto models = manager.registry().lock();
    for (auto& [id, info] : copy)
      if (models->try_emplace(id, std::move(info)).second) ++added;
  }

  refresh_model_file_states(manager);
  auto_select_model(manager);
  if (added > 0) base::log::info(kModelLogTarget, "Model rescan discovered {} new model(s)", added);
  manager.emit_to_pages(kModelsUpdatedEvent, "null");
}

}  // namespace vimse::model
