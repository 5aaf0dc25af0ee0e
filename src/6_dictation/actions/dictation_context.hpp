#pragma once
// What the dictation actions reach through the application handle: the settings, the managers and
// the take's services. Missing managers read as null; the take's services default to the resource
// folder beside the executable and the built-in text settings.
#include <memory>

#include "1_ground/settings/managed_store.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse {
class TranscriptionManager;
class TakeServices;
namespace audio {
class AudioRecordingManager;
}
namespace history {
class HistoryManager;
}
}  // namespace vimse

namespace vimse::actions {

std::shared_ptr<TranscriptionManager> managed_transcription(shell::App& app);
std::shared_ptr<audio::AudioRecordingManager> managed_recording(shell::App& app);
std::shared_ptr<history::HistoryManager> managed_history(shell::App& app);
// The managed std::shared_ptr<TakeServices>, or the application's default.
std::shared_ptr<const TakeServices> dictation_take_services(shell::App& app);

}  // namespace vimse::actions
