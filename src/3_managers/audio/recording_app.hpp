#pragma once
// The recording manager in the running application: its events go to the pages, its levels to
// the pill, its recorder failures to the coordinator, its detector model from the resources.
#include <memory>

#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"

namespace shell {
class App;
}
namespace vimse {
class TranscriptionManager;
}

namespace vimse::audio {

// The level callback: mic-level to the pill while it is in use, at most one per 25 ms.
LevelCallback mic_level_emitter(shell::App& app);

// The manager over the capture layer's backend, fed to the transcription manager's live consumer.
std::shared_ptr<AudioRecordingManager> create_recording_manager(shell::App& app,
                                                                const std::shared_ptr<TranscriptionManager>& live_feed);

// A take start for the dictation: the pill hears recording-ready on the main thread while it is in
// use, and the start sound of the stored theme plays on the readiness wait.
TakeStart take_start_for_app(shell::App& app, std::shared_ptr<AudioRecordingManager> manager, VadMode vad_mode,
                             std::uint64_t dictation_id);

// The detector load of the managed recording manager; none when there is none.
std::optional<base::Result<void, std::string>> ensure_managed_vad_loaded(shell::App& app);

}  // namespace vimse::audio
