/*
 * Brings registry entries in line with the files on disk, either for the whole registry or for one
 * model found missing. Both paths ask is_discovered_only whether an entry may vanish with its file
 * or must stay and merely be marked as not downloaded. The registry is changed only under its
 * lock; the refresh takes its snapshot of running downloads before that, and the pruning notifies
 * the pages after it.
 */
#include "3_managers/model/file_state.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub_part.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

// The status follows symbolic links, so a dangling link counts as absent, while a directory counts
// as present.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

bool is_extra_catalog_quant(std::string_view repo_id, std::string_view filename,
                            std::span<const CatalogSpeechRecord> records) {
  for (const CatalogSpeechRecord& record : records) {
    const auto* hf = std::get_if<HuggingFaceSource>(&record.source);
    if (!hf || hf->repo_id != repo_id) continue;
    for (const CatalogSpeechFile& file : record.files) {
      if (file.filename != filename) continue;
      const CatalogSpeechFile* def = default_file(record);
      // The first record listing the file settles the answer. With files a and b and default a, b
      // gives true and a gives false; a record without a default file gives false.
      return def && def->filename != filename;
    }
  }
  return false;
}

bool is_extra_catalog_quant(std::string_view repo_id, std::string_view filename) {
  return is_extra_catalog_quant(repo_id, filename, catalog_speech_records());
}

bool is_discovered_only(const ModelInfo& info) {
  if (info.is_custom) return true;
  const auto* hf = std::get_if<HuggingFaceSource>(&info.source);
  return hf && is_extra_catalog_quant(hf->repo_id, info.filename);
}

void refresh_model_file_states(ModelManager& manager) {
  std::set<std::string> downloading;
  {
    // The ids are copied in a scope of their own, so the token lock is released before the
    // registry lock is taken and the two are never held together here.
    auto tokens = manager.cancel_tokens().lock();
    for (const auto& [id, token] : *tokens) downloading.insert(id);
  }
  const std::vector<fs::path> roots = manager.hf_cache_roots();
  const fs::path& dir = manager.models_dir();

  auto models = manager.registry().lock();
  std::vector<std::string> vanished;
  for (auto& [id, info] : *models) {
    const fs::path local = dir / info.filename;
    const fs::path partial = dir / (info.filename + ".partial");
    if (const auto* hf = std::get_if<HuggingFaceSource>(&info.source))
      info.is_downloaded = find_in_hf_cache(roots, hf->repo_id, hf->revision, info.filename).has_value() ||
                           metadata_readable(local);
    else
      info.is_downloaded = metadata_readable(local);

    // A running download keeps its flag: its guard clears it when the download ends.
    const bool running = downloading.contains(id);
    // This can only clear the flag: a running download whose flag is not set yet is left for
    // others to set.
    info.is_downloading = info.is_downloading && running;

    std::error_code ec;
    const std::uintmax_t partial_size = fs::file_size(partial, ec);
    // On an error, usually because there is no partial file, file_size returns the largest
    // possible value, which must not reach the entry.
    info.partial_size = ec ? 0 : partial_size;
    // A hub download's part file counts what its record holds, not its length (it has holes).
    if (const auto* hf = std::get_if<HuggingFaceSource>(&info.source); hf && !info.is_downloaded)
      for (const HubPart& part : find_hub_parts(roots, hf->repo_id, hf->revision, info.filename))
        info.partial_size = std::max<std::uint64_t>(info.partial_size, part.held);

    if (!info.is_downloaded && !running && is_discovered_only(info)) vanished.push_back(id);
  }
  // Erased after the loop, because erasing the current entry inside it would invalidate the
  // iterator the loop stands on.
  for (const std::string& id : vanished) models->erase(id);
}

void prune_vanished_models(ModelManager& manager, std::string_view model_id) {
  // Carries the outcome out of the locked scope, so that logging and the event happen with the
  // registry unlocked.
  bool removed = false;
  {
    auto models = manager.registry().lock();
    auto it = models->find(std::string(model_id));
    if (it == models->end()) return;
    if (is_discovered_only(it->second)) {
      models->erase(it);
      removed = true;
    } else {
      it->second.is_downloaded = false;
    }
  }
  if (removed)
    base::log::info(kModelLogTarget, "Removing vanished discovered model '{}'", model_id);
  else
    base::log::info(kModelLogTarget, "Marking model '{}' as unavailable on disk", model_id);
  manager.emit_to_pages(kModelsUpdatedEvent, "null");
}

}  // namespace vimse::model
