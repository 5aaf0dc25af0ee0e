#pragma once
// The recording manager's failure handler. When the microphone fails in the middle of a
// dictation, the take ends there: the coordinator gets the same stop as from the pill's stop
// button, so what was recorded so far is still transcribed and pasted. A failure of a recorder that
// is no longer the manager's current one, or one that fails between dictations, only marks that
// recorder failed.
#include <atomic>
#include <memory>

#include "capture/engine.hpp"
#include "recorder_error.hpp"

namespace vimse::audio {

// What a recorder failure reads of the recording manager; the manager implements it.
class RecordingManagerView {
 public:
  virtual ~RecordingManagerView() = default;
  // The recording flag: a take is being recorded.
  virtual bool is_recording() const = 0;
  // Under the lock of the open-recorder slot: a recorder is open and `failed` is the very flag
  // kept beside it.
  virtual bool is_current_recorder(const std::shared_ptr<std::atomic<bool>>& failed) = 0;
};

// What the handler reaches through the application handle.
class RecorderFailureServices {
 public:
  virtual ~RecorderFailureServices() = default;
  // The recording manager in the managed state, if there is one.
  virtual std::shared_ptr<RecordingManagerView> recording_manager() = 0;
  // Marks the current take's dictation as the one whose microphone failed; its processing and its
  // paste show the microphone failure.
  virtual void mark_microphone_failure() = 0;
  // Sends the coordinator the pill's stop event; false when no coordinator is registered.
  virtual bool send_stop_to_coordinator() = 0;
};

// The handler given to the manager's recorder at open. `failed` is false at open; the manager keeps
// the same flag beside the recorder.
class ManagerFailureHandler final : public vimse_recorder::FailureHandler {
 public:
  ManagerFailureHandler(std::shared_ptr<RecorderFailureServices> app, std::shared_ptr<std::atomic<bool>> failed);

  // Marks the recorder failed and leaves the rest to a thread of its own, so the notification
  // thread returns at once. The error itself is not needed further.
  void on_failure(vimse_recorder::RecorderError error) override;

 private:
  std::shared_ptr<RecorderFailureServices> app_;
  std::shared_ptr<std::atomic<bool>> failed_;
};

// Ends the current take when the failure belongs to it.
void end_take_on_failure(RecorderFailureServices& app, const std::shared_ptr<std::atomic<bool>>& failed);

}  // namespace vimse::audio
