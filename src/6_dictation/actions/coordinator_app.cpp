/*
 * Connects the coordinator's press decisions to the running application and closes a dictation in
 * a fixed order. run_coordinator hands the loop an AppEffects, which turns a start or stop into a
 * call on the action bound to the id and answers whether a take is live. When processing ends,
 * finish_transcription_session works through SessionEndServices and finally sends
 * CoordinatorPipelineDrained back to the coordinator. Both adapters hold the application by
 * reference, so it must outlive them.
 */
#include "6_dictation/actions/coordinator_app.hpp"

#include <memory>

#include "6_dictation/actions/action_map.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"
#include "shell/application.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/shortcut/handler.hpp"

namespace vimse {

// ---- the end of a dictation

namespace {
class AppSessionEnd final : public SessionEndServices {
 public:
  explicit AppSessionEnd(shell::App& app) : app_(app) {}
  void unload_model_after_use() override {
    // A missing manager and a managed null pointer both skip the unload, and the session's end
    // goes on.
    if (auto manager = app_.try_state<std::shared_ptr<TranscriptionManager>>(); manager && *manager)
      (*manager)->unload_after_use("transcription session");
  }
  void show_pending_notice() override { overlay::show_pending_notice(app_); }
  void sync_cancel_shortcut() override { vimse::sync_cancel_shortcut(app_); }
  void show_failure() override {
    overlay::show_failure_notice(app_, overlay::FailureKind::Failed);
    overlay::set_dictation_recording(app_, false);
  }
  void tell_coordinator_drained() override {
    if (auto coordinator = app_.try_state<TranscriptionCoordinator>())
      send_coordinator_command(*coordinator, CoordinatorPipelineDrained{});
  }

 private:
  shell::App& app_;
};
}  // namespace

std::shared_ptr<SessionEndServices> app_session_end_services(shell::App& app) {
  return std::make_shared<AppSessionEnd>(app);
}

void finish_transcription_session(SessionEndServices& services, bool failed) {
  services.unload_model_after_use();
  take_processing.store(false);
  services.show_pending_notice();
  // The flag goes down before the sync, which registers or drops the binding by its value; in the
  // other order the binding would stay registered.
  cancel_shortcut_wanted.store(false);
  services.sync_cancel_shortcut();
  if (failed) services.show_failure();
  // Last, so that take_processing and the cancel flag are already down when the coordinator hears
  // of the drain.
  services.tell_coordinator_drained();
}

namespace {
class AppEffects final : public CoordinatorEffects {
 public:
  explicit AppEffects(shell::App& app) : app_(app) {}
  bool start(const std::string& binding_id, const std::string& shortcut) override {
    auto action = find_shortcut_action(binding_id);
    if (!action) return false;
    action->start(app_, binding_id, shortcut);
    // True means an action was found and called, not that a recording runs:
    // TranscribeAction::start returns without one when a manager is missing.
    return true;
  }
  bool stop(const std::string& binding_id, const std::string& shortcut) override {
    auto action = find_shortcut_action(binding_id);
    if (!action) return false;
    action->stop(app_, binding_id, shortcut);
    return true;
  }
  bool is_recording() override {
    auto recording = app_.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
    return recording && *recording && (*recording)->take_live.load();
  }
  void cancel_current_operation() override { vimse::cancel_current_operation(app_); }
  void emit(RecordingPhase phase) override { emit_recording_state(app_, phase); }

 private:
  shell::App& app_;
};
}  // namespace

void run_coordinator(shell::App& app, base::Receiver<StampedCommand> queue) {
  AppEffects effects(app);
  run_coordinator_loop(queue, effects, base::system_clock());
}

}  // namespace vimse
