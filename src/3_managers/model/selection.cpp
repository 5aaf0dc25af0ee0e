/*
 * Clears a stored model choice that has nothing on disk, then fills an empty one.
 * auto_select_model judges one reading of the settings, and store_choice compares the stored
 * choice again at the moment of writing. The candidate comes from machine_tier, with the model
 * list as fallback. The registry's is_downloaded flags must be current beforehand, since the disk
 * itself is checked only for retired models.
 */
#include "3_managers/model/selection.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "1_ground/catalog/kvisl_models.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/model/retired.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "word_split.hpp"

namespace vimse::model {

namespace {

// An unsigned 32-bit decimal with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here; "++4" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec, as for "4294967296"; trailing text leaves end short, as for "4x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_capable_apple_chip(std::string_view name) {
  const auto list = kvisl_text::split_words(name);
  for (std::string_view w : list)
    if (w == "Pro" || w == "Max" || w == "Ultra") return true;
  // Reached only without a Pro, Max or Ultra word. The first word starting with M decides: "Apple
  // M4" gives 4 and passes, "Apple M3" fails, and a bare "M" has no number and fails.
  for (std::string_view w : list) {
    if (w.empty() || w.front() != 'M') continue;
    const auto generation = parse_u32(w.substr(1));
    return generation && *generation >= 4;
  }
  return false;
}

}  // namespace

kvisl::ModelTier machine_tier(const HardwareProbe& probe) {
  const bool apple = probe.cpu_name && probe.cpu_name->starts_with("Apple ");
  // An unknown processor or memory size falls through to the small tier.
  if (apple && is_capable_apple_chip(*probe.cpu_name) && probe.memory_gb && *probe.memory_gb >= 16)
    return kvisl::ModelTier::Medium;
  return kvisl::ModelTier::Small;
}

namespace fs = std::filesystem;

namespace {

bool downloaded(const ModelMap& models, std::string_view id) {
  auto it = models.find(std::string(id));
  return it != models.end() && it->second.is_downloaded;
}

// Stores `id` as the choice while the stored choice is still `expected`; a model chosen is loaded
// at once, so the first dictation after it needs no restart.
void store_choice(ModelManager& manager, const std::string& expected, const std::string& id) {
  bool stored = false;
  manager.settings().update([&](AppSettings& s) {
    if (s.selected_model != expected) return false;
    s.selected_model = id;
    stored = true;
    return true;
  });
  // Clearing the choice sends no notification, as there is no model to load.
  if (stored && !id.empty()) manager.notify_selection_stored();
}

}  // namespace

bool any_model_file_exists(const ModelManager& manager, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    std::error_code ec;
    // The error_code form does not throw; a name that cannot be examined counts as absent and the
    // next one is tried.
    const auto st = fs::status(manager.models_dir() / name, ec);
    if (!ec && fs::exists(st)) return true;
  }
  return false;
}

void auto_select_model(ModelManager& manager) {
  const AppSettings settings = manager.settings().read();
  std::string selected = settings.selected_model;

  if (!selected.empty()) {
    // The lock's guard is a temporary that ends with this statement, so the registry is not locked
    // during the disk check below.
    const bool is_downloaded = downloaded(*manager.registry().lock(), selected);
    const RetiredModel* retired = find_retired_model(selected);
    const bool kept = (retired && any_model_file_exists(manager, retired->entries)) || is_downloaded;
    if (!kept) {
      base::log::info(kModelLogTarget, "Selected model '{}' is not available on disk; clearing selection", selected);
      store_choice(manager, selected, "");
      // The local copy is emptied too, so that a replacement can be chosen in this same run.
      selected.clear();
    }
  }

  // This comes after the clearing: a choice without files is dropped even during onboarding, but
  // none is filled in.
  if (!settings.onboarding_completed) {
    base::log::debug(kModelLogTarget, "Skipping model auto-selection until onboarding is complete");
    return;
  }
  if (!selected.empty()) return;

  const std::string candidate(machine_tier(manager.probe_hardware()) == kvisl::ModelTier::Medium ? kMediumTierDefault
                                                                                                  : kSmallTierDefault);
  bool usable = false;
  {
    // The partner override's lock is taken inside the registry lock, never the other way round.
    auto models = manager.registry().lock();
    const std::optional<std::string_view> partner = catalog::marks_model_for(candidate);
    // A candidate with a partner model is usable only when both are downloaded.
    usable = downloaded(*models, candidate) && (!partner || downloaded(*models, *partner));
  }
  if (usable) {
    base::log::info(kModelLogTarget, "Auto-selecting the Kvisla default for this Mac: {}", candidate);
    store_choice(manager, "", candidate);
    return;
  }

  // Takes the first downloaded entry in the list's order; with none downloaded the choice stays
  // empty.
  for (const ModelInfo& info : manager.list_model_infos()) {
    if (!info.is_downloaded) continue;
    base::log::info(kModelLogTarget, "Auto-selecting model: {} ({})", info.id, info.name);
    store_choice(manager, "", info.id);
    base::log::info(kModelLogTarget, "Successfully auto-selected model: {}", info.id);
    return;
  }
}

}  // namespace vimse::model
