#pragma once
// The coordinator as the application runs it: its effects reach the action map, the recording
// manager, the cancellation and the pages; and the end of a dictation's processing task.
#include <exception>

#include "managers/transcription/transcription_coordinator.hpp"

namespace vimse {

// The end of a dictation, however its processing task ended. Construct it at the top of the task;
// its destructor sees whether the task is unwinding from an exception.
class TranscriptionSessionEnd {
 public:
  explicit TranscriptionSessionEnd(shell::App& app) : app_(app), uncaught_(std::uncaught_exceptions()) {}
  TranscriptionSessionEnd(const TranscriptionSessionEnd&) = delete;
  TranscriptionSessionEnd& operator=(const TranscriptionSessionEnd&) = delete;
  ~TranscriptionSessionEnd();

 private:
  shell::App& app_;
  int uncaught_;
};

// Unloads after use, clears `take_processing`, shows a waiting notice, drops the cancel binding,
// (when `failed`) shows the failure notice and resets the tray, then tells the coordinator that
// the pipeline drained.
void finish_transcription_session(shell::App& app, bool failed = false);

// The coordinator thread's body in the application.
void run_coordinator(shell::App& app, base::Receiver<StampedCommand> queue);

}  // namespace vimse
