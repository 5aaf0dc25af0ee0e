// The mirror candidates and the expected digests of hub files, from the catalog and the product list.
#include <fmt/format.h>

#include "kv_settings/model_mirror.hpp"  // the build settings this file reads

#include "1_ground/catalog/kvisl_models.hpp"
#include "1_ground/catalog/model_catalog.hpp"
#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/hub/hub_download.hpp"

#ifndef MIRROR_BASE_URL
#define MIRROR_BASE_URL ""
#endif

namespace vimse::model {

namespace {

// Both lookups below use this one test, so a model that gets a mirror candidate is also one whose
// hub file is checked.
bool mirrored_model(const catalog::CatalogModel& model) {
  return model.role == "asr" && is_catalog_speech_model(model);
}

}  // namespace

std::string_view mirror_base_url() { return MIRROR_BASE_URL; }

std::vector<HubMirror> find_hub_mirrors(const catalog::ModelCatalog& catalog, std::string_view model_id,
                                        std::string_view base_url) {
  if (base_url.empty()) return {};
  for (const catalog::CatalogModel& model : catalog.models) {
    if (!mirrored_model(model)) continue;
    for (const auto& [quant, file] : model.files) {
      if (model.repository + "/" + file.filename != model_id) continue;
      // For repository o/cat, revision rev1 and file cat.bin the address is the base followed by
      // /o/cat/rev1/cat.bin. The first match returns, so there is at most one candidate.
      return {HubMirror{fmt::format("{}/{}/{}/{}", base_url, model.repository, model.revision, file.filename),
                        file.sha256, file.size}};
    }
  }
  return {};
}

std::optional<ExpectedFile> expected_hub_file(const catalog::ModelCatalog& catalog, std::string_view repo_id,
                                              std::string_view filename) {
  for (const catalog::CatalogModel& model : catalog.models) {
    if (!mirrored_model(model) || model.repository != repo_id) continue;
    for (const auto& [quant, file] : model.files)
      if (file.filename == filename) return ExpectedFile{file.sha256, file.size};
  }
  // The product list is consulted only after the catalog had no match, and only for its one file
  // name; the repository then picks the entry.
  if (filename == catalog::kKvislRepoFile)
    for (const catalog::KvislModel& model : catalog::kvisl_models())
      if (model.repo == repo_id) return ExpectedFile{model.sha256, model.bytes};
  // With no value, hub_attempts accepts the hub's file without a comparison, so a model missing
  // from both lists goes unchecked.
  return std::nullopt;
}

}  // namespace vimse::model
