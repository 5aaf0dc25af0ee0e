/*
 * Ends a dictation at whatever stage it has reached, by going through every part that may be
 * working on it. Each manager is looked up in the application and skipped when absent. The order
 * matters: the take's liveness is read before the recording is ended, the take id changes before
 * the recording state is touched, the engine runs are cancelled before the model is unloaded, and
 * the coordinator hears of it last.
 */
#include "5_desktop/shortcut/operation_cancel.hpp"

#include "4_product/sky/sky.hpp"

#include "shell/application.hpp"
#include "2_tools/engine_supervisor/supervisor.hpp"
#include "2_tools/latency/latency.hpp"
#include "4_product/sky/sky.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/shortcut/handler.hpp"

namespace vimse {

namespace {
constexpr std::string_view kCancelLogTarget = "vimse_app_lib::utils";
constexpr std::string_view kAudioTarget = "vimse_app_lib::managers::audio";

// Acts only on a take in the Recording state. The state is set back to idle under its lock, and
// the lock is released at the end of the block, before the slower work of collecting samples and
// closing the microphone.
void end_recording(audio::AudioRecordingManager& manager) {
  {
    auto state = manager.take_state.lock();
    switch (state->kind) {
      case audio::TakeState::Kind::Idle: return;
      case audio::TakeState::Kind::Stopping:
        // The running stop sees the changed take id and drops its samples.
        base::log::debug(kAudioTarget, "Cancellation requested while recording is stopping");
        return;
      case audio::TakeState::Kind::Recording:
        *state = audio::TakeState{};
        manager.take_live.store(false);
        break;
    }
  }
  // The take's samples are in one of two places. If they were fed out during the recording, the
  // detector goes back to the manager for later use and the silence flag is kept; otherwise the
  // recorder is stopped and what it collected is discarded.
  if (auto fed = audio::take_recorded_samples(manager)) {
    manager.return_vad_detector(std::move(fed->detector));
    manager.last_take_silent.store(fed->only_zeros);
  } else {
    auto slot = manager.recorder.lock();
    if (*slot && (*slot)->recorder) (void)audio::stop_and_collect_take(manager, **slot);
  }
  *manager.capturing.lock() = false;
  // An on-demand microphone is closed now, or later through the idle close when the settings ask
  // for that. A microphone that is not on demand keeps its stream open.
  if (*manager.on_demand.lock()) {
    if (manager.read_settings().lazy_stream_close) manager.schedule_idle_close();
    else manager.close_microphone_stream();
  }
}

}  // namespace

void cancel_current_operation(shell::App& app) {
  base::log::info(kCancelLogTarget, "Initiating operation cancellation...");
  if (auto coordinator = app.try_state<TranscriptionCoordinator>())
    audio::restore_foreground_from_pill(*coordinator->dictation);
  // The cancel shortcut's registration follows this flag.
  cancel_shortcut_wanted.store(false);
  sync_cancel_shortcut(app);
  if (auto id = kvisl::latency_current_dictation())
    kvisl::latency_finish_record(*id, kvisl::TimelineOutcome::Cancelled);

  bool take_was_active = false;
  if (auto recording = app.try_state<std::shared_ptr<audio::AudioRecordingManager>>(); recording && *recording) {
    auto& manager = **recording;
    // Must be read before end_recording, which clears take_live for a running take; read
    // afterwards, the coordinator would be told that no take had been live.
    take_was_active = manager.take_live.load();
    ++manager.stop_sequence;
    // Changed before end_recording, because a stop already under way is left to finish by itself
    // and recognises the cancellation by the id: one that began with take 4 now finds 5.
    ++manager.take_id;
    end_recording(manager);
  }

  auto transcription = app.try_state<std::shared_ptr<TranscriptionManager>>();
  if (transcription && *transcription) {
    auto& tm = **transcription;
    audio::stop_live_stream(tm.live_slots(), tm.stream_flag());
    // An engine without a supervisor has no worker run to cancel and is passed over.
    for (const EngineHandle* engine : {&tm.engine(), &tm.marks_engine(), &tm.hearing_engine()})
      if (engine->supervisor) cancel_worker_run(*engine->supervisor);
  }

  kvisl::sky::cancel_current_sky_stream(&app);

  overlay::set_dictation_recording(app, false);
  overlay::end_overlay_session(app);
  if (transcription && *transcription) (*transcription)->unload_after_use("cancellation");

  if (auto coordinator = app.try_state<TranscriptionCoordinator>())
    send_coordinator_command(*coordinator, CoordinatorCancelled{take_was_active});
  base::log::info(kCancelLogTarget, "Operation cancellation completed - returned to idle state");
}

}  // namespace vimse
