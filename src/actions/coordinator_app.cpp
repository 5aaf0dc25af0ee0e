/*
 * Connects the coordinator's loop to the running application and closes each dictation session.
 * run_coordinator hands the loop an AppEffects, which turns its requests into calls on actions,
 * the recording manager and the pages. In the other direction, finish_transcription_session cleans
 * up and sends the coordinator a command that the pipeline drained.
 */
#include "actions/coordinator_app.hpp"

#include <memory>

#include "actions/action_map.hpp"
#include "shortcut/operation_cancel.hpp"
#include "shell/application.hpp"
#include "base/log.hpp"
#include "managers/audio/recording_manager.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "overlay/overlay.hpp"
#include "shortcut/handler.hpp"

namespace vimse {

namespace {
constexpr std::string_view kCoordinatorAppLogTarget = "vimse_app_lib::transcription_coordinator";
}  // namespace

// ---- the end of a dictation

void finish_transcription_session(shell::App& app, bool failed) {
  // Two checks: the state may not be registered, or may hold an empty pointer.
  if (auto manager = app.try_state<std::shared_ptr<TranscriptionManager>>(); manager && *manager)
    (*manager)->unload_after_use("transcription session");
  take_processing.store(false);
  overlay::show_pending_notice(app);
  // Must come before the sync call, which is not told in any other way that the binding is no
  // longer wanted.
  cancel_shortcut_wanted.store(false);
  sync_cancel_shortcut(app);
  if (failed) {
    overlay::show_failure_notice(app, overlay::FailureKind::Failed);
    overlay::set_dictation_recording(app, false);
  }
  // Sent last, so the flags above are already cleared when the coordinator handles it.
  if (auto coordinator = app.try_state<TranscriptionCoordinator>())
    send_coordinator_command(*coordinator, CoordinatorPipelineDrained{});
}

TranscriptionSessionEnd::~TranscriptionSessionEnd() {
  // Compares counts instead of asking whether any exception is in flight. Built at 0 and destroyed
  // at 1 means this task failed; built at 1 during another unwinding and destroyed at 1 means it
  // ended normally.
  const bool unwinding = std::uncaught_exceptions() > uncaught_;
  // An exception that leaves a destructor ends the process, so the failure is logged here.
  try {
    finish_transcription_session(app_, unwinding);
  } catch (const std::exception& e) {
    base::log::error(kCoordinatorAppLogTarget, "The end of the transcription session failed: {}", e.what());
  }
}

namespace {
class AppEffects final : public CoordinatorEffects {
 public:
  explicit AppEffects(shell::App& app) : app_(app) {}
  // True means an action was found and called, not that a recording began.
  bool start(const std::string& binding_id, const std::string& shortcut) override {
    auto action = find_shortcut_action(binding_id);
    if (!action) return false;
    action->start(app_, binding_id, shortcut);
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
  // The qualifier is needed: the bare name would find this member, which takes no argument.
  void cancel_current_operation() override { vimse::cancel_current_operation(app_); }
  void emit(RecordingPhase phase) override { emit_recording_state(app_, phase); }

 private:
  shell::App& app_;
};
}  // namespace

void run_coordinator(shell::App& app, base::Receiver<StampedCommand> queue) {
  // Lives on this thread's stack for as long as the loop runs.
  AppEffects effects(app);
  run_coordinator_loop(queue, effects, base::system_clock());
}

}  // namespace vimse
