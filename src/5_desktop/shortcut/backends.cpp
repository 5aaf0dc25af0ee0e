/*
 * Checks binding texts for the chosen shortcut back end and registers the starting bindings with
 * the framework's service. The start-up path loads the settings, merges them over the defaults and
 * registers each resulting binding in turn, collecting the ids that failed. It holds the shortcut
 * turn throughout, from the loading of the settings to the last registration.
 */
#include "5_desktop/shortcut/backends.hpp"

#include <fmt/core.h>

#include "shell/application.hpp"
#include "hotkey.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/global_shortcut.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/shortcut/shortcut_settings.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {
constexpr std::string_view kGlobalTarget = "vimse_app_lib::shortcut::global_shortcut";
}

// Prefers the store managed by the app and falls back to settings_store() when none is managed or
// the managed pointer is null.
SettingsStore& shortcut_settings_store(const shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? **managed : settings_store();
}

base::Result<void, std::string> validate_binding_for_implementation(std::string_view binding, bool is_vimse_keys) {
  if (!is_vimse_keys) return validate_global_shortcut(binding);
  // Trimming serves only this test; the parser gets the text as written.
  if (base::unicode::trim(binding).empty()) return base::err(std::string("Shortcut cannot be empty"));
  auto parsed = vimse_keys::parse_hotkey(binding);
  if (!parsed) return base::err("Invalid shortcut for VimseKeys: " + parsed.error().text());
  return {};
}

std::vector<std::pair<std::string, ShortcutBinding>> bindings_registered_at_start(const AppSettings& settings) {
  std::vector<std::pair<std::string, ShortcutBinding>> out;
  // The defaults drive the loop, so a user binding whose id has no default is left out. For the
  // others the user's binding replaces the default one.
  for (const auto& [id, default_binding] : default_bindings()) {
    if (id == "cancel") continue;
    if (id == "transcribe_with_post_process" && !settings.post_process_enabled) continue;
    auto user = settings.bindings.find(id);
    out.emplace_back(id, user != settings.bindings.end() ? user->second : default_binding);
  }
  return out;
}

std::vector<std::string> init_global_shortcuts(shell::App& app) {
  const auto turn = take_shortcut_turn();
  std::vector<std::string> failed;
  const AppSettings settings = shortcut_settings_store(app).log_loaded();
  for (const auto& [id, binding] : bindings_registered_at_start(settings)) {
    // A failure is logged and noted, and the loop goes on, so one bad binding does not cost the
    // user the rest.
    if (auto done = register_global_shortcut(app, binding); !done) {
      base::log::error(kGlobalTarget, "Failed to register shortcut {} during init: {}", id, done.error());
      failed.push_back(id);
    }
  }
  return failed;
}

}  // namespace vimse
