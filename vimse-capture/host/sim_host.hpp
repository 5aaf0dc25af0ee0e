#pragma once
// A simulated audio host. Tests drive it: endpoints appear, vanish, change state or become the
// default (with the notifications the system would send, on a notification thread of the host's
// own); packets arrive in the endpoint's mix format when the test pushes them, or in real time at
// the device period; any named step fails with a chosen code (or throws, to leave a lock
// poisoned); events, waits, threads and the message table behave as the system's do.
//
// Without a test it is the host the application records from on Linux: one default microphone
// that delivers silence in real time (make_default_host).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace vimse_capture::host {

// The value of an endpoint's signal at a frame and channel, in -1..1.
using Signal = std::function<float(std::uint64_t frame, std::uint16_t channel)>;
Signal silence();
// Makes the signal of one client stream (SimHost::set_stream_signal).
using StreamSignal = std::function<Signal()>;

// WAVE_FORMAT_PCM with `bits` per sample.
WaveFormat pcm_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
// WAVE_FORMAT_IEEE_FLOAT.
WaveFormat float_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits = 32);
// WAVE_FORMAT_EXTENSIBLE with a container size, valid bits and sub-format.
WaveFormat extensible_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t container_bits,
                             std::uint16_t valid_bits, const Guid& sub_format);

// `frames` frames of the signal from `first_frame`, as a device of the format delivers them
// (integers scaled and clamped, left-justified in their container; 8-bit unsigned).
std::vector<std::byte> encode_frames(const WaveFormat& format, const Signal& signal, std::uint64_t first_frame,
                                     std::uint32_t frames);

struct EndpointSpec {
  std::u16string id;
  // The two name properties; absent ones are missing from the property store.
  std::optional<std::u16string> friendly_name;
  std::optional<std::u16string> device_desc;
  DataFlow flow = DataFlow::eCapture;
  DWORD state = DEVICE_STATE_ACTIVE;
  WaveFormat mix_format = float_format(48000, 2);
  // Whether the client answers the newer interface with buffer-size limits.
  bool audio_client2 = true;
  DevicePeriod period{100'000, 30'000};
  BufferSizeLimits buffer_limits{30'000, 20'000'000};
  REFERENCE_TIME latency = 0;
  Signal signal = silence();
  // Packets of one device period, paced by the host's audio engine, while a client runs.
  bool real_time = false;
  // Real time only: when the client's buffer is full the engine waits for the client instead of
  // dropping audio, and catches up once it reads (a microphone that a test needs to hear whole on
  // a loaded machine).
  bool never_overruns = false;
};

// The calls a fault can be attached to.
enum class Step : std::uint8_t {
  CoInitialize,
  CreateEnumerator,
  StringFromIID,
  ActivateAsync,
  // The activation code that an asynchronous activation completes with.
  ActivationResult,
  GetDefaultEndpoint,
  EnumEndpoints,
  GetCount,
  Item,
  GetId,
  OpenPropertyStore,
  GetDataFlow,
  Activate,
  GetMixFormat,
  QueryAudioClient2,
  GetBufferSizeLimits,
  GetDevicePeriod,
  Initialize,
  GetBufferSize,
  SetEventHandle,
  GetCaptureClient,
  GetAudioClock,
  GetStreamLatency,
  Start,
  Stop,
  GetNextPacketSize,
  GetBuffer,
  GetPosition,
  ReleaseBuffer,
  RegisterNotification,
  UnregisterNotification,
  // The Win32 steps take a last-error value as their code; CreateThread an errno value.
  CreateEvent,
  SetEvent,
  Wait,
  CreateThread,
  QueryPerformanceFrequency,
};

struct Fault {
  // A failure code fails the call. A success code on a call that creates an object (Activate,
  // ActivationResult, GetCaptureClient, GetAudioClock) makes it succeed without an object.
  HRESULT code = E_FAIL;
  // How many calls fail; -1 for every call from now on.
  int times = 1;
  // Only calls on this endpoint (for the endpoint and client steps).
  std::optional<std::u16string> endpoint;
  // Throws from inside the call instead of returning.
  bool throws = false;
};

struct InitializeCall {
  ShareMode mode = ShareMode::Shared;
  DWORD flags = 0;
  REFERENCE_TIME duration = 0;
  REFERENCE_TIME periodicity = 0;
  WaveFormat format;
};

struct HostStats {
  int co_initialize = 0;
  int co_uninitialize = 0;
  int enumerator_creations = 0;
  int async_activations = 0;
  int notification_clients = 0;
  std::vector<std::pair<HRESULT, std::u16string>> originated_errors;
};

struct EndpointStats {
  int activations = 0;  // IMMDevice activations (the asynchronous ones count in HostStats)
  int clients = 0;      // audio clients made for the endpoint in any way
  int live_clients = 0;
  int starts = 0;
  int stops = 0;
  std::vector<InitializeCall> initialize_calls;
};

class SimHost final : public Host {
 public:
  SimHost();
  ~SimHost() override;
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // An active endpoint becomes the default of its flow (every role) when the flow has none.
  void add_endpoint(EndpointSpec endpoint);
  // Gone from the system: its clients are invalidated, and a default moves to the first active
  // endpoint of the flow (or to none).
  void remove_endpoint(std::u16string_view id);
  // A state other than active invalidates the clients and moves a default away like a removal.
  void set_state(std::u16string_view id, DWORD state);
  // The default of a flow for every role; none leaves the flow without a default.
  void set_default(DataFlow flow, std::optional<std::u16string> id);
  void set_signal(std::u16string_view id, Signal signal);
  // Each client stream of the endpoint takes a signal of its own, made by `make` when the stream is
  // first given frames after this call (a running one at its next packet), so that what one stream
  // hears need not be what another hears. set_signal goes back to one signal for all.
  void set_stream_signal(std::u16string_view id, StreamSignal make);

