/*
 * Passes a recorder's failure on through a callback that is given up on first use. One handler
 * owns its callback, the other takes it from a slot shared with other code, and
 * send_failure_to_meeting makes a callback that ends in a channel.
 */
#include "4_product/mote/capture/recorder_handlers.hpp"

namespace kvisl::mote {

void ForwardFailure::on_failure(vimse_recorder::RecorderError error) {
  FailureCallback callback = std::move(callback_);
  // A moved-from std::function has no specified content, so it is emptied explicitly before the
  // call.
  callback_ = nullptr;
  if (callback) callback(std::move(error));
}

void ForwardFailureOnce::on_failure(vimse_recorder::RecorderError error) {
  std::optional<FailureCallback> callback;
  {
    // The lock ends with this block, so the callback runs without holding the slot.
    auto slot = slot_->lock();
    callback = std::exchange(*slot, std::nullopt);
  }
  if (callback && *callback) (*callback)(std::move(error));
}

std::unique_ptr<vimse_recorder::FailureHandler> forward_failure(FailureCallback callback) {
  return std::make_unique<ForwardFailure>(std::move(callback));
}

std::unique_ptr<vimse_recorder::FailureHandler> forward_failure_once(std::shared_ptr<FailureCallbackSlot> slot) {
  return std::make_unique<ForwardFailureOnce>(std::move(slot));
}

FailureCallback send_failure_to_meeting(base::Sender<vimse_recorder::RecorderError> meeting) {
  // std::function must be copyable; the sender goes with the first call.
  auto sender = std::make_shared<base::Sender<vimse_recorder::RecorderError>>(std::move(meeting));
  return [sender](vimse_recorder::RecorderError error) {
    (void)sender->send(std::move(error));
    *sender = base::Sender<vimse_recorder::RecorderError>();
  };
}

}  // namespace kvisl::mote
