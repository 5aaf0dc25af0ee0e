/*
 * Runs the recording manager's detector load on a blocking-pool thread, handing the shared manager
 * from caller to closure to task.
 */
#include "6_dictation/actions/preload_vad.hpp"

#include "6_dictation/actions/post_process.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"

namespace vimse::actions {

// A null manager ends the task without a log line.
void preload_vad_task(std::shared_ptr<audio::AudioRecordingManager> recording_manager) {
  if (!recording_manager) return;
  if (auto loaded = recording_manager->ensure_vad_loaded(); !loaded)
    base::log::debug(kActionsTarget, "VAD pre-load failed: {}", loaded.error());
}

base::JoinHandle<void> spawn_preload_vad(base::Runtime& runtime,
                                         std::shared_ptr<audio::AudioRecordingManager> recording_manager) {
  // Without mutable the captured pointer would be const, and the move would silently copy it.
  return runtime.spawn_blocking(
      [manager = std::move(recording_manager)]() mutable { preload_vad_task(std::move(manager)); });
}

}  // namespace vimse::actions
