#pragma once
// The recorder: a microphone opened once, then any number of recordings one after the other, each
// delivering fixed-size chunks at the chosen rate to its sink on the recorder's own delivery
// thread. This header gathers the recorder's public types.
#include <memory>
#include <optional>
#include <thread>

#include "backend.hpp"
#include "capture/delivery.hpp"
#include "capture/shared.hpp"
#include "channel.hpp"
#include "config.hpp"
#include "poison.hpp"
#include "recorder_error.hpp"
#include "sink.hpp"
#include "thread.hpp"

namespace vimse_recorder {

// Told of the recorder's first failure, once, on a notification thread of its own.
class FailureHandler {
 public:
  virtual ~FailureHandler() = default;
  virtual void on_failure(RecorderError error) = 0;
};

enum class RecorderState { Idle, Active, Stopping };

// The recorder's two threads, from open until close takes them.
struct RecorderThreads {
  base::Receiver<ExitSignal> device_exit;
  base::Receiver<ExitSignal> delivery_exit;
  base::Sender<DeviceCommand> device_commands;
  base::Thread device_thread;
  base::Thread delivery_thread;
};

// The handle of one opened device.
class Recorder {
 public:
  Recorder(base::Sender<DeliveryCommand> delivery_commands, StreamInfo stream_info, RecorderTimings timings,
           std::shared_ptr<CaptureShared> shared, std::shared_ptr<CaptureBackend> backend,
           std::thread::id delivery_thread_id, RecorderThreads threads, bool pause_when_idle)
      : delivery_commands_(std::move(delivery_commands)),
        stream_info_(std::move(stream_info)),
        timings_(timings),
        shared_(std::move(shared)),
        backend_(std::move(backend)),
        delivery_thread_id_(delivery_thread_id),
        threads_(std::optional<RecorderThreads>(std::move(threads))),
        pause_when_idle_(pause_when_idle) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const StreamInfo& stream_info() const { return stream_info_; }
  const RecorderTimings& timings() const { return timings_; }
  const std::shared_ptr<CaptureShared>& shared() const { return shared_; }

 private:
  base::Sender<DeliveryCommand> delivery_commands_;
  StreamInfo stream_info_;
  RecorderTimings timings_;
  std::shared_ptr<CaptureShared> shared_;
  std::shared_ptr<CaptureBackend> backend_;
  // To recognise a call made from inside the sink.
  std::thread::id delivery_thread_id_;
  base::PoisonMutex<std::optional<RecorderThreads>> threads_;
  bool pause_when_idle_ = false;
  base::PoisonMutex<RecorderState> state_{RecorderState::Idle};
};

}  // namespace vimse_recorder
