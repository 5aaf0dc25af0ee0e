#pragma once
// Keeping the chosen speech model sensible: a choice whose model is not on disk is cleared, and
// once onboarding is complete an empty choice is filled, with the product's default for this
// machine when it is downloaded and otherwise the first downloaded model of the list.
#include <span>
#include <string_view>

#include "1_ground/env/machine.hpp"
#include "1_ground/product_settings/settings.hpp"

namespace vimse::model {

class ModelManager;

// Medium for an "Apple " processor of a Pro, Max or Ultra kind or of generation M4 and later, with
// at least 16 GiB; small for everything else.
kvisl::ModelTier machine_tier(const HardwareProbe& probe);

// The two product defaults, by tier.
inline constexpr std::string_view kMediumTierDefault = "nb-whisper-medium-verbatim-q5_0";
inline constexpr std::string_view kSmallTierDefault = "nb-whisper-small-q5_0";

// Changes only selected_model, each time through one read-change-store of the settings, and only
// while the stored choice is still the one this run judged: a choice made meanwhile stays.
void auto_select_model(ModelManager& manager);

// At least one of the names is a file or folder in the models folder.
bool any_model_file_exists(const ModelManager& manager, std::span<const std::string_view> names);

}  // namespace vimse::model
