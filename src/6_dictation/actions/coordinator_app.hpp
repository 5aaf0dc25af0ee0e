#pragma once
// The coordinator as the application runs it: its effects reach the action map, the recording
// manager, the cancellation and the pages; and the end of a dictation's processing task.
#include <memory>

#include "3_managers/transcription/transcription_coordinator.hpp"

namespace vimse {

// What the end of a dictation does beyond the process's dictation flags: the engine's unload after
// use, the pill's notices, the cancel binding's registration and the coordinator. The
// application's own is app_session_end_services; tests hand in their own.
class SessionEndServices {
 public:
  virtual ~SessionEndServices() = default;
  virtual void unload_model_after_use() = 0;
  // The notice that waited for the dictation's end, if one did.
  virtual void show_pending_notice() = 0;
  // Registers or drops the cancel binding to match `cancel_shortcut_wanted`.
  virtual void sync_cancel_shortcut() = 0;
  // The failure notice, and the pill and the tray no longer recording.
  virtual void show_failure() = 0;
  virtual void tell_coordinator_drained() = 0;
};

std::shared_ptr<SessionEndServices> app_session_end_services(shell::App& app);

// Unloads after use, clears `take_processing`, shows a waiting notice, drops the cancel binding,
// (when `failed`) shows the failure notice and resets the tray, then tells the coordinator that
// the pipeline drained.
void finish_transcription_session(SessionEndServices& services, bool failed = false);

// The coordinator thread's body in the application.
void run_coordinator(shell::App& app, base::Receiver<StampedCommand> queue);

}  // namespace vimse
