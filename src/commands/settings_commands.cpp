// The settings page's own commands: the whole record and the defaults in the pages' form, and the
// setters of the language, update checks, the «what's new» notice, the tray icon, the engine's
// accelerator and GPU device and the log level. Each setter changes its one field inside the
// store's update, so a writer on another thread between the read and the write loses nothing.
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "commands/command_table.hpp"
#include "engine_supervisor/engine.hpp"
#include "env/logging.hpp"
#include "json.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "settings/settings_defaults.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "tray/tray_state.hpp"
#include "unicode.hpp"

namespace vimse::commands {

inline constexpr std::string_view kUpdateChecksLocked =
    "Update checks are disabled by system configuration (VIMSE_DISABLE_UPDATER)";

namespace {

using Setter = base::Result<void, std::string>;

constexpr std::string_view kSettingsChanged = "settings-changed";

// The record is stored even when the value is the stored one.
template <class F>
void change(shell::App& app, F&& fn) {
  settings_of(app).update([&](AppSettings& s) {
    fn(s);
    return true;
  });
}

template <class V>
void settings_changed(shell::App& app, std::string_view setting, const V& value) {
  std::string json;
  if constexpr (std::is_same_v<V, bool>) json = value ? "true" : "false";
  else json = base::json::quote(value);
  // A failed emit is dropped.
  (void)app.emit(kSettingsChanged,
                 fmt::format("{{\"setting\":{},\"value\":{}}}", base::json::quote(setting), json));
}

// The engine's next preload releases and loads the model again under the new choice; the GPU gets
// another chance.
void after_engine_change(shell::App& app, std::string_view reason) {
  auto managed = app.try_state<std::shared_ptr<TranscriptionManager>>();
  if (!managed || !*managed) return;
  TranscriptionManager& manager = **managed;
  manager.reload_wanted().store(true);
  if (manager.engine().supervisor) clear_gpu_unavailable(*manager.engine().supervisor, reason);
}

// Trims Unicode white space at both ends.
std::string trim_unicode(std::string_view text) { return std::string(base::unicode::trim(text)); }

// The record travels as the pages' text, parsed into a tree for the answer; the tree writes it
// back byte for byte.
base::json::Value pages_tree(const AppSettings& settings) {
  auto tree = base::json::parse(settings_to_pages_json(settings));
  if (!tree) base::panic("the pages' settings text does not parse");
  return std::move(*tree);
}

base::json::Value get_app_settings(shell::App& app) { return pages_tree(settings_of(app).read()); }
base::json::Value get_default_settings() { return pages_tree(vimse::get_default_settings()); }

std::string get_keyboard_implementation(shell::App& app) {
  const AppSettings s = settings_of(app).read();
  return std::string(base::json::enum_name(s.keyboard_implementation));
}

Setter change_app_language_setting(shell::App& app, std::string language) {
  change(app, [&](AppSettings& s) { s.app_language = std::move(language); });
  tray::sync_tray(app);
  return {};
}

Setter change_update_checks_setting(shell::App& app, bool enabled) {
  if (tray::update_checks_locked()) return base::err(std::string(kUpdateChecksLocked));
  change(app, [&](AppSettings& s) { s.update_checks_enabled = enabled; });
  tray::sync_tray(app);
  settings_changed(app, "update_checks_enabled", enabled);
  return {};
}

Setter change_show_whats_new_on_update_setting(shell::App& app, bool enabled) {
  change(app, [&](AppSettings& s) { s.show_whats_new_on_update = enabled; });
  settings_changed(app, "show_whats_new_on_update", enabled);
  return {};
}

Setter change_whats_new_last_seen_version_setting(shell::App& app, std::string version) {
  const std::string trimmed = trim_unicode(version);
  change(app, [&](AppSettings& s) { s.whats_new_last_seen_version = trimmed; });
  settings_changed(app, "whats_new_last_seen_version", trimmed);
  return {};
}

Setter change_show_tray_icon_setting(shell::App& app, bool enabled) {
  change(app, [&](AppSettings& s) { s.show_tray_icon = enabled; });
  tray::set_tray_icon_visible(app, enabled);
  return {};
}

Setter change_transcribe_accelerator_setting(shell::App& app, TranscribeAcceleratorSetting accelerator) {
  change(app, [&](AppSettings& s) { s.transcribe_accelerator = accelerator; });
  after_engine_change(app, "speech engine accelerator setting changed");
  return {};
}

Setter change_transcribe_gpu_device(shell::App& app, std::optional<std::string> device) {
  change(app, [&](AppSettings& s) {
    s.transcribe_gpu_device = TranscribeGpuDevice{};
    if (device) s.transcribe_gpu_device.emplace(std::move(*device));
  });
  after_engine_change(app, "GPU device setting changed");
  return {};
}

Setter set_log_level(shell::App& app, LogLevel level) {
  const std::string name(base::json::enum_name(level));
  change(app, [&](AppSettings& s) {
    // The file follows the new level from the next record on, capped unless diagnostics are on.
    logging::apply_log_levels(name, s.kvisl.diag.save_latency);
    s.log_level = level;
  });
  return {};
}

}  // namespace

void register_settings_commands(CommandTable& t) {
  t.add<&get_app_settings>("get_app_settings");
  t.add<&get_default_settings>("get_default_settings");
  t.add<&get_keyboard_implementation>("get_keyboard_implementation");
  t.add<&change_app_language_setting>("change_app_language_setting", "language");
  t.add<&change_update_checks_setting>("change_update_checks_setting", "enabled");
  t.add<&change_show_whats_new_on_update_setting>("change_show_whats_new_on_update_setting", "enabled");
  t.add<&change_whats_new_last_seen_version_setting>("change_whats_new_last_seen_version_setting", "version");
  t.add<&change_show_tray_icon_setting>("change_show_tray_icon_setting", "enabled");
  t.add<&change_transcribe_accelerator_setting>("change_transcribe_accelerator_setting", "accelerator");
  t.add<&change_transcribe_gpu_device>("change_transcribe_gpu_device", "device");
  t.add<&set_log_level>("set_log_level", "level");
}

}  // namespace vimse::commands
