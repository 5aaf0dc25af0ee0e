/*
 * Connects meetings to the overlay pill and the mute shortcut. `install_meeting_pill` sets two
 * hooks: one switches the pill when a meeting starts or ends, the other queues
 * `sync_mute_shortcut_now` on the shared runtime. That function compares the meeting flag with
 * what it last registered and closes the difference. The overlay in turn asks a managed neighbours
 * object whether a dictation, the recorder or a meeting is active.
 */
#include "8_startup/startup/meeting_pill.hpp"

#include <mutex>

#include "shell/application.hpp"
#include "4_product/mote/demp.hpp"
#include "4_product/mote/recording.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/rest_pill.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"

namespace vimse {

namespace {

namespace mote = kvisl::mote;
constexpr std::string_view kMeetingPillLogTarget = "vimse_app_lib::kvisl::mote";

// Registering and unregistering both build their binding here, so they name the same id and keys.
ShortcutBinding mute_binding() {
  return ShortcutBinding{std::string(mote::kMuteBindingId), "Mute me",
                         "Mutes your own microphone while a meeting records.", std::string(mote::kMuteShortcut),
                         std::string(mote::kMuteShortcut)};
}

void pill_meeting_state(shell::App& app, bool meeting_on, mote::PillNotice notice) {
  // Cleared before the early return below, so the starting mark goes away even while a dictation's
  // pill is showing.
  overlay::meeting_starting_shown().store(false);
  (void)app.emit_to("recording_overlay", "kvisl-pille-mote", meeting_on ? "true" : "false");
  // A dictation's pill is left alone; its end returns the pill to the resting form.
  if (overlay::overlay_showing().load()) return;
  // With the meeting off, `saved` shows the saved notice, `none` hides the overlay, and any other
  // value shows the notice with false.
  if (meeting_on || notice == mote::PillNotice::none) overlay::post_overlay_hide(app);
  else overlay::show_saved_notice(app, notice == mote::PillNotice::saved);
}

class MeetingNeighbours final : public overlay::OverlayNeighbours {
 public:
  explicit MeetingNeighbours(shell::App& app) : app_(app) {}
  // From a dictation's stop until its transcription session has ended.
  bool transcription_busy() const override { return take_processing.load(); }
  // A recorder that is not managed, or is null, counts as not recording.
  bool recorder_recording() const override {
    auto recording = app_.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
    return recording && *recording && (*recording)->is_recording();
  }
  bool meeting_recording() const override { return mote::recording_meeting().lock()->has_value(); }

 private:
  shell::App& app_;
};

}  // namespace

void sync_mute_shortcut_now(shell::App& app) {
  static std::mutex mutex;
  static bool registered = false;
  std::lock_guard lock(mutex);
  const bool meeting = mote::meeting_flag.load();
  // Runs are queued and may come late. If a meeting starts and ends before either run gets here,
  // both see false against false and leave the shortcut alone.
  if (meeting == registered) return;
  if (!meeting) {
    // A failure leaves `registered` true, so the next run outside a meeting tries again.
    if (auto done = unregister_shortcut(app, mute_binding()); !done)
      base::log::error(kMeetingPillLogTarget, "Meeting: could not unregister the mute shortcut: {}", done.error());
    else registered = false;
    return;
  }
  const auto mute_keys = mote::shortcut_key_set(mote::kMuteShortcut);
  for (const auto& [id, binding] : read_app_settings().bindings) {
    // Compares key sets, not the binding texts. On a clash `registered` stays false, so there is
    // nothing to release when the meeting ends.
    if (mote::shortcut_key_set(binding.current_binding) == mute_keys) {
      base::log::warn(kMeetingPillLogTarget, "Meeting: {} is one of the user's own keys; no mute shortcut", mote::kMuteShortcut);
      return;
    }
  }
  if (auto done = register_shortcut(app, mute_binding()); !done) {
    base::log::error(kMeetingPillLogTarget, "Meeting: could not register the mute shortcut: {}", done.error());
  } else {
    // Set only on success; after a failure, a later run during the same meeting makes a new
    // attempt.
    registered = true;
    base::log::info(kMeetingPillLogTarget, "Meeting: the mute shortcut is registered");
  }
}

void install_meeting_pill(shell::App& app) {
  // Neighbours that are already managed are kept, while the hooks below are set on every call.
  if (!app.try_state<std::shared_ptr<overlay::OverlayNeighbours>>())
    app.manage(std::shared_ptr<overlay::OverlayNeighbours>(std::make_shared<MeetingNeighbours>(app)));
  mote::set_pill_meeting_hooks(mote::PillMeetingHooks{
      pill_meeting_state,
      [](shell::App& a) { (void)base::shared_runtime().spawn([&a] { sync_mute_shortcut_now(a); }); },
  });
}

}  // namespace vimse
