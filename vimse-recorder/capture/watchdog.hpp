#pragma once
// The device thread's loop and the capture watchdog. The loop owns the running stream: it passes
// the engine's requests to it, turns the stream's errors into the recorder's failure, and on the
// first failure releases the stream and notifies the failure handler. Between commands, every
// poll interval, the watchdog looks for what the platform does not report: audio that never
// starts, callbacks that stop during a recording, a delivery thread that makes no progress (a sink
// that does not return) and a suspension of the whole process (system sleep).
#include <cstdint>
#include <memory>
#include <optional>

#include "backend.hpp"
#include "capture/engine.hpp"
#include "capture/shared.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "config.hpp"

namespace vimse_recorder {

// One recorder's watchdog state, owned by the device loop. Creating it records the first check.
class CaptureWatchdog {
 public:
  CaptureWatchdog(CaptureShared& shared, const RecorderTimings& timings);

  // One check with the time read once; a finding is latched as the recorder's failure. A stream
  // whose callbacks stopped while its server holds it (`stream`, when given) is waited for.
  void check(CaptureStream* stream = nullptr);

 private:
  void latch(RecorderErrorKind kind, std::string detail);

  CaptureShared& shared_;
  const RecorderTimings timings_;
  // What "no audio yet" is measured from: the loop's start, moved on by an idle suspension.
  base::Instant no_audio_since_;
  std::uint64_t seen_callbacks_ = 0;
  base::Instant callbacks_changed_at_;
  std::uint64_t seen_progress_ = 0;
  base::Instant progress_changed_at_;
  // Set once an idle pause of the callbacks has been logged, until they resume.
  bool idle_gap_ = false;
  // While the callbacks have stopped: when the stream's server was last asked whether it holds
  // the stream, and whether it did.
  std::optional<base::Instant> held_asked_at_;
  bool held_ = false;
};

// The device thread's loop after a successful open; returns on Release or once every sender of the
// command channel is gone. A throw inside the loop fails the recorder as a Processing fault.
void capture_watchdog(std::unique_ptr<CaptureStream> stream, CaptureBackend& backend,
                      const base::Receiver<DeviceCommand>& commands, const RecorderTimings& timings,
                      const std::shared_ptr<CaptureShared>& shared, std::unique_ptr<FailureHandler> handler);

// Stop's own suspension check, for a suspension that ended after the last watchdog check: latches
// a Stalled failure when a recording that began by that check has been suspended for `bound`.
void check_capture_watchdog(CaptureShared& shared, base::Nanos bound);

}  // namespace vimse_recorder
