// The shortcut commands: changing or resetting one binding, suspending every binding while a page
// records a new key combination, the own hook's key recording, the two set-up steps, and the
// settings that live beside the shortcuts. The work is the shortcut module's; these arms decode
// and answer.
#include <fmt/core.h>

#include "shell/application.hpp"
#include "7_commands/commands/command_table.hpp"
#include "7_commands/commands/shortcut_init.hpp"
#include "4_product/mote/demp.hpp"
#include "listener/listener.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/backends.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/shortcut/shortcut_settings_commands.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kShortcutTarget = "vimse_app_lib::shortcut";

// Side by side with any command: the change runs in the shortcut turn, from the read of the old
// binding to the store of the new one (reset_binding, suspend_all_bindings and
// resume_all_bindings likewise).
base::Result<BindingResponse, std::string> change_binding(shell::App& app, std::string id, std::string binding) {
  return apply_binding_change(app, id, binding);
}

base::Result<BindingResponse, std::string> reset_binding(shell::App& app, std::string id) {
  return reset_binding_to_default(app, id);
}

base::Result<void, std::string> suspend_all_bindings(shell::App& app) {
  suspend_all_shortcuts(app);
  return {};
}

base::Result<void, std::string> resume_all_bindings(shell::App& app) {
  resume_all_shortcuts(app);
  return {};
}

// Starts and stops under the key recording's own lock: at most one recording runs, and a stop
// never waits for the recording thread.
base::Result<void, std::string> start_vimse_keys_recording_command(shell::App& app, std::string binding_id) {
  return start_vimse_keys_recording(app, binding_id);
}

base::Result<void, std::string> stop_vimse_keys_recording_command(shell::App& app) {
  return stop_vimse_keys_recording(app);
}

// The whole switch runs in the shortcut turn.
base::Result<ImplementationChangeResult, std::string> change_keyboard_implementation_setting(
    shell::App& app, std::string implementation) {
  return change_keyboard_implementation(app, implementation);
}

// The reader takes "builtin", the legacy spelling of "earshot", too. The recording manager refuses
// the change during a take; the setting is stored in the store's update.
base::Task<base::Result<void, std::string>> change_vad_backend_setting(shell::App& app, VadBackend backend) {
  return change_vad_backend(app, backend);
}

// One update of the settings store: safe beside any other writer.
base::Result<void, std::string> change_post_process_base_url_setting(shell::App& app, std::string provider_id,
                                                                     std::string base_url) {
  return change_post_process_base_url(app, provider_id, base_url);
}

}  // namespace

// Safe side by side: the managed state keeps the first simulator and drops a second.
base::Result<void, std::string> initialize_input_simulation(shell::App& app) {
  if (app.try_state<InputSimulatorState>()) {
    base::log::debug(kCommandsTarget, "Input simulation already initialized");
    return {};
  }
  InputSimulatorState state{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
      platform::make_input_simulator(vimse_keys::SIMULATED_INPUT_MARKER))};
  // An entry that appeared meanwhile stays; the new simulator is dropped.
  (void)app.manage(std::move(state));
  base::log::info(kCommandsTarget, "Input simulation initialized after permission grant");
  return {};
}

base::Result<void, std::string> initialize_shortcuts(shell::App& app) {
  // The window's call and the dictation-key guard's may come at once: one sets up, the other
  // finds the marker.
  auto turn = take_shortcut_turn();
  if (app.try_state<ShortcutsInitialized>()) {
    base::log::debug(kCommandsTarget, "Shortcuts already initialized");
    return {};
  }
  SettingsStore& store = settings_of(app);
  const AppSettings settings = store.log_loaded();
  if (settings.keyboard_implementation == KeyboardImplementation::VimseKeys) {
    if (auto started = init_vimse_keys_shortcuts(app); !started) {
      base::log::error(kShortcutTarget, "Failed to initialize vimse-keys shortcuts: {}", started.error());
      base::log::warn(kShortcutTarget,
                      "Falling back to the global-shortcut implementation and saving the fallback in the settings");
      store.update([](AppSettings& s) {
        s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
        return true;
      });
      (void)init_global_shortcuts(app);
    }
  } else {
    (void)init_global_shortcuts(app);
  }
  app.manage(ShortcutsInitialized{});
  turn.unlock();
  base::log::info(kCommandsTarget, "Shortcuts initialized successfully");
  // A meeting that started before the shortcut layer was up gets its mute shortcut now.
  kvisl::mote::sync_mute_shortcut(app);
  return {};
}

