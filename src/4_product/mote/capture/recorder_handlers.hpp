#pragma once
// What the meeting recording gives its microphone recorder and takes back from it: the failure
// handlers that pass the microphone's first failure on to the meeting code.
#include <functional>
#include <memory>
#include <optional>

#include "capture/engine.hpp"
#include "base/channel.hpp"
#include "base/poison.hpp"
#include "recorder_error.hpp"

namespace kvisl::mote {

// Called at most once, with the failure.
using FailureCallback = std::function<void(vimse_recorder::RecorderError)>;
// Shared with the meeting code; whoever takes the callback out of it first is the one to call it.
using FailureCallbackSlot = base::PoisonMutex<std::optional<FailureCallback>>;

// Calls the callback with the failure, then drops it.
class ForwardFailure final : public vimse_recorder::FailureHandler {
 public:
  explicit ForwardFailure(FailureCallback callback) : callback_(std::move(callback)) {}
  void on_failure(vimse_recorder::RecorderError error) override;

 private:
  FailureCallback callback_;
};

// Takes the callback out of the shared slot and calls it; a slot already empty drops the failure.
class ForwardFailureOnce final : public vimse_recorder::FailureHandler {
 public:
  explicit ForwardFailureOnce(std::shared_ptr<FailureCallbackSlot> slot) : slot_(std::move(slot)) {}
  void on_failure(vimse_recorder::RecorderError error) override;

 private:
  std::shared_ptr<FailureCallbackSlot> slot_;
};

std::unique_ptr<vimse_recorder::FailureHandler> forward_failure(FailureCallback callback);
std::unique_ptr<vimse_recorder::FailureHandler> forward_failure_once(std::shared_ptr<FailureCallbackSlot> slot);

// The callback that sends the failure on the meeting recording's channel; when nobody receives any
// more, the failure is dropped.
FailureCallback send_failure_to_meeting(base::Sender<vimse_recorder::RecorderError> meeting);

}  // namespace kvisl::mote
