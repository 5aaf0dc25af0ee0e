#pragma once
// The voice activity detector's preload at the start of a dictation: a blocking-pool task, so
// the first take does not wait for the detector to be created. The one way to preload.
#include <memory>

#include "base/runtime.hpp"

namespace vimse::audio {
class AudioRecordingManager;
}

namespace vimse::actions {

// Makes sure the manager holds its detector; a failure is only logged (debug). The task keeps
// its own handle to the manager and drops it at the end.
void preload_vad_task(std::shared_ptr<audio::AudioRecordingManager> recording_manager);

// Starts preload_vad_task on the runtime's blocking pool; the handle may be dropped.
base::JoinHandle<void> spawn_preload_vad(base::Runtime& runtime,
                                         std::shared_ptr<audio::AudioRecordingManager> recording_manager);

}  // namespace vimse::actions
