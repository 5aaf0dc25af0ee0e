#include "capture/shared.hpp"

namespace vimse_recorder {

std::optional<CaptureAnchor> read_capture_anchor(const CaptureShared& shared) {
  // The writer is the capture callback, which never waits; a read that saw it change tries again.
  for (int tries = 0; tries < 64; ++tries) {
    const std::uint64_t before = shared.anchor_sequence.load(std::memory_order_acquire);
    if (before == 0) return std::nullopt;
    if (before % 2 != 0) continue;
    const std::uint64_t frame = shared.anchor_frame.load(std::memory_order_acquire);
    const std::int64_t ns = shared.anchor_ns.load(std::memory_order_acquire);
    if (shared.anchor_sequence.load(std::memory_order_acquire) == before)
      return CaptureAnchor{frame, base::Instant{base::Nanos{ns}}};
  }
  return std::nullopt;
}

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