void register_group(CommandTable& t, group::shortcut) {
  t.immediate<&change_binding>(
      "change_binding",
      " Gives the shortcut `id` the key combination `binding`, validated for the active keyboard\n"
      " implementation. The answer carries `success`, the stored binding, or the error text for the page\n"
      " to show.",
      "id", "binding");
  t.immediate<&reset_binding>(
      "reset_binding",
      " Puts the shortcut `id` back to its default key combination; the answer has the same form as for\n"
      " `change_binding`.",
      "id");
  t.immediate<&suspend_all_bindings>(
      "suspend_all_bindings",
      " Unregisters every shortcut for as long as the user records a new key combination in the page, so\n"
      " that no action fires while keys are recorded.");
  t.immediate<&resume_all_bindings>(
      "resume_all_bindings",
      " Registers every shortcut again once the user has finished recording a key combination.");
  t.immediate<&start_vimse_keys_recording_command>(
      "start_vimse_keys_recording",
      " Starts key recording mode for the binding `binding_id`: the own keyboard hook reports the keys\n"
      " pressed to the page instead of firing actions. Fails with \"Already recording\" while a key\n"
      " recording runs.",
      "binding_id");
  t.immediate<&stop_vimse_keys_recording_command>(
      "stop_vimse_keys_recording",
      " Stops key recording mode.");
  t.immediate<&initialize_input_simulation>(
      kRunsForHours, "initialize_input_simulation",
      " Creates the keyboard and mouse simulation that pasting uses; a later call finds it made and does\n"
      " nothing. Fails with the reason when the simulation cannot be created, as where the system\n"
      " withholds the accessibility permission.");
  t.immediate<&initialize_shortcuts>(
      kRunsForHours, "initialize_shortcuts",
      " Registers the keyboard shortcuts, after any permission that they need has been granted. Later\n"
      " calls do nothing. When the own keyboard hook cannot start, the shortcuts fall back to the\n"
      " framework's global shortcuts and that choice is saved in the settings.");
  t.immediate<&change_keyboard_implementation_setting>(
      "change_keyboard_implementation_setting",
      " Switches the keyboard implementation while running: unregisters every shortcut from the old\n"
      " implementation, checks each binding against the new one (a binding that the new one cannot serve\n"
      " goes back to its default), registers them with the new one, stores `keyboard_implementation` and\n"
      " sends `settings-changed`. The answer lists the ids of the bindings that were reset. A name that\n"
      " is not a `KeyboardImplementation` value selects the framework's global shortcuts with a logged\n"
      " warning. When the own keyboard hook cannot start, the command logs the failure, stores the\n"
      " framework's global shortcuts as the implementation and fails with an error text that names the\n"
      " failure.",
      "implementation");
  t.async<&change_vad_backend_setting>(
      "change_vad_backend_setting",
      " Stores the voice activity detector (`vad_backend`) and switches the recorder to it. Fails with\n"
      " \"Failed to update VAD backend: {}\".",
      "backend");
  t.immediate<&change_post_process_base_url_setting>(
      "change_post_process_base_url_setting",
      " Stores the base URL of the provider `provider_id`. Fails with \"Provider '{}' not found\" for a\n"
      " provider id that does not exist and with \"Provider '{}' does not allow editing the base URL\" for\n"
      " a provider whose base URL is fixed.",
      "provider_id", "base_url");
}

}  // namespace vimse::commands
