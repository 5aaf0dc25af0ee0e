#pragma once
// Filling a device's audio-client slot: a fixed endpoint is activated directly; the two default
// devices through the system's asynchronous default-device activation, whose completion arrives
// on the host's thread and is handed back through a channel while the caller waits.
#include <memory>
#include <string_view>

#include "base/channel.hpp"
#include "host/host.hpp"
#include "host/wasapi/device.hpp"
#include "host/wasapi/errors.hpp"
#include "base/result.hpp"

namespace vimse_capture {

// The locked slot, holding a client; a poisoned slot fails with "Stream lock poisoned".
base::Result<AudioClientSlot::Guard, CaptureError> audio_client_for(const CaptureDevice& device);

// Waits, without a limit, until the system has activated an audio client for the default device
// of the class named by `path`.
base::Result<std::shared_ptr<host::AudioClient>, CaptureError> activate_default_audio_client(std::u16string_view path);

// The one result of an activation: the interface (or none) and the code (0 for success).
struct ActivationOutcome {
  std::shared_ptr<host::Unknown> interface;
  HRESULT code = host::S_OK;
};

class ActivationHandler final : public host::ActivateCompletionHandler {
 public:
  explicit ActivationHandler(base::Sender<ActivationOutcome> result) : result_(std::move(result)) {}
  HRESULT activate_completed(std::shared_ptr<host::ActivateAudioInterfaceAsyncOperation> operation) override;

 private:
  base::Sender<ActivationOutcome> result_;
};

}  // namespace vimse_capture
