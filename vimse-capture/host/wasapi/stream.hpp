#pragma once
// A capture stream of the layer: the shared-mode, event-driven audio client prepared for one
// format; the watcher that notices when the default device changes or goes; and the body of the
// stream's own thread, which waits for the packet event, hands every packet to the data callback,
// obeys play, pause and terminate, and reports failures to the error callback.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend.hpp"
#include "base/channel.hpp"
#include "host/host.hpp"
#include "host/wasapi/device.hpp"
#include "host/wasapi/errors.hpp"
#include "base/result.hpp"

namespace vimse_capture {

struct CaptureStreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // None: the audio engine chooses the buffer.
  std::optional<std::uint32_t> fixed_buffer_frames;
};

struct PreparedCapture {
  std::shared_ptr<host::AudioClient> audio_client;
  std::shared_ptr<host::CaptureClient> capture_client;
  std::shared_ptr<host::AudioClock> clock;
  // Auto-reset; the system signals it when a packet is ready.
  std::shared_ptr<host::Event> audio_event;
  std::uint32_t buffer_frames = 0;
  // The default device period in frames, or the buffer frames when the period is unavailable.
  std::uint32_t period_frames = 0;
  std::uint16_t bytes_per_frame = 0;
  SampleFormat sample_format = SampleFormat::F32;
  CaptureStreamConfig config;
  std::chrono::nanoseconds latency{0};
  bool playing = false;
};

// The buffer duration asked of the system, in 100-ns units: 0 for the engine's choice, else the
// fixed frames rounded to nearest.
host::REFERENCE_TIME buffer_duration_of(const CaptureStreamConfig& config);

// The extensible wave format a stream of this sample format asks for; none for I8, U16, U24, U32
// and U64, which have no format.
std::optional<host::WaveFormat> wave_format_of(SampleFormat format, std::uint16_t channels, std::uint32_t rate);

// Takes the device's audio client out of its slot (the next stream activates a new one) and
// prepares it; everything acquired is released again on failure.
base::Result<PreparedCapture, CaptureError> prepare_input_stream(const CaptureDevice& device,
                                                                 const CaptureStreamConfig& config,
                                                                 SampleFormat sample_format);

// Implemented for the system: signals the watcher's event when the default device of the watched
// flow changes (console role) or no default is left; sets the shared flag when signalling fails.
class EndpointNotificationClient final : public host::NotificationClient {
 public:
  EndpointNotificationClient(std::shared_ptr<host::DeviceEnumerator> enumerator, std::shared_ptr<host::Event> event,
                             std::shared_ptr<std::atomic<bool>> lost_signal, host::DataFlow flow)
      : enumerator_(std::move(enumerator)),
        event_(std::move(event)),
        lost_signal_(std::move(lost_signal)),
        flow_(flow) {}

  HRESULT on_device_state_changed(std::u16string_view id, DWORD new_state) override;
  HRESULT on_device_added(std::u16string_view id) override;
  HRESULT on_device_removed(std::u16string_view id) override;
  HRESULT on_default_device_changed(host::DataFlow flow, host::Role role, std::u16string_view id) override;
  HRESULT on_property_value_changed(std::u16string_view id, host::PropertyKey key) override;

 private:
  void signal();
  void signal_when_no_default();

  std::shared_ptr<host::DeviceEnumerator> enumerator_;
  std::shared_ptr<host::Event> event_;
  std::shared_ptr<std::atomic<bool>> lost_signal_;
  host::DataFlow flow_;
};

struct DefaultDeviceWatcher {
  std::shared_ptr<host::DeviceEnumerator> enumerator;
  std::shared_ptr<EndpointNotificationClient> client;
  std::shared_ptr<host::Event> event;
  std::shared_ptr<std::atomic<bool>> lost_signal;
  host::DataFlow flow = host::DataFlow::eCapture;
};

// A watcher for DefaultOutput and DefaultInput handles; none for a fixed endpoint.
base::Result<std::optional<DefaultDeviceWatcher>, CaptureError> register_default_device_watcher(
    const CaptureDevice& device);
// Unregisters the client (after COM on this thread); a failure changes nothing for the caller.
void unregister_default_device_watcher(DefaultDeviceWatcher& watcher);

enum class StreamCommand : std::uint8_t { Play = 0, Pause = 1, Terminate = 2 };

// A packet as the stream thread hands it on: `samples` counts samples, not frames.
struct CaptureData {
  const void* data = nullptr;
  std::size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
};

struct StreamInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const StreamInstant&, const StreamInstant&) = default;
};
// A performance-counter position in 100-ns units as an instant.
StreamInstant instant_from_qpc(std::uint64_t position);

struct CaptureCallbackInfo {
  StreamInstant callback;
  StreamInstant capture;
};

using StreamDataCallback = std::function<void(const CaptureData&, const CaptureCallbackInfo&)>;

// The error callback behind the lock that every report takes (the discontinuity report only tries it).
struct SharedErrorCallback {
  std::mutex mutex;
  std::function<void(CaptureError)> report;
};

// The typed data callback of a stream of `format`: hands each packet to the recorder's callback
// as a block of the recorder's sample kind, dropping the instants.
StreamDataCallback typed_data_callback(SampleFormat format, vimse_recorder::DataCallback callback);
vimse_recorder::SampleKind sample_kind_of(SampleFormat format);
SampleFormat sample_format_of_kind(vimse_recorder::SampleKind kind);

struct StreamRunState {
  PreparedCapture prepared;
  base::Receiver<StreamCommand> commands;
  // The command event, the audio event, and the watcher's event when the stream has a watcher.
  std::vector<std::shared_ptr<host::Event>> wait_handles;
  bool has_watcher = false;
  host::DataFlow watched_flow = host::DataFlow::eCapture;
  std::shared_ptr<std::atomic<bool>> lost_signal;
  StreamDataCallback data;
  std::shared_ptr<SharedErrorCallback> errors;
};

// The stream thread's body; returns when the stream ends (terminate, or a failure it reported).
void run_capture_stream(StreamRunState state);

// The way into a running stream thread: a command is queued first, then the event is set.
struct StreamCommandPort {
  base::Sender<StreamCommand> commands;
  std::shared_ptr<host::Event> command_event;
};

// Fails with "Stream command channel closed" once the thread has ended or the event cannot be set.
base::Result<void, CaptureError> send_stream_command(const StreamCommandPort& port, StreamCommand command);

}  // namespace vimse_capture
