#pragma once
// The recorder: a microphone opened once, then any number of recordings one after the other, each
// delivering fixed-size chunks at the chosen rate to its sink on the recorder's own delivery
// thread. The device thread owns the platform stream and watches it; the calling thread only
// sends commands and waits, every time with a deadline. A thread that misses its deadline is left
// behind (detached), never waited for without bound.
#include <memory>
#include <optional>

#include "backend.hpp"
#include "capture/delivery.hpp"
#include "capture/engine.hpp"
#include "capture/shared.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "config.hpp"
#include "base/poison.hpp"
#include "recorder_error.hpp"
#include "base/result.hpp"
#include "sink.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {

enum class RecorderState { Idle, Active, Stopping };

// The recorder's two threads, from open until close takes them. An exit signal closes when its
// thread has ended.
struct RecorderThreads {
  base::Receiver<ExitSignal> device_exit;
  base::Receiver<ExitSignal> delivery_exit;
  base::Sender<DeviceCommand> device_commands;
  base::Thread device_thread;
  base::Thread delivery_thread;
};

// A failed start gives the sink back unchanged.
struct StartError {
  RecorderError error;
  std::unique_ptr<Sink> sink;
};

// The handle of one opened device. Every operation may be called from any thread.
class Recorder {
 public:
  // Opens the device on the device thread, waiting at most `open_deadline` for it, then starts
  // the delivery thread. Stop's deadline not exceeding the pause-acknowledgement bound is a
  // programming fault of the caller (a panic). No failure of open reaches the handler.
  static base::Result<std::unique_ptr<Recorder>, RecorderError> open(std::shared_ptr<CaptureBackend> backend,
                                                                     const RecorderConfig& config,
                                                                     std::unique_ptr<FailureHandler> handler,
                                                                     const RecorderTimings& timings,
                                                                     const base::Clock& clock = base::system_clock());

  Recorder(base::Sender<DeliveryCommand> delivery_commands, StreamInfo stream_info, RecorderTimings timings,
           std::shared_ptr<CaptureShared> shared, std::shared_ptr<CaptureBackend> backend, RecorderThreads threads,
           bool pause_when_idle);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Closes; a failed close is logged.
  ~Recorder();

  // Begins a recording whose audio goes to `sink`.
  base::Result<void, StartError> start(std::unique_ptr<Sink> sink);
  // Ends the recording with an exact end and returns the sink with what it gathered. Refused from
  // inside the sink (the recording goes on). With `heard_until`, the recording first reads on
  // (for at most kReadOnBound) until the stream has given all it captured before that instant.
  base::Result<StopReport, RecorderError> stop(std::optional<base::Instant> heard_until = std::nullopt);
  // Ends both threads and gives the device back; a second close does nothing. Allowed from inside
  // the sink.
  base::Result<void, RecorderError> close();

  const StreamInfo& stream_info() const { return stream_info_; }
  const RecorderTimings& timings() const { return timings_; }
  const std::shared_ptr<CaptureShared>& shared() const { return shared_; }

 private:
  bool on_delivery_thread() const;
  // Latches the error and returns the recorder's first failure.
  RecorderError fail(RecorderErrorKind kind, std::string detail);
  void set_running(bool running);

  base::Sender<DeliveryCommand> delivery_commands_;
  StreamInfo stream_info_;
  RecorderTimings timings_;
  std::shared_ptr<CaptureShared> shared_;
  std::shared_ptr<CaptureBackend> backend_;
  base::PoisonMutex<std::optional<RecorderThreads>> threads_;
  bool pause_when_idle_ = false;
  base::PoisonMutex<RecorderState> state_{RecorderState::Idle};
};

}  // namespace vimse_recorder
