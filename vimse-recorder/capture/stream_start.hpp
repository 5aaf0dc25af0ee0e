#pragma once
// Starting the capture stream on the device thread: open the device through the backend, decide
// the delivered format, build the ring, the resampler and the chunk buffers, and build and start
// the platform stream in the device's own format. Every conversion happens after the ring.
#include <cstdint>
#include <memory>

#include "backend.hpp"
#include "capture/delivery.hpp"
#include "capture/shared.hpp"
#include "capture/transport.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "config.hpp"
#include "recorder_error.hpp"
#include "base/result.hpp"

namespace vimse_recorder {

struct StartedCapture {
  // Destroying it stops the capture and gives the device back.
  std::unique_ptr<CaptureStream> stream;
  StreamInfo info;
  DeliveryState delivery;
};

// The ring's layout for a configuration's channel selection.
ChannelMode channel_mode_for(const ChannelSelection& selection);

// The stream's error callback: overruns once audio has begun only count in `xrun_count`, a refused
// real-time priority is dropped, and every other error goes to the device thread.
ErrorCallback make_stream_error_callback(base::Sender<DeviceCommand> device_commands,
                                         std::shared_ptr<CaptureShared> shared);

// Records the device and the stream start in `shared` the first time only.
base::Result<StartedCapture, RecorderError> start_capture_stream(CaptureBackend& backend, const RecorderConfig& config,
                                                                 const std::shared_ptr<CaptureShared>& shared,
                                                                 base::Sender<DeviceCommand> stream_errors,
                                                                 base::Nanos pause_ack_bound);

}  // namespace vimse_recorder
