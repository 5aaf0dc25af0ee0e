#pragma once
// The recorder reaches the platform only through CaptureBackend. A backend holds no state of its
// own that a recorder depends on; one shared instance serves every recorder, from any thread.
//
// Opening takes two steps so that the recorder can size its ring and resampler from the device's
// own format before the stream runs: open_input chooses the device and reads its format, and the
// opened input then builds the running stream with the recorder's two callbacks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace vimse_recorder {

// The longest time the reading process may not run (stopped, starved) and still find all that was
// captured meanwhile: a stream asks its sound server to keep this much for it, and the recorder's
// ring holds this much device audio and a margin more (stream_start.cpp says why).
inline constexpr std::chrono::seconds kHeldBacklog{12};

// One entry of the input device list, and the device part of a recorder error.
struct InputDeviceInfo {
  std::string id;
  std::string name;
  std::string host;
  // The channel count of the default input configuration, when it was asked for and obtained.
  std::optional<std::uint16_t> default_channels;
  // How many earlier entries of the same listing carry exactly the same name.
  std::uint32_t name_index = 0;
  bool is_default = false;
  // `id` is built from the platform's endpoint id (false for a name-based fallback).
  bool stable_id = false;
  // Left out of the recording manager's microphone list.
  bool hidden = false;

  friend bool operator==(const InputDeviceInfo&, const InputDeviceInfo&) = default;
};

enum class MicrophonePermission : std::uint8_t { Granted = 0, Denied = 1, NotDetermined = 2, Unknown = 3 };
std::string_view permission_name(MicrophonePermission permission);

enum class BackendErrorKind : std::uint8_t {
  NoDevice = 0,
  DeviceInUse = 1,
  AccessDenied = 2,
  ConfigNotSupported = 3,
  StreamInvalid = 4,
  DeviceRerouted = 5,
  BufferXrun = 6,
  RealtimeRefused = 7,
  PlatformError = 8,
};
std::string_view backend_error_kind_name(BackendErrorKind kind);

struct CaptureBackendError {
  std::string message;
  BackendErrorKind kind = BackendErrorKind::PlatformError;

  friend bool operator==(const CaptureBackendError&, const CaptureBackendError&) = default;
};

// Device sample kinds, in the order of their numeric codes. U24 and I24 arrive in 32-bit containers.
enum class SampleKind : std::uint8_t { U8, I8, U16, I16, U24, I24, U32, I32, U64, I64, F32, F64 };
std::string_view sample_kind_name(SampleKind kind);
// Bytes per sample in the buffers a stream delivers.
std::size_t sample_bytes(SampleKind kind);

// One packet from the platform: interleaved samples of the device's own kind. `count` counts
// samples, not frames.
struct CapturedBlock {
  SampleKind kind = SampleKind::F32;
  const void* samples = nullptr;
  std::size_t count = 0;
  // When its first frame was captured, on the system's monotonic clock, where the platform says.
  std::optional<base::Instant> captured;
  // The platform's word on it came while its queue was full and dropping: the frames may have
  // been captured later than said.
  bool may_be_early = false;
};

// The recorder's data callback, owned by the stream. It is called on the stream's capture thread,
// never concurrently with itself, and must not keep the pointer past the call. Calling it never
// allocates, locks or blocks.
class DataCallback {
 public:
  DataCallback() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, DataCallback> &&
           std::is_invocable_v<F&, const CapturedBlock&>) explicit DataCallback(F f)
      : impl_(std::make_unique<Model<F>>(std::move(f))) {}
  DataCallback(DataCallback&&) noexcept = default;
  DataCallback& operator=(DataCallback&&) noexcept = default;

  void operator()(const CapturedBlock& block) { impl_->call(block); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void call(const CapturedBlock& block) = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F f) : fn(std::move(f)) {}
    void call(const CapturedBlock& block) override { fn(block); }
    F fn;
  };
  std::unique_ptr<Concept> impl_;
};

// The recorder's stream-error callback; called on the capture thread, never concurrently.
using ErrorCallback = std::function<void(CaptureBackendError)>;

// The format a device captures in.
struct DeviceFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleKind kind = SampleKind::F32;

  friend bool operator==(const DeviceFormat&, const DeviceFormat&) = default;
};

// A running platform stream, exclusively owned by the recorder's device thread. Destroying it
// stops the capture and gives the device back.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual base::Result<void, CaptureBackendError> set_running(bool running) = 0;
  // A stream error the platform holds for the recorder to collect, if any.
  virtual std::optional<CaptureBackendError> take_pending_error() = 0;
  // True when the stream has not failed and the sound server it comes from does not answer: the
  // server stands still (stopped, starved) and holds the stream, and hands on what it kept once it
  // runs again, which a new stream would lose. May wait a moment for the server's answer.
  virtual bool held_by_server() { return false; }
};

// A chosen device with its format, not yet streaming.
class OpenedInput {
 public:
  virtual ~OpenedInput() = default;
  virtual const InputDeviceInfo& description() const = 0;
  virtual DeviceFormat format() const = 0;
  // Builds and starts the stream in the device's own format. Uses the opened input up, whether it
  // succeeds or fails.
  virtual base::Result<std::unique_ptr<CaptureStream>, CaptureBackendError> build_capture_stream(
      DataCallback data_callback, ErrorCallback error_callback) && = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual base::Result<std::vector<InputDeviceInfo>, CaptureBackendError> list_input_devices() = 0;
  // `device` is an InputDeviceInfo id; none means the system's default input device.
  virtual base::Result<std::unique_ptr<OpenedInput>, CaptureBackendError> open_input(
      const std::optional<std::string>& device) = 0;
  virtual MicrophonePermission check_permission() = 0;
  // True when the engine must ask check_permission at every start.
  virtual bool checks_permission_at_start() = 0;
};

}  // namespace vimse_recorder
