/*
 * Translates a backend failure into a recorder error, keeping the backend's message as detail and
 * attaching the device, if one is given.
 */
#include "backend/errors.hpp"

namespace vimse_recorder {

RecorderError backend_error_to_recorder_error(const CaptureBackendError& error,
                                              const std::optional<InputDeviceInfo>& device) {
  RecorderErrorKind kind = RecorderErrorKind::Backend;
  switch (error.kind) {
    case BackendErrorKind::NoDevice: kind = RecorderErrorKind::DeviceUnavailable; break;
    case BackendErrorKind::DeviceInUse: kind = RecorderErrorKind::DeviceBusy; break;
    case BackendErrorKind::AccessDenied: kind = RecorderErrorKind::PermissionDenied; break;
    default: break;
  }
  RecorderError out = RecorderError::of(kind, error.message);
  out.device = device;
  // Runs last because its result replaces the whole error, so it is handed one that already
  // carries the message and device.
  if (kind == RecorderErrorKind::PermissionDenied) out = describe_access_denied(std::move(out));
  return out;
}

}  // namespace vimse_recorder
