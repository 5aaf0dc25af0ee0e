/*
 * Takes one key event at a time from a keyboard back end and routes it by binding id, and also
 * chooses the back end that carries a registration. Settings are read afresh for each event, so a
 * changed threshold or activation mode applies from the next key. Dictation keys become a
 * CoordinatorInput, and the remaining ids, apart from the meeting mute, go through
 * find_handler_action. The cancel binding's registration is a small state machine of its own: a
 * wanted flag set elsewhere, a registered flag under a mutex, and a sync that brings the second
 * into line with the first.
 */
#include "5_desktop/shortcut/handler.hpp"

#include <chrono>
#include <memory>

#include "shell/application.hpp"
#include "1_ground/application/app_work.hpp"
#include "4_product/mote/recording.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "base/runtime.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/global_shortcut.hpp"
#include "5_desktop/shortcut/shortcut_action.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"

namespace vimse {

namespace {
constexpr std::string_view kHandlerTarget = "vimse_app_lib::shortcut::handler";
constexpr std::string_view kShortcutTarget = "vimse_app_lib::shortcut";
constexpr std::string_view kMuteTarget = "vimse_app_lib::kvisl::mote::demp";

// Prefers the store the application manages. With no store managed, or a null pointer in its
// place, the settings come from read_app_settings, so callers get a full AppSettings either way.
AppSettings settings_of(const shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? (*managed)->read() : read_app_settings();
}

// False when no recording manager is managed, so a cancel press then depends on take_processing
// alone.
bool recording_in_progress(shell::App& app) {
  auto recording = app.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
  return recording && *recording && (*recording)->take_live.load();
}

// Without a meeting in progress the press changes nothing and emits no event. Otherwise the new
// state is the opposite of the flag: false gives muted = true, the log says "on" and the event
// carries "true".
void toggle_meeting_mute(shell::App& app) {
  // The lock lives only for this statement, so it is no longer held when the mute is set and the
  // event is emitted.
  const bool meeting = kvisl::mote::recording_meeting().lock()->has_value();
  if (!meeting) return;
  const bool muted = !meeting_mute_flag.load();
  kvisl::mote::set_meeting_mute(muted);
  base::log::info(kMuteTarget, "Meeting: «Demp meg» {} (shortcut)", muted ? "on" : "off");
  app.emit("kvisl-mote-demp", muted ? "true" : "false");
}
}  // namespace

CancelShortcutRegistration& cancel_shortcut_registration() {
  static CancelShortcutRegistration registration;
  return registration;
}

bool cancel_shortcut_registered() {
  auto& r = cancel_shortcut_registration();
  std::lock_guard lock(r.mutex);
  return r.registered;
}

void handle_shortcut(shell::App& app, const std::string& binding_id, const std::string& shortcut, bool pressed,
                     std::optional<HookMoment> moment) {
  const AppSettings settings = settings_of(app);
  if (binding_id == "mote_demp") {
    // The release is swallowed here as well; falling through would send it to the action lookup,
    // which has no entry for this id.
    if (pressed) toggle_meeting_mute(app);
    return;
  }
  if (binding_id == "transcribe" || binding_id == "transcribe_with_post_process") {
    auto coordinator = app.try_state<TranscriptionCoordinator>();
    if (!coordinator) {
      base::log::warn(kHandlerTarget, "TranscriptionCoordinator is not initialized");
      return;
    }
    CoordinatorInput input;
    input.binding_id = binding_id;
    input.shortcut = shortcut;
    input.hold_threshold = std::chrono::milliseconds(settings.hold_threshold_ms);
    input.double_tap_window = std::chrono::milliseconds(settings.double_tap_window_ms);
    input.pressed = pressed;
    input.from_command_line = false;
    input.activation = settings.shortcut_activation;
    // Without a hook moment the coordinator gets no time and no front window from here. With one,
    // both are passed on, so a delay between the hook and this thread does not distort the hold
    // and double-tap timing.
    if (!moment) {
      send_coordinator_command(*coordinator, std::move(input));
      return;
    }
    input.front = std::move(moment->front);
    send_coordinator_command_at(*coordinator, std::move(input), moment->at);
    return;
  }
  auto action = find_handler_action(binding_id);
  if (!action) {
    base::log::warn(kHandlerTarget, "No action defined in ACTION_MAP for shortcut ID '{}'. Shortcut: '{}', Pressed: {}",
                    binding_id, shortcut, pressed);
    return;
  }
  if (binding_id == "cancel") {
    if (!pressed) return;
    // Read once, so that the guard and the cancelled-dictation marker below act on the same
    // answer. With take_live false and processing true the press goes through, and if
    // dictation_counter is 7, cancelled_dictation_id becomes 7. With only a recording live, the
    // marker is left alone.
    const bool processing = take_processing.load();
    if (!recording_in_progress(app) && !processing) return;
    // The processing task then treats the dictation in processing as ended by the cancel key.
    if (auto coordinator = app.try_state<TranscriptionCoordinator>(); processing && coordinator)
      coordinator->cancelled_dictation_id->store(coordinator->dictation_counter->load());
    action->start(app, binding_id, shortcut);
    return;
  }
  if (pressed) action->start(app, binding_id, shortcut);
  else action->stop(app, binding_id, shortcut);
}

base::Result<void, std::string> register_shortcut(shell::App& app, const ShortcutBinding& binding) {
  // A managed shortcut service (the keyboard back end set up with the shortcuts, or a test's) serves.
  if (auto service = shell::service<ShortcutService>(app)) return service->register_shortcut(app, binding);
  // The back end is read in the turn: a switch between the read and the registration would
  // leave this binding on the back end that is going.
  const auto turn = take_shortcut_turn();
  // The managed service was asked first, so the settings choose a back end only when there is
  // none. The VimseKeys back end must already have its state, or the caller gets
  // kVimseKeysNotInitialized as the error.
  if (settings_of(app).keyboard_implementation == KeyboardImplementation::VimseKeys) {
    auto state = vimse_keys_state(app);
    if (!state) return base::err(std::string(kVimseKeysNotInitialized));
    return register_vimse_keys_shortcut(*state, binding);
  }
  return register_global_shortcut(app, binding);
}

base::Result<void, std::string> unregister_shortcut(shell::App& app, const ShortcutBinding& binding) {
  if (auto service = shell::service<ShortcutService>(app)) return service->unregister_shortcut(app, binding);
  const auto turn = take_shortcut_turn();
  if (settings_of(app).keyboard_implementation == KeyboardImplementation::VimseKeys)
    return unregister_vimse_keys_shortcut(app, binding);
  return unregister_global_shortcut(app, binding);
}

void sync_cancel_shortcut_now(shell::App& app) {
  // The shortcut turn before the registration's own lock, in the order every change takes them.
  const auto turn = take_shortcut_turn();
  auto& registration = cancel_shortcut_registration();
  std::lock_guard lock(registration.mutex);
  // Read only once both locks are held, so a late task acts on the present flag and not on the one
  // that started it. If the flag goes true and then false before either task runs, both tasks find
  // wanted and registered false and do nothing.
  const bool wanted = cancel_shortcut_wanted.load();
  if (wanted == registration.registered) return;
  const AppSettings settings = settings_of(app);
  auto found = settings.bindings.find("cancel");
  if (found == settings.bindings.end()) return;
  // The registration mutex stays held through the calls below and is not recursive, so nothing
  // they reach on this thread may call cancel_shortcut_registered. The shortcut turn may be taken
  // again, as register_shortcut does.
  const ShortcutBinding binding = found->second;
  if (wanted) {
    // The registered flag moves only on success. After a failure it still differs from the wanted
    // one, so the next sync tries again.
    if (auto done = register_shortcut(app, binding)) registration.registered = true;
    else base::log::error(kShortcutTarget, "Failed to register cancel shortcut: {}", done.error());
  } else {
    if (auto done = unregister_shortcut(app, binding)) registration.registered = false;
    else base::log::error(kShortcutTarget, "Failed to unregister cancel shortcut: {}", done.error());
  }
}

// The task holds the application by reference, so the application must outlive it. The AppWork is
// begun on the caller's thread, before the task is queued, and lives in the closure as long as the
// task does.
void sync_cancel_shortcut(shell::App& app) {
  (void)base::shared_runtime().spawn_blocking([&app, work = AppWork::begin()] { sync_cancel_shortcut_now(app); });
}

}  // namespace vimse
