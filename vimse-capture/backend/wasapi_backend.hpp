#pragma once
// The recorder's capture backend over the capture layer: the input listing, the opening of the
// chosen input (the device with a given id, or the system's default capture endpoint) with the
// format it prefers, the capture stream on its own thread `capture_wasapi_in`, and the microphone
// permission from the consent store. One stateless instance serves every recorder.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "host/wasapi/device.hpp"

namespace vimse_capture {

class WasapiBackend final : public vimse_recorder::CaptureBackend {
 public:
  base::Result<std::vector<vimse_recorder::InputDeviceInfo>, vimse_recorder::CaptureBackendError> list_input_devices()
      override;
  base::Result<std::unique_ptr<vimse_recorder::OpenedInput>, vimse_recorder::CaptureBackendError> open_input(
      const std::optional<std::string>& device) override;
  vimse_recorder::MicrophonePermission check_permission() override;
  // The consent store is read when the recorder asks, never again at every start.
  bool checks_permission_at_start() override { return false; }
};

// The process-wide backend: the one installed at start, else the backend over the capture host,
// created on first use.
std::shared_ptr<vimse_recorder::CaptureBackend> default_capture_backend();
// Replaces the process-wide backend (null puts the one over the capture host back).
void install_default_capture_backend(std::shared_ptr<vimse_recorder::CaptureBackend> backend);

}  // namespace vimse_capture
