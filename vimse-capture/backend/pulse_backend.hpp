#pragma once
// The recorder's capture backend over a PulseAudio server, for real use on Linux: the sources
// (monitors of sinks listed but hidden), the server's default source, and a capture stream in
// 32-bit float at the source's own rate and channels on a main loop named `capture_pulse_in`.
// Linux keeps no microphone consent store, so the permission is always Granted.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.hpp"

namespace vimse_capture {

// Device ids are this prefix and the source's name.
inline constexpr std::string_view pulse_id_prefix = "pulse:";
inline constexpr std::string_view pulse_host_name = "PulseAudio";

class PulseBackend final : public vimse_recorder::CaptureBackend {
 public:
  base::Result<std::vector<vimse_recorder::InputDeviceInfo>, vimse_recorder::CaptureBackendError> list_input_devices()
      override;
  base::Result<std::unique_ptr<vimse_recorder::OpenedInput>, vimse_recorder::CaptureBackendError> open_input(
      const std::optional<std::string>& device) override;
  vimse_recorder::MicrophonePermission check_permission() override {
    return vimse_recorder::MicrophonePermission::Granted;
  }
  bool checks_permission_at_start() override { return false; }
};

}  // namespace vimse_capture
