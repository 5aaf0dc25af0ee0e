#pragma once
// The engine's shared operations that its threads use once a stream runs: turning a stream's
// error into the recorder's failure, letting go of the stream, and telling the recorder's user of
// its first failure on a thread of its own.
#include <memory>

#include "backend.hpp"
#include "capture/shared.hpp"
#include "base/clock.hpp"
#include "recorder_error.hpp"

namespace vimse_recorder {

inline constexpr const char* device_thread_name = "vimse-recorder-device";
inline constexpr const char* notify_thread_name = "vimse-recorder-notify";

// Told of the recorder's first failure, once, on a notification thread of its own.
class FailureHandler {
 public:
  virtual ~FailureHandler() = default;
  virtual void on_failure(RecorderError error) = 0;
};

// The failure for an error the running stream reported. A device that vanishes from a running
// stream is DeviceLost, not the DeviceUnavailable of a failed open.
RecorderError map_stream_error(CaptureBackend& backend, const CaptureShared& shared, const CaptureBackendError& error);

// Drops the platform stream, which stops it and gives the device back.
void release_stream(std::unique_ptr<CaptureStream> stream, const base::Clock& clock);

// Calls the handler with the error on a `vimse-recorder-notify` thread that nobody joins; the
// handler is used up either way.
void notify_failure(std::unique_ptr<FailureHandler> handler, RecorderError error);

// The notification thread's body: a handler that throws is logged, never spread.
void run_notification_thread(FailureHandler& handler, RecorderError error);

}  // namespace vimse_recorder
