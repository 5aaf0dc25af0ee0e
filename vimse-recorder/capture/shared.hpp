#pragma once
// The state one recorder's engine, device thread, delivery thread and capture callback share, and
// the failure latch that keeps the recorder's first failure.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "backend.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/once_cell.hpp"
#include "base/poison.hpp"
#include "recorder_error.hpp"

namespace vimse_recorder {

// Messages to the device thread, which owns the platform stream.
struct DeviceStreamError {
  CaptureBackendError error;
};
struct DeviceWake {};
struct DeviceRelease {};
struct DeviceSetRunning {
  bool running = false;
};
using DeviceCommand = std::variant<DeviceStreamError, DeviceWake, DeviceRelease, DeviceSetRunning>;

// The watchdog's last check, on both clocks: the monotonic instant orders it against the recording
// start, the boot-time instant (which keeps counting through system sleep) measures a suspension.
struct WatchdogCheck {
  base::Instant at;
  base::Instant uptime;
};

// Frames the ring had no room for, and where: lost before ring frame `frame` (the frames written
// until then).
struct RingLoss {
  std::uint64_t frame = 0;
  std::uint64_t frames = 0;
};

struct CaptureShared {
  explicit CaptureShared(base::Sender<DeviceCommand> device_commands, const base::Clock& clock = base::system_clock())
      : device_commands(std::move(device_commands)), clock(clock) {}
  CaptureShared(const CaptureShared&) = delete;
  CaptureShared& operator=(const CaptureShared&) = delete;

  base::Sender<DeviceCommand> device_commands;
  // The recorder's first failure; set once, never cleared.
  base::OnceCell<RecorderError> failure;
  // The opened device, set once when it is known.
  base::OnceCell<InputDeviceInfo> device;
  // When the stream started, set once: the origin of every error's time into the stream.
  base::OnceCell<base::Instant> stream_start;
  // Set by start, cleared by stop.
  base::PoisonMutex<std::optional<base::Instant>> recording_start;
  // Every time the engine and its threads read.
  const base::Clock& clock;
  // Written by the device loop at every check; read by stop's suspension check.
  base::PoisonMutex<std::optional<WatchdogCheck>> watchdog;
  // The delivery thread, once it runs: a call from inside the sink is made on it.
  std::atomic<std::thread::id> delivery_thread{};

  // Written by the capture callback.
  alignas(64) std::atomic<std::uint64_t> dropped_frames{0};
  // Frames written to the ring so far.
  std::atomic<std::uint64_t> ring_frames_written{0};
  // The blocks that said when they were captured: the ring frame each began at and that instant,
  // oldest first, a single-producer, single-consumer queue as the losses' is. The reader places a
  // frame by the last of them at or before it: a later one may lie past audio the platform
  // dropped, and would put the frames before that drop late by all of it. About 20 s of 20 ms
  // blocks, more than the ring holds; while it is full the reader goes by the older ones.
  static constexpr std::size_t kAnchorSlots = 1024;
  struct AnchorSlot {
    std::uint64_t frame = 0;
    std::int64_t captured_ns = 0;
    bool may_be_early = false;
  };
  std::array<AnchorSlot, kAnchorSlots> anchors{};
  std::atomic<std::uint64_t> anchors_written{0};
  alignas(64) std::atomic<std::uint64_t> anchors_read{0};
  // When the frame after the last one in the ring was captured (nanoseconds of the monotonic
  // clock), by the last block that told its instant; kNotHeard before any did. A stop with an end
  // reads on until this passes it.
  static constexpr std::int64_t kNotHeard = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::int64_t> heard_until_ns{kNotHeard};
  std::atomic<std::uint64_t> audio_callbacks{0};
  std::atomic<bool> pause_acknowledged{false};
  // Where the ring lost frames, oldest first: a single-producer, single-consumer queue that the
  // capture callback fills and the delivery thread empties, each slot published by the count.
  static constexpr std::size_t kLossSlots = 64;
  std::array<RingLoss, kLossSlots> losses{};
  std::atomic<std::uint64_t> losses_written{0};
  alignas(64) std::atomic<std::uint64_t> losses_read{0};
  // Written by the delivery thread.
  alignas(64) std::atomic<bool> pause_requested{false};
  std::atomic<std::uint64_t> delivery_progress{0};
  std::atomic<std::uint64_t> ring_reads{0};
  // Overruns the platform reported once audio callbacks had begun.
  alignas(64) std::atomic<std::uint64_t> xrun_count{0};
};

// The ring frame and capture instant of a block that told its instant.
struct CaptureAnchor {
  std::uint64_t frame = 0;
  base::Instant captured;
  // As the block said (CapturedBlock).
  bool may_be_early = false;
};
// The capture callback's side: one more block's anchor, unless the queue is full.
void publish_capture_anchor(CaptureShared& shared, CaptureAnchor anchor);
// The reader's side: the anchor that places ring frame `frame`, the last at or before it (taking
// the ones before it out of the queue into `current`), else the first after it; none before any.
std::optional<CaptureAnchor> capture_anchor_for(CaptureShared& shared, std::optional<CaptureAnchor>& current,
                                                std::uint64_t frame);

// A new error of the kind with the device and the time into the stream, once they are known.
RecorderError make_recorder_error(const CaptureShared& shared, RecorderErrorKind kind);

// Stores the error when it is the recorder's first failure (and wakes the device thread), and
// returns a copy of the first failure, whichever it is.
RecorderError latch_capture_failure(CaptureShared& shared, RecorderError error);

}  // namespace vimse_recorder
