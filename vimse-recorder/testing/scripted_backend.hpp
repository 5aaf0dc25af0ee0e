#pragma once
// A capture backend that tests script: devices of a chosen rate, channel count and sample kind,
// failures of listing, opening and building, and streams whose packets the test pushes itself or
// has pushed at the device's rate on a capture thread, which it can stall and resume. Stream
// errors and pending errors are raised on command, and the stream records its running state.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend.hpp"
#include "base/clock.hpp"
#include "base/thread.hpp"

namespace vimse_recorder::testing {

// The value of a generated signal at a frame and channel.
using Signal = std::function<float(std::uint64_t frame, std::uint16_t channel)>;

// A sine of `hz` at `rate` with the given amplitude, the same on every channel.
Signal sine(double hz, std::uint32_t rate, float amplitude = 0.5f);

// Float samples as a device would deliver them in `kind` (scaled, rounded and clamped; the unsigned
// kinds offset by their mid value).
std::vector<std::byte> encode_samples(SampleKind kind, std::span<const float> samples);

// A door that a backend call waits at until the test opens it: a platform call that takes long or
// never returns.
class Gate {
 public:
  void open();
  // The backend's side.
  void pass();
  // Blocks until `n` calls have reached the gate (whether or not they went through).
  void wait_until_reached(int n = 1);
  int reached() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int reached_ = 0;
};

// The test's side of a stream the backend built.
class ScriptedStream {
 public:
  ScriptedStream(DeviceFormat format, DataCallback data, ErrorCallback errors, const base::Clock& clock);
  ~ScriptedStream();
  ScriptedStream(const ScriptedStream&) = delete;
  ScriptedStream& operator=(const ScriptedStream&) = delete;

  const DeviceFormat& format() const { return format_; }

  // One packet through the data callback, on the calling thread, encoded in the device's kind.
  void push(std::span<const float> interleaved);
  // One packet as it stands.
  void push_raw(SampleKind kind, const void* samples, std::size_t count);
  // `frames` frames of `signal`, continuing at the frame where the previous generated push ended;
  // packets of at most `packet_frames` frames.
  void push_frames(std::size_t frames, const Signal& signal, std::size_t packet_frames = 480);

  // Packets of `packet_frames` frames at the device's rate on a capture thread of the stream's own,
  // timed by the backend's clock. With `lag`, as a sound server: each packet tells when its first
  // frame was captured and comes `lag` after its last one was.
  void start_pacing(std::size_t packet_frames, Signal signal, std::optional<base::Nanos> lag = std::nullopt);
  // The paced thread stops calling back (as a device whose callbacks stop) until resume().
  void stall();
  void resume();
  void stop_pacing();
  // Blocks until the paced thread has delivered at least `packets` packets in all.
  void wait_for_packets(std::uint64_t packets);

  void report_error(CaptureBackendError error);
  void set_pending_error(CaptureBackendError error);
  // The next look for a pending error throws, as a platform layer that faults.
  void throw_on_pending_check(std::string message);

  std::uint64_t packets() const;
  // The last state the recorder asked for (a built stream runs).
  bool running() const;
  bool released() const;

  // The recorder's side.
  base::Result<void, CaptureBackendError> set_running(bool running);
  std::optional<CaptureBackendError> take_pending_error();
  // Stops pacing and drops both callbacks, as the platform does when the stream goes.
  void release();

 private:
  void pace(std::size_t packet_frames, Signal signal, std::optional<base::Nanos> lag);
  void push_locked(std::unique_lock<std::mutex>& lock, const CapturedBlock& block, bool paced);
  void push_generated(std::unique_lock<std::mutex>& lock, std::size_t frames, const Signal& signal, bool paced,
                      std::optional<base::Instant> captured = std::nullopt);

  const DeviceFormat format_;
  const base::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Serialises the callbacks, which the platform never calls concurrently.
  std::mutex callback_mutex_;
  DataCallback data_;
  ErrorCallback errors_;
  std::optional<CaptureBackendError> pending_error_;
  std::optional<std::string> pending_throw_;
  std::uint64_t next_frame_ = 0;
  std::uint64_t packets_ = 0;
  bool running_ = true;
  bool released_ = false;
  bool stalled_ = false;
  bool pacing_ = false;
  base::Thread pacer_;
};

class ScriptedBackend final : public CaptureBackend {
 public:
  explicit ScriptedBackend(const base::Clock& clock = base::system_clock());

  // The first device added is the default unless another says it is.
  void add_device(InputDeviceInfo info, DeviceFormat format);
  void fail_next_listing(CaptureBackendError error);
  void fail_next_open(CaptureBackendError error);
  // The next open_input throws, as a platform layer that faults.
  void throw_on_next_open(std::string message);
  void fail_next_build(CaptureBackendError error);
  void set_permission(MicrophonePermission permission);
  void set_checks_permission_at_start(bool checks);
  // The next open_input waits at the gate before it answers.
  std::shared_ptr<Gate> hold_next_open();
  // Releasing the next stream built waits at the gate (the platform does not give the device back).
  std::shared_ptr<Gate> hold_next_release();

  // The stream built last; waits until one has been built.
  std::shared_ptr<ScriptedStream> wait_for_stream();
  std::shared_ptr<ScriptedStream> last_stream() const;
  int opens() const;
  int builds() const;

  base::Result<std::vector<InputDeviceInfo>, CaptureBackendError> list_input_devices() override;
  base::Result<std::unique_ptr<OpenedInput>, CaptureBackendError> open_input(
      const std::optional<std::string>& device) override;
  MicrophonePermission check_permission() override;
  bool checks_permission_at_start() override;

 private:
  friend class ScriptedInput;
  void stream_built(std::shared_ptr<ScriptedStream> stream);

  struct Device {
    InputDeviceInfo info;
    DeviceFormat format;
  };
  const base::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable built_;
  std::vector<Device> devices_;
  std::optional<CaptureBackendError> listing_error_;
  std::optional<CaptureBackendError> open_error_;
  std::optional<CaptureBackendError> build_error_;
  std::shared_ptr<Gate> open_gate_;
  std::optional<std::string> open_throw_;
  std::shared_ptr<Gate> release_gate_;
  MicrophonePermission permission_ = MicrophonePermission::Granted;
  bool checks_at_start_ = false;
  std::shared_ptr<ScriptedStream> last_stream_;
  int opens_ = 0;
  int builds_ = 0;
};

}  // namespace vimse_recorder::testing
