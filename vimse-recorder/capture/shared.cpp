#include "capture/shared.hpp"

namespace vimse_recorder {

void publish_capture_anchor(CaptureShared& shared, CaptureAnchor anchor) {
  const std::uint64_t written = shared.anchors_written.load(std::memory_order_relaxed);
  if (written - shared.anchors_read.load(std::memory_order_acquire) >= CaptureShared::kAnchorSlots) return;
  shared.anchors[written % CaptureShared::kAnchorSlots] = {anchor.frame, anchor.captured.since_origin.count(),
                                                           anchor.may_be_early};
  shared.anchors_written.store(written + 1, std::memory_order_release);
}

std::optional<CaptureAnchor> capture_anchor_for(CaptureShared& shared, std::optional<CaptureAnchor>& current,
                                                std::uint64_t frame) {
  for (;;) {
    const std::uint64_t read = shared.anchors_read.load(std::memory_order_relaxed);
    if (shared.anchors_written.load(std::memory_order_acquire) == read) break;
    const auto [at, ns, may_be_early] = shared.anchors[read % CaptureShared::kAnchorSlots];
    const CaptureAnchor next{at, base::Instant{base::Nanos{ns}}, may_be_early};
    // The first anchor places the frames before it too, until one at or before them comes.
    if (at > frame) return current ? current : std::optional<CaptureAnchor>(next);
    current = next;
    shared.anchors_read.store(read + 1, std::memory_order_release);
  }
  return current;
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
