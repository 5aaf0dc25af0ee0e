#pragma once
// Registry entries for model files found on disk: files the user put in the models folder (or a
// download left there under another quant), and speech models in the hub cache. Both passes only
// add entries, work on a map only their caller can reach, and skip what they cannot read.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "3_managers/model/catalog_speech.hpp"
#include "3_managers/model/registry.hpp"
#include "base/result.hpp"

namespace vimse::model {

// A stem as a display name: "-" and "_" become blanks, the pieces between white space get an
// upper-case first character and are joined by single blanks ("whisper--tiny" -> "Whisper Tiny").
std::string display_name_of_stem(std::string_view stem);

// Lists the models folder once and adds an entry for each ".bin" or ".gguf" file that no entry
// names: a catalog entry when a catalog record lists the file, otherwise a custom model keyed by
// its stem. A missing folder is success; a folder that cannot be listed is the error.
base::Result<void, std::string> discover_custom_models(const std::filesystem::path& models_dir, ModelMap& models,
                                                       std::span<const CatalogSpeechRecord> records);
base::Result<void, std::string> discover_custom_models(const std::filesystem::path& models_dir, ModelMap& models);

// Adds an entry for each ".gguf" file in the snapshots of every "models--" repository of the
// roots that no entry names yet: a catalog entry when a catalog record of that repository lists
// the file, otherwise an entry of its own when its metadata name a speech architecture. The
// first copy met wins: the folder the main ref names, in the earliest root.
void discover_hf_cache_models(ModelMap& models, const std::vector<std::filesystem::path>& roots,
                              std::span<const CatalogSpeechRecord> records);
void discover_hf_cache_models(ModelMap& models, const std::vector<std::filesystem::path>& roots);

}  // namespace vimse::model
