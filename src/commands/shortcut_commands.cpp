// The shortcut commands: changing or resetting one binding, suspending every binding while a page
// records a new key combination, the own hook's key recording, the two set-up steps, and the
// settings that live beside the shortcuts. The work is the shortcut module's; these arms decode
// and answer.
#include <fmt/core.h>

#include "application.hpp"
#include "commands/command_table.hpp"
#include "commands/shortcut_init.hpp"
#include "listener/listener.hpp"
#include "log.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "shortcut/backends.hpp"
#include "shortcut/shortcut_service.hpp"
#include "shortcut/shortcut_settings_commands.hpp"
#include "shortcut/shortcuts_ready.hpp"
#include "shortcut/vimse_keys.hpp"

namespace vimse::commands {

namespace {

// The log target of the two fallback messages in initialize_shortcuts; the other log lines in
// these commands go under kCommandsTarget.
constexpr std::string_view kShortcutTarget = "vimse_app_lib::shortcut";

// The shortcut service's result goes back as it is, so the page sees its BindingResponse or its
// error text unchanged.
base::Result<BindingResponse, std::string> change_binding(shell::App& app, std::string id, std::string binding) {
  return apply_binding_change(app, id, binding);
}

base::Result<BindingResponse, std::string> reset_binding(shell::App& app, std::string id) {
  return reset_binding_to_default(app, id);
}

// The page is answered with success in every case: nothing about how the suspension went is passed
// on. resume_all_bindings does the same.
base::Result<void, std::string> suspend_all_bindings(shell::App& app) {
  suspend_all_shortcuts(app);
  return {};
}

base::Result<void, std::string> resume_all_bindings(shell::App& app) {
  resume_all_shortcuts(app);
  return {};
}

// The suffix keeps this arm apart from the function it calls. Pages use the name without it, as
// registered below.
base::Result<void, std::string> start_vimse_keys_recording_command(shell::App& app, std::string binding_id) {
  return start_vimse_keys_recording(app, binding_id);
}

base::Result<void, std::string> stop_vimse_keys_recording_command(shell::App& app) {
  return stop_vimse_keys_recording(app);
}

base::Result<ImplementationChangeResult, std::string> change_keyboard_implementation_setting(
    shell::App& app, std::string implementation) {
  return change_keyboard_implementation(app, implementation);
}

// A coroutine, so that an early refusal has the same task type as change_vad_backend. The text is
// taken by value and lives in the coroutine's frame; a reference would dangle once the caller's
// local is gone.
base::Task<base::Result<void, std::string>> refused(std::string text) { co_return base::err(std::move(text)); }

// The page sends the detector's name; "builtin" is the legacy spelling of "earshot".
base::Task<base::Result<void, std::string>> change_vad_backend_setting(shell::App& app, std::string backend) {
  // This function is no coroutine itself, so its locals end when it returns, and the task it hands
  // back has to own what it needs.
  auto parsed = base::json::enum_from_name<VadBackend>(backend);
  if (!parsed) {
    // The name arrives as plain text and is checked here, so the refusal is also worded here. For
    // the backend `foo` the inner text reads "unknown variant `foo`, expected one of `silero`,
    // `builtin`, `earshot`", and kInvalidArgs wraps it with the argument's and the command's
    // names.
    std::string text = fmt::format(fmt::runtime(kInvalidArgs), "backend", "change_vad_backend_setting",
                                   fmt::format("unknown variant `{}`, expected one of `silero`, `builtin`, `earshot`", backend));
    return refused(std::move(text));
  }
  return change_vad_backend(app, *parsed);
}

base::Result<void, std::string> change_post_process_base_url_setting(shell::App& app, std::string provider_id,
                                                                     std::string base_url) {
  return change_post_process_base_url(app, provider_id, base_url);
}

}  // namespace

// Can be called again: once the state is managed, a further call only logs and answers success.
base::Result<void, std::string> initialize_input_simulation(shell::App& app) {
  if (app.try_state<InputSimulatorState>()) {
    base::log::debug(kCommandsTarget, "Input simulation already initialized");
    return {};
  }
  // The shared pointer leads to one mutex with one simulator behind it, so copies of the state
  // lock the same object.
  InputSimulatorState state{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
      platform::make_input_simulator(vimse_keys::SIMULATED_INPUT_MARKER))};
  // An entry that appeared meanwhile stays; the new simulator is dropped.
  (void)app.manage(std::move(state));
  base::log::info(kCommandsTarget, "Input simulation initialized after permission grant");
  return {};
}

// Does its work once per application, guarded by the ShortcutsInitialized state. A failed
// vimse-keys start is logged and turned into the fallback, not into an error for the page.
base::Result<void, std::string> initialize_shortcuts(shell::App& app) {
  if (app.try_state<ShortcutsInitialized>()) {
    base::log::debug(kCommandsTarget, "Shortcuts already initialized");
    return {};
  }
  SettingsStore& store = settings_of(app);
  // A copy read before any fallback: the update below changes the store, not this record.
  const AppSettings settings = store.log_loaded();
  if (settings.keyboard_implementation == KeyboardImplementation::VimseKeys) {
    if (auto started = init_vimse_keys_shortcuts(app); !started) {
      base::log::error(kShortcutTarget, "Failed to initialize vimse-keys shortcuts: {}", started.error());
      base::log::warn(kShortcutTarget,
                      "Falling back to the global-shortcut implementation and saving the fallback in the settings");
      // The fallback is stored, so a later start reads GlobalShortcut and goes straight to the
      // other branch, and the settings page shows the implementation that was chosen.
      store.update([](AppSettings& s) {
        s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
        return true;
      });
      (void)init_global_shortcuts(app);
    }
  } else {
    (void)init_global_shortcuts(app);
  }
  // Set only after a backend has been tried, since the check at the top takes its presence to mean
  // that nothing is left to do.
  app.manage(ShortcutsInitialized{});
  base::log::info(kCommandsTarget, "Shortcuts initialized successfully");
  return {};
}

// The names after each command follow its parameters in order, without the application. A page
// sends them in camel case: `binding_id` arrives as `bindingId`.
void register_shortcut_commands(CommandTable& t) {
  t.add<&change_binding>("change_binding", "id", "binding");
  t.add<&reset_binding>("reset_binding", "id");
  t.add<&suspend_all_bindings>("suspend_all_bindings");
  t.add<&resume_all_bindings>("resume_all_bindings");
  t.add<&start_vimse_keys_recording_command>("start_vimse_keys_recording", "binding_id");
  t.add<&stop_vimse_keys_recording_command>("stop_vimse_keys_recording");
  t.add<&initialize_input_simulation>("initialize_input_simulation");
  t.add<&initialize_shortcuts>("initialize_shortcuts");
  t.add<&change_keyboard_implementation_setting>("change_keyboard_implementation_setting", "implementation");
  t.add<&change_vad_backend_setting>("change_vad_backend_setting", "backend");
  t.add<&change_post_process_base_url_setting>("change_post_process_base_url_setting", "provider_id", "base_url");
}

}  // namespace vimse::commands
