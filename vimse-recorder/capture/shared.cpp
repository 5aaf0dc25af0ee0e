#include "capture/shared.hpp"

namespace vimse_recorder {

RecorderError make_recorder_error(const CaptureShared& shared, RecorderErrorKind kind) {
  RecorderError error;
  error.kind = kind;
  if (const auto* device = shared.device.get()) error.device = *device;
  if (const auto* start = shared.stream_start.get()) {
    auto into = shared.clock.monotonic() - *start;
    error.into_stream = into < base::Nanos::zero() ? base::Nanos::zero() : into;
  }
  return error;
}

RecorderError latch_capture_failure(CaptureShared& shared, RecorderError error) {
  if (shared.failure.set(std::move(error))) {
    // A device thread that has already ended needs no wake-up.
    (void)shared.device_commands.send(DeviceWake{});
  }
  return *shared.failure.get();
}

}  // namespace vimse_recorder
