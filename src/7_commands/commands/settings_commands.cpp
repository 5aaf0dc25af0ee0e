// The settings page's own commands: the whole record and the defaults in the pages' form, and the
// setters of the language, update checks, the «what's new» notice, the tray icon, the engine's
// accelerator and GPU device and the log level. Each setter changes its one field inside the
// store's update, so a writer on another thread between the read and the write loses nothing.
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "7_commands/commands/command_table.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "base/unicode.hpp"

namespace vimse::commands {

// The settings record in the pages' form, which differs from the stored one (keys in declaration
// order, the keys' secrets blank); the pages read it as the record it is.
struct PagesSettings {
  AppSettings settings;
};

}  // namespace vimse::commands

// The record travels as the pages' text, parsed into a tree for the answer; the tree writes it
// back byte for byte. Only ever written.
template <>
struct base::json::Codec<vimse::commands::PagesSettings> {
  static constexpr std::string_view expecting = "struct AppSettings";
  static Value write(const vimse::commands::PagesSettings& pages) {
    auto tree = parse(vimse::settings_to_pages_json(pages.settings));
    if (!tree) base::panic("the pages' settings text does not parse");
    return std::move(*tree);
  }
};

template <>
struct vimse::bindings::CustomDescription<vimse::commands::PagesSettings> {
  static TypeExpr describe(TypeCollection& c) { return bindings::describe<AppSettings>(c); }
};

namespace vimse::commands {

inline constexpr std::string_view kUpdateChecksLocked =
    "Update checks are disabled by system configuration (VIMSE_DISABLE_UPDATER)";

namespace {

using Setter = base::Result<void, std::string>;

constexpr std::string_view kSettingsChangedEvent = "settings-changed";

// The record is stored even when the value is the stored one; a store file that cannot be
// written is the setter's error, so the page does not show a change a restart would lose.
template <class F>
Setter store_change(shell::App& app, F&& fn) {
  return settings_of(app)
      .update([&](AppSettings& s) {
        fn(s);
        return true;
      })
      .saved();
}

template <class V>
void settings_changed(shell::App& app, std::string_view setting, const V& value) {
  std::string json;
  if constexpr (std::is_same_v<V, bool>) json = value ? "true" : "false";
  else json = base::json::quote(value);
  // A failed emit is dropped.
  (void)app.emit(kSettingsChangedEvent,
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



// Reading cannot fail; the pages' form keeps an error case all the same.
base::Result<PagesSettings, std::string> get_app_settings(shell::App& app) {
  return PagesSettings{settings_of(app).read()};
}
base::Result<PagesSettings, std::string> get_default_settings() { return PagesSettings{vimse::get_default_settings()}; }

std::string get_keyboard_implementation(shell::App& app) {
  const AppSettings s = settings_of(app).read();
  return std::string(base::json::enum_name(s.keyboard_implementation));
}

Setter change_app_language_setting(shell::App& app, std::string language) {
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.app_language = std::move(language); }));
  tray::sync_tray(app);
  return {};
}

Setter change_update_checks_setting(shell::App& app, bool enabled) {
  if (tray::update_checks_locked()) return base::err(std::string(kUpdateChecksLocked));
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.update_checks_enabled = enabled; }));
  tray::sync_tray(app);
  settings_changed(app, "update_checks_enabled", enabled);
  return {};
}

Setter change_show_whats_new_on_update_setting(shell::App& app, bool enabled) {
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.show_whats_new_on_update = enabled; }));
  settings_changed(app, "show_whats_new_on_update", enabled);
  return {};
}

Setter change_whats_new_last_seen_version_setting(shell::App& app, std::string version) {
  const std::string trimmed = trim_unicode(version);
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.whats_new_last_seen_version = trimmed; }));
  settings_changed(app, "whats_new_last_seen_version", trimmed);
  return {};
}

Setter change_show_tray_icon_setting(shell::App& app, bool enabled) {
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.show_tray_icon = enabled; }));
  tray::set_tray_icon_visible(app, enabled);
  return {};
}

Setter change_transcribe_accelerator_setting(shell::App& app, TranscribeAcceleratorSetting accelerator) {
  TRY_VOID(store_change(app, [&](AppSettings& s) { s.transcribe_accelerator = accelerator; }));
  after_engine_change(app, "speech engine accelerator setting changed");
  return {};
}

Setter change_transcribe_gpu_device(shell::App& app, std::optional<std::string> device) {
  TRY_VOID(store_change(app, [&](AppSettings& s) {
    s.transcribe_gpu_device = TranscribeGpuDevice{};
    if (device) s.transcribe_gpu_device.emplace(std::move(*device));
  }));
  after_engine_change(app, "GPU device setting changed");
  return {};
}

Setter set_log_level(shell::App& app, LogLevel level) {
  const std::string name(base::json::enum_name(level));
  TRY_VOID(store_change(app, [&](AppSettings& s) {
    // The file follows the new level from the next record on, capped unless diagnostics are on.
    logging::apply_log_levels(name, s.kvisl.diag.save_latency);
    s.log_level = level;
  }));
  return {};
}

}  // namespace

void register_group(CommandTable& t, group::settings) {
  t.immediate<&get_app_settings>(
      "get_app_settings",
      " The whole stored settings record.");
  t.immediate<&get_default_settings>(
      "get_default_settings",
      " The settings record with every field at its default.");
  t.immediate<&get_keyboard_implementation>(
      "get_keyboard_implementation",
      " The current keyboard implementation, as the name of its `KeyboardImplementation` value.");
  t.immediate<&change_app_language_setting>(
      "change_app_language_setting",
      " Stores the language of the application's own texts (`app_language`) and rebuilds the tray menu\n"
      " in it.",
      "language");
  t.immediate<&change_update_checks_setting>(
      "change_update_checks_setting",
      " Turns automatic update checks on or off (`update_checks_enabled`) and sends `settings-changed`.\n"
      " While update checks are switched off by the system configuration it stores nothing and fails\n"
      " with \"Update checks are disabled by system configuration (VIMSE_DISABLE_UPDATER)\".",
      "enabled");
  t.immediate<&change_show_whats_new_on_update_setting>(
      "change_show_whats_new_on_update_setting",
      " Stores whether the notes of a new version show after an update (`show_whats_new_on_update`) and\n"
      " sends `settings-changed`.",
      "enabled");
  t.immediate<&change_whats_new_last_seen_version_setting>(
      "change_whats_new_last_seen_version_setting",
      " Stores the version whose notes the user has seen (`whats_new_last_seen_version`) and sends\n"
      " `settings-changed`.",
      "version");
  t.immediate<&change_show_tray_icon_setting>(
      "change_show_tray_icon_setting",
      " Shows or hides the tray icon and stores the choice (`show_tray_icon`).",
      "enabled");
  t.immediate<&change_transcribe_accelerator_setting>(
      "change_transcribe_accelerator_setting",
      " Stores the speech engine's accelerator choice (`transcribe_accelerator`) and restarts the engine\n"
      " worker with it.",
      "accelerator");
  t.immediate<&change_transcribe_gpu_device>(
      "change_transcribe_gpu_device",
      " Stores the GPU device of the speech engine (`transcribe_gpu_device`, a stable device selector;\n"
      " null clears it) and restarts the engine worker.",
      "device");
  t.immediate<&set_log_level>(
      "set_log_level",
      " Stores `log_level` and applies it to the running log at once.",
      "level");
}

}  // namespace vimse::commands
