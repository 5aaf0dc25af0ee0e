#pragma once
// Keeping the registry in line with the disk: which entries exist only because their file was
// found (and so go when it goes), the refresh of every entry's file state, and the pruning of one
// model whose file was found missing.
#include <filesystem>
#include <span>
#include <string_view>

#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/model_info.hpp"

namespace vimse::model {

class ModelManager;

// The path's metadata can be read and it names something; an error reading it counts as absent.
bool metadata_readable(const std::filesystem::path& path);

// The pair names a file of the first catalog record of that repository that lists it, and that
// file is not the record's default file.
bool is_extra_catalog_quant(std::string_view repo_id, std::string_view filename,
                            std::span<const CatalogSpeechRecord> records);
bool is_extra_catalog_quant(std::string_view repo_id, std::string_view filename);

// A custom model, or another quant of a catalog model than its default.
bool is_discovered_only(const ModelInfo& info);

// Recomputes is_downloaded and partial_size of every entry from the disk, clears is_downloading
// except where a download still runs, and drops discovered-only entries whose file is gone unless
// their download runs. Sends no event.
void refresh_model_file_states(ModelManager& manager);

// The model's file was not found: a discovered-only entry is removed, any other is marked as not
// downloaded, and the pages hear "models-updated". An unknown id does nothing.
void prune_vanished_models(ModelManager& manager, std::string_view model_id);

}  // namespace vimse::model
