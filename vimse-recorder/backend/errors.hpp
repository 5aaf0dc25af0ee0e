#pragma once
// Errors the backend returns while a recorder opens its stream, as recorder errors.
#include <optional>

#include "backend.hpp"
#include "recorder_error.hpp"

namespace vimse_recorder {

// NoDevice, DeviceInUse and AccessDenied keep their meaning (a refusal gets the access-denied
// explanation); every other kind is a Backend error. The detail is the backend's message.
RecorderError backend_error_to_recorder_error(const CaptureBackendError& error,
                                              const std::optional<InputDeviceInfo>& device);

}  // namespace vimse_recorder
