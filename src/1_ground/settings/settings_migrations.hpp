#pragma once
// Carrying an older stored settings record forward, and keeping language-model post-processing
// switched off whatever was stored. Every migration rule looks at the stored JSON value itself
// (before any change), so a key that is missing can be told apart from one holding the default;
// once the migrated record is stored back, the rules that depend on a missing key no longer fire.
#include <string>
#include <vector>

#include "base/json.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {

// Applies every rule, in order, to the record read from `stored`; true when any rule fired (the
// caller then stores the record back). `system_languages` are the preferred languages, most
// preferred first.
bool apply_settings_migrations(AppSettings& settings, const base::json::Value& stored,
                               const std::vector<std::string>& system_languages);
// The same with the system's own preferred languages.
bool apply_settings_migrations(AppSettings& settings, const base::json::Value& stored);

// The id of the one post-processing provider that may stay configured.
inline constexpr std::string_view kKeptPostProcessProvider = "apple_intelligence";

// Removes every post-processing provider, API key and model choice of another id, switches
// post-processing off and selects the kept provider. True when the record changed. The ids whose
// provider or API key was removed are added to `removed_ids` when given, so their stored keys can
// go as well.
bool keep_post_processing_off(AppSettings& settings, std::vector<std::string>* removed_ids = nullptr);

}  // namespace vimse
