/*
 * Carries out settings changes that need more than a stored value: moving the bindings between
 * keyboard back ends, changing the voice detector's back end and setting the custom provider's
 * address. The keyboard move runs under the shortcut turn, unregisters from the old back end,
 * stores the choice, then starts the new back end or registers each binding with it. The voice
 * detector is changed in the running recording manager first and stored only if that worked. The
 * address is checked before it is stored.
 */
#include "5_desktop/shortcut/shortcut_settings_commands.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "shell/application.hpp"
#include "4_product/innstillinger/settings_commands.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/backends.hpp"
#include "5_desktop/shortcut/global_shortcut.hpp"
#include "5_desktop/shortcut/handler.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/shortcut/shortcut_settings.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"

namespace vimse {

namespace {

constexpr std::string_view kShortcutSettingsLogTarget = "vimse_app_lib::shortcut";

std::string_view debug_name(KeyboardImplementation implementation) {
  return implementation == KeyboardImplementation::VimseKeys ? "VimseKeys" : "GlobalShortcut";
}

// The result tells only whether the settings file was written, so callers can finish their work
// first and report it later.
base::Result<void, std::string> store_implementation(SettingsStore& store, KeyboardImplementation implementation) {
  return store
      .update([&](AppSettings& s) {
        s.keyboard_implementation = implementation;
        return true;
      })
      .saved();
}

// The back end is named by the caller instead of read from the settings, because the stored choice
// changes halfway through the move and the old bindings must leave the back end that holds them.
base::Result<void, std::string> unregister_from(shell::App& app, KeyboardImplementation implementation,
                                                const ShortcutBinding& binding) {
  if (implementation == KeyboardImplementation::VimseKeys) return unregister_vimse_keys_shortcut(app, binding);
  return unregister_global_shortcut(app, binding);
}

// The counterpart for the new back end. The VimseKeys state must exist by now; without it the
// binding counts as failed, with kVimseKeysNotInitialized as the reason.
base::Result<void, std::string> register_with(shell::App& app, KeyboardImplementation implementation,
                                              const ShortcutBinding& binding) {
  if (implementation == KeyboardImplementation::VimseKeys) {
    auto state = vimse_keys_state(app);
    if (!state) return base::err(std::string(kVimseKeysNotInitialized));
    return register_vimse_keys_shortcut(*state, binding);
  }
  return register_global_shortcut(app, binding);
}

// Builds the event's JSON text. A move that reset only "transcribe" and registered everything has
// "reset_bindings":["transcribe"] and "failed_bindings":[].
std::string settings_changed_payload(KeyboardImplementation implementation, const ImplementationChangeResult& result) {
  base::json::Value payload = base::json::Value::object();
  payload.set("setting", base::json::Value("keyboard_implementation"));
  payload.set("value", base::json::write(implementation));
  payload.set("reset_bindings", base::json::write(result.reset_bindings));
  payload.set("failed_bindings", base::json::write(result.failed_bindings));
  return base::json::to_string(payload);
}

}  // namespace

// Answers with the ids whose keys were reset and the ids that could not be registered. Both lists
// are empty when the chosen back end is already the active one.
base::Result<ImplementationChangeResult, std::string> change_keyboard_implementation(shell::App& app,
                                                                                     std::string_view implementation) {
  // The whole move from one back end to the other: a binding changed meanwhile would be
  // unregistered from the wrong back end or registered on the one that is going.
  const auto turn = take_shortcut_turn();
  SettingsStore& store = shortcut_settings_store(app);
  const AppSettings settings = store.read();
  const KeyboardImplementation old = settings.keyboard_implementation;
  // An unknown name falls back to the global-shortcut back end and is not an error: "abc" moves a
  // user away from VimseKeys, but changes nothing for one already on global shortcuts.
  KeyboardImplementation next = KeyboardImplementation::GlobalShortcut;
  if (implementation == "vimse_keys") {
    next = KeyboardImplementation::VimseKeys;
  } else if (implementation != "global_shortcut") {
    base::log::warn(kShortcutSettingsLogTarget, "Invalid keyboard implementation '{}'; using the global-shortcut implementation instead",
                    implementation);
  }
  if (next == old) return ImplementationChangeResult{};

  base::log::info(kShortcutSettingsLogTarget, "Switching keyboard implementation from {} to {}", debug_name(old), debug_name(next));
  // A recording in progress belongs to the back end that is going: it ends here, with the
  // shortcuts it suspended brought back so the loop below moves them.
  end_key_recording(app);
  for (const auto& [id, binding] : settings.bindings) {
    if (id == "cancel") continue;
    // One binding that cannot be unregistered does not stop the move; the rest still have to leave
    // the old back end.
    if (auto done = unregister_from(app, old, binding); !done)
      base::log::warn(kShortcutSettingsLogTarget, "Failed to unregister shortcut '{}' during switch: {}", id, done.error());
  }
  // The switch goes on with the back end held for this run; a store file that was not written is
  // the answer once it is done.
  base::Result<void, std::string> saved = store_implementation(store, next);

  // A VimseKeys back end without state has to be started first. A back end registers its own
  // bindings as it starts, so this path returns before the loop below and its result lists no
  // reset or failed ids.
  if (next == KeyboardImplementation::VimseKeys && !vimse_keys_state(app)) {
    if (auto started = init_vimse_keys_shortcuts(app); !started) {
      // The global-shortcut bindings were unregistered above, so giving up means storing that
      // choice again and setting that back end up anew; otherwise no shortcut would be left in
      // service.
      base::log::error(kShortcutSettingsLogTarget, "Failed to initialize VimseKeys: {}", started.error());
      (void)store_implementation(store, KeyboardImplementation::GlobalShortcut);  // the failure is the answer
      (void)init_global_shortcuts(app);
      return base::err("Failed to initialize VimseKeys: " + started.error());
    }
    TRY_VOID(saved);
    return ImplementationChangeResult{};
  }

  ImplementationChangeResult result;
  const auto defaults = default_bindings();
  // Read again because the store has changed since the first snapshot. The loop walks the
  // defaults, so an id the user's settings lack is still registered, with its default keys.
  const AppSettings fresh = store.read();
  std::map<std::string, ShortcutBinding> reset;
  for (const auto& [id, default_binding] : defaults) {
    if (id == "cancel") continue;
    if (id == "transcribe_with_post_process" && !fresh.post_process_enabled) continue;
    auto user = fresh.bindings.find(id);
    ShortcutBinding binding = user != fresh.bindings.end() ? user->second : default_binding;
    const bool is_vimse_keys = next == KeyboardImplementation::VimseKeys;
    // Each back end accepts its own key texts. If the user's "transcribe" keys are invalid for the
    // new one, only current_binding is replaced by the default, the id joins reset_bindings, and
    // the default keys are the ones registered just below.
    if (auto valid = validate_binding_for_implementation(binding.current_binding, is_vimse_keys); !valid) {
      base::log::info(kShortcutSettingsLogTarget, "Shortcut '{}' ({}) is invalid for {}: {}. Resetting to default.", id,
                      binding.current_binding, debug_name(next), valid.error());
      binding.current_binding = default_binding.current_binding;
      reset[id] = binding;
      result.reset_bindings.push_back(id);
    }
    // A failure is recorded and the loop goes on. An id can end up in both lists, when its keys
    // were reset and the default keys were refused too.
    if (auto done = register_with(app, next, binding); !done) {
      base::log::error(kShortcutSettingsLogTarget, "Failed to register shortcut '{}' for {}: {}", id, debug_name(next), done.error());
      result.failed_bindings.push_back(id);
    }
  }
  // The resets are gathered and written in one update after the loop, so the file is not written
  // once per binding.
  if (!reset.empty()) {
    auto reset_saved = store
                           .update([&](AppSettings& s) {
                             for (const auto& [id, binding] : reset) s.bindings[id] = binding;
                             return true;
                           })
                           .saved();
    // Keeps the first failure: an error from storing the implementation is not replaced by the
    // outcome of this second write.
    if (saved) saved = std::move(reset_saved);
  }
  app.emit("settings-changed", settings_changed_payload(next, result));
  base::log::info(kShortcutSettingsLogTarget, "Keyboard implementation switched to {}", debug_name(next));
  // Comes after the event because the new back end is already in use; a settings file that could
  // not be written still makes the call answer with an error.
  TRY_VOID(saved);
  return result;
}

namespace {

// The parameter and the store are references used again after the wait, so the application must
// outlive the task. With no recording manager there is nothing to change live, and the choice is
// just stored.
base::Task<base::Result<void, std::string>> vad_task(shell::App& app, VadBackend backend) {
  SettingsStore& store = shortcut_settings_store(app);
  if (store.read().vad_backend == backend) co_return base::Result<void, std::string>{};
  auto managed = app.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
  if (managed && *managed) {
    // A copy of the shared pointer, and the closure takes another, so the manager stays alive
    // while the blocking job runs and this coroutine is suspended.
    std::shared_ptr<audio::AudioRecordingManager> manager = *managed;
    base::Runtime* runtime = base::detail::current_runtime();
    auto change = [manager, backend] { return manager->change_vad_backend(backend); };
    // Moved to a blocking thread so that the change does not hold up the thread running this
    // coroutine. The current runtime is used if there is one, otherwise the shared one.
    auto job = (runtime != nullptr ? *runtime : base::shared_runtime()).spawn_blocking(std::move(change));
    auto joined = co_await std::move(job);
    // Two layers can fail: the job itself may not complete, or it may complete and report that the
    // change was refused. Either way the function returns before the store, which keeps the old
    // back end.
    if (!joined) co_return base::err(fmt::format("audio task join failed: {}", joined.error().text()));
    if (!*joined) co_return base::err(fmt::format("Failed to update VAD backend: {}", joined->error()));
  }
  co_return store
      .update([&](AppSettings& s) {
        s.vad_backend = backend;
        return true;
      })
      .saved();
}

}  // namespace

base::Task<base::Result<void, std::string>> change_vad_backend(shell::App& app, VadBackend backend) {
  return vad_task(app, backend);
}

// An empty address is allowed, so the user can clear the field; anything else must pass the cloud
// address check.
bool is_allowed_post_process_address(std::string_view url) {
  return url.empty() || kvisl::is_allowed_cloud_address(url);
}

// Checks in order that the provider exists, that it is the editable "custom" one and that the
// address is allowed, each with its own error. Nothing is stored until all three hold.
base::Result<void, std::string> change_post_process_base_url(shell::App& app, std::string_view provider_id,
                                                             std::string_view base_url) {
  SettingsStore& store = shortcut_settings_store(app);
  const AppSettings settings = store.read();
  auto it = std::find_if(settings.post_process_providers.begin(), settings.post_process_providers.end(),
                         [&](const PostProcessProvider& p) { return p.id == provider_id; });
  if (it == settings.post_process_providers.end()) return base::err(fmt::format("Provider '{}' not found", provider_id));
  if (it->id != "custom") return base::err(fmt::format("Provider '{}' does not allow editing the base URL", it->label));
  // The address receives every transcript sent for post-processing and the API key with it.
  if (!is_allowed_post_process_address(base_url)) return base::err(std::string(kBaseUrlRefused));
  return store
      .update([&](AppSettings& s) {
        // Searched for again because the iterator above points into the snapshot, while the update
        // works on the store's own settings.
        for (auto& provider : s.post_process_providers)
          if (provider.id == "custom") provider.base_url = std::string(base_url);
        return true;
      })
      .saved();
}

}  // namespace vimse
