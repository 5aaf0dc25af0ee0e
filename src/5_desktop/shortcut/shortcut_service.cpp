/*
 * Changes, resets, suspends and resumes bindings while keeping the live registrations and the
 * stored settings in step. A change runs as unregister old, validate, register new, store, and a
 * failure in validation or registration puts the old keys back. Each operation holds the shortcut
 * turn from its first read to its last write, and the nested register and unregister calls take
 * the same turn again.
 */
#include "5_desktop/shortcut/shortcut_service.hpp"

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/user_errors.hpp"
#include "5_desktop/shortcut/backends.hpp"
#include "5_desktop/shortcut/shortcut_settings.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {
constexpr std::string_view kShortcutServiceLogTarget = "vimse_app_lib::shortcut";

// Turns a raw failure text into the one shown to the user, which depends on the settings. It comes
// back as the error of the Result, not as a BindingResponse with success false.
base::Result<BindingResponse, std::string> reject(std::string_view raw, const AppSettings& settings) {
  return base::err(shortcut_error_text(raw, settings));
}

// The binding is registered and held for this run; a store file that was not written is the answer.
base::Result<BindingResponse, std::string> store_binding(shell::App& app, const std::string& id,
                                                         const ShortcutBinding& binding) {
  TRY_VOID(shortcut_settings_store(app)
               .update([&](AppSettings& s) {
                 // Sets this one entry in the settings the store hands over, not in the caller's
                 // earlier snapshot, so the snapshot's other values are not written back over
                 // newer ones.
                 s.bindings[id] = binding;
                 return true;
               })
               .saved());
  return BindingResponse{true, binding, std::nullopt};
}
}  // namespace

std::unique_lock<std::recursive_mutex> take_shortcut_turn() {
  static std::recursive_mutex turn;
  return std::unique_lock(turn);
}

void restore_previous_binding(shell::App& app, const ShortcutBinding& binding) {
  if (auto done = register_shortcut(app, binding); !done)
    base::log::error(kShortcutServiceLogTarget, "Failed to restore previous binding '{}' ({}): {}", binding.id, binding.current_binding,
                     done.error());
}

base::Result<BindingResponse, std::string> apply_binding_change(shell::App& app, std::string_view id_view,
                                                                std::string_view binding) {
  if (auto service = shell::service<ShortcutService>(app)) return service->apply_binding_change(app, id_view, binding);
  // From the read of the old binding to the store of the new one: a second change in between
  // would unregister what this one registers, or register beside it.
  const auto turn = take_shortcut_turn();
  const std::string id(id_view);
  const AppSettings settings = shortcut_settings_store(app).read();
  // Refused before anything is unregistered, so the old keys stay live. Trimming serves only this
  // test: "   " is refused, while an accepted text goes on exactly as it was given.
  if (base::unicode::trim(binding).empty()) return reject("Binding cannot be empty", settings);

  ShortcutBinding old;
  // An id missing from the settings starts from its default binding, and the store at the end then
  // adds it. An id the defaults lack too is answered with success false and a message, inside a
  // Result that is itself not an error.
  const bool stored = settings.bindings.count(id) != 0;
  if (stored) {
    old = settings.bindings.at(id);
  } else {
    const auto defaults = default_bindings();
    auto it = defaults.find(id);
    if (it == defaults.end()) {
      std::string message = fmt::format("Binding with id '{}' not found in defaults", id);
      base::log::warn(kShortcutServiceLogTarget, "change_binding error: {}", message);
      return BindingResponse{false, std::nullopt, std::move(message)};
    }
    base::log::warn(kShortcutServiceLogTarget, "Binding '{}' not found in settings, creating from defaults", id);
    old = it->second;
  }
  const bool is_vimse_keys = settings.keyboard_implementation == KeyboardImplementation::VimseKeys;

  // The cancel binding is registered only while a dictation runs, so it is not registered here;
  // but a text the back end cannot carry would fail at every dictation, so it is checked first.
  if (id == "cancel" && stored) {
    if (auto valid = validate_binding_for_implementation(binding, is_vimse_keys); !valid) {
      base::log::warn(kShortcutServiceLogTarget, "change_binding validation error: {}", valid.error());
      return reject(valid.error(), settings);
    }
    ShortcutBinding changed = old;
    changed.current_binding = std::string(binding);
    return store_binding(app, id, changed);
  }

  // A failure here is only logged and the change goes on. From this point the old keys are out of
  // service, so each path that gives up before the new ones are registered has to call
  // restore_previous_binding.
  if (auto done = unregister_shortcut(app, old); !done)
    base::log::error(kShortcutServiceLogTarget, "change_binding error: {}", "Failed to unregister shortcut: " + done.error());

  if (auto valid = validate_binding_for_implementation(binding, is_vimse_keys); !valid) {
    base::log::warn(kShortcutServiceLogTarget, "change_binding validation error: {}", valid.error());
    restore_previous_binding(app, old);
    return reject(valid.error(), settings);
  }

  // Copied from the old binding so that only the keys change; the id and the default keys stay,
  // and a later reset still finds its default.
  ShortcutBinding changed = old;
  changed.current_binding = std::string(binding);
  // Registered before it is stored: when the back end refuses the keys, the settings still hold
  // the old binding, which is also the one put back in service.
  if (auto done = register_shortcut(app, changed); !done) {
    const std::string message = "Failed to register shortcut: " + done.error();
    base::log::error(kShortcutServiceLogTarget, "change_binding error: {}", message);
    restore_previous_binding(app, old);
    return reject(message, settings);
  }
  return store_binding(app, id, changed);
}

// Uses the default keys kept in the stored binding, not the table of defaults. The turn spans the
// read and the change, so no other change can slip in between the two.
base::Result<BindingResponse, std::string> reset_binding_to_default(shell::App& app, std::string_view id) {
  const auto turn = take_shortcut_turn();
  const AppSettings settings = shortcut_settings_store(app).read();
  auto it = settings.bindings.find(std::string(id));
  if (it == settings.bindings.end()) return base::err(fmt::format("Binding with id '{}' not found", id));
  return apply_binding_change(app, id, it->second.default_binding);
}

void suspend_all_shortcuts(shell::App& app) {
  if (auto service = shell::service<ShortcutService>(app)) return service->suspend_all_shortcuts(app);
  const auto turn = take_shortcut_turn();
  for (const auto& [id, binding] : shortcut_settings_store(app).read().bindings) {
    // The cancel binding's registration belongs to sync_cancel_shortcut, which tracks it in its
    // own flag; unregistering it here would leave that flag wrong.
    if (id == "cancel") continue;
    if (auto done = unregister_shortcut(app, binding); !done)
      base::log::debug(kShortcutServiceLogTarget, "suspend_all_shortcuts: could not unregister '{}': {}", id, done.error());
  }
}

void resume_all_shortcuts(shell::App& app) {
  if (auto service = shell::service<ShortcutService>(app)) return service->resume_all_shortcuts(app);
  const auto turn = take_shortcut_turn();
  const AppSettings settings = shortcut_settings_store(app).read();
  for (const auto& [id, binding] : settings.bindings) {
    if (id == "cancel") continue;
    // Suspension tries every binding but cancel, while resumption leaves this one out when
    // post-processing is off, so a key for a disabled feature does not come back into service.
    if (id == "transcribe_with_post_process" && !settings.post_process_enabled) continue;
    if (auto done = register_shortcut(app, binding); !done)
      base::log::debug(kShortcutServiceLogTarget, "resume_all_shortcuts: could not register '{}': {}", id, done.error());
  }
}

}  // namespace vimse