  void fail(Step step, Fault fault = {});
  void clear_faults();

  // The system's message table (FormatMessageW), and the one of NTDLL.DLL.
  void set_system_text(DWORD code, std::u16string text);
  void set_ntdll_text(DWORD code, std::u16string text);
  void set_ntdll_loaded(bool loaded);

  // Waits until every notification sent so far has been delivered.
  void flush_notifications();

  // One packet of `frames` frames of the endpoint's signal to every running client of the
  // endpoint; returns how many clients took it.
  std::size_t push(std::u16string_view id, std::uint32_t frames, DWORD flags = 0);
  // One packet of the given bytes (whole frames of the client's format).
  std::size_t push_raw(std::u16string_view id, std::span<const std::byte> bytes, DWORD flags = 0);
  // Waits (at most 10 s) until the endpoint's clients were started `starts` times in all.
  bool wait_until_started(std::u16string_view id, int starts = 1);
  // Waits (at most 10 s) until every packet pushed to the endpoint has been released.
  bool wait_until_drained(std::u16string_view id);

  HostStats stats() const;
  EndpointStats endpoint_stats(std::u16string_view id) const;

  // The host.
  HRESULT co_initialize_ex(DWORD coinit) override;
  void co_uninitialize() override;
  base::Result<std::shared_ptr<DeviceEnumerator>, HRESULT> create_device_enumerator() override;
  base::Result<std::u16string, HRESULT> string_from_iid(const Guid& iid) override;
  base::Result<std::shared_ptr<ActivateAudioInterfaceAsyncOperation>, HRESULT> activate_audio_interface_async(
      std::u16string_view device_path, std::shared_ptr<ActivateCompletionHandler> handler) override;
  void ro_originate_error(HRESULT code, std::u16string_view message) override;
  base::Result<std::shared_ptr<Event>, DWORD> create_event(bool manual_reset, bool initially_set) override;
  DWORD wait_for_multiple_objects(std::span<const std::shared_ptr<Event>> events, bool wait_all, DWORD milliseconds,
                                  bool alertable) override;
  base::Result<std::u16string, DWORD> format_message(DWORD flags, MessageModule module, DWORD message_id,
                                                     DWORD language, std::size_t buffer_units) override;
  bool module_loaded(std::string_view name) override;
  base::Result<std::int64_t, DWORD> query_performance_frequency() override;
  base::Result<base::Thread, std::error_code> create_thread(std::string name, base::ThreadBody body) override;

  struct Core;

 private:
  void run_engine();

  std::shared_ptr<Core> core_;
  base::Thread notifier_;
  base::Thread activator_;
  base::Thread engine_;
};

// The host of the application on Linux: one default capture endpoint, "Microphone (simulated)",
// 48 kHz stereo float, delivering silence in real time.
std::shared_ptr<SimHost> make_default_host();
// That endpoint's description.
EndpointSpec default_microphone_spec();
// That endpoint's id.
inline constexpr std::u16string_view kDefaultMicrophoneId = u"{0.0.1.00000000}.{8d2f6a52-1c3b-4e6f-9a0d-5b7c2e4f1a36}";

}  // namespace vimse_capture::host
