#pragma once
// The dictation stop over the services it uses: the managers of the take, the tray and the pill,
// the stop sound and the start of the processing task. The application's own services are
// app_dictation_stop_services; tests hand in their own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "6_dictation/actions/processing_task.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse::actions {

class DictationStopServices {
 public:
  virtual ~DictationStopServices() = default;
  virtual AppSettings settings() = 0;
  // The take's managers; null when the application has none.
  virtual std::shared_ptr<audio::AudioRecordingManager> recording() = 0;
  virtual std::shared_ptr<TranscriptionManager> transcription() = 0;
  virtual std::shared_ptr<history::HistoryManager> history() = 0;
  // The coordinator's mark of the dictation the cancel key ended; null without a coordinator.
  virtual std::shared_ptr<const std::atomic<std::uint64_t>> cancel_mark() = 0;
  // The newest dictation's id: the one this stop ends.
  virtual std::uint64_t newest_dictation_id() = 0;
  // What the start noted of the newest dictations, which the stop adds to; null without a
  // coordinator.
  virtual std::shared_ptr<DictationRecord> dictation_record() = 0;
  // Whether the pill shows the take's live text now.
  virtual bool pill_shows_live_text() = 0;
  // The tray and the pill show that the take is being transcribed: the live pill turns to its
  // working spinner, another pill to "transcribing".
  virtual void show_transcribing(bool live_pill) = 0;
  virtual void play_stop_sound() = 0;
  // Starts the processing task with the stop's input and the application's dictation services.
  virtual void start_processing(DictationTaskInput input) = 0;
};

std::shared_ptr<DictationStopServices> app_dictation_stop_services(shell::App& app);

// The stop of the current take (see dictation_stop.cpp).
void stop_dictation(DictationStopServices& services, const std::string& binding_id, bool post_process);

}  // namespace vimse::actions
