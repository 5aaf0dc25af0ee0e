/*
 * Plays a capture device under a test's control, with audio, errors, refusals and delays on
 * demand. open_input gives a ScriptedInput, and building on it gives the recorder a capture stream
 * whose ScriptedStream the test drives through the backend. Packets come from the test's push
 * calls or from a pacing thread that follows the clock, and both kinds pass through push_locked.
 * In a stream, callback_mutex_ keeps callbacks from overlapping and mutex_ guards the flags; where
 * both are held, callback_mutex_ is taken first.
 */
#include "testing/scripted_backend.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "base/result.hpp"

namespace vimse_recorder::testing {
namespace {

// The index counts elements, not bytes, so the buffer must already hold (i + 1) * sizeof(T) bytes.
template <class T>
void put(std::vector<std::byte>& out, std::size_t i, T value) {
  std::memcpy(out.data() + i * sizeof(T), &value, sizeof(T));
}

// x scaled by 2^bits, rounded and clamped to the signed range of that many bits plus one.
std::int64_t scaled(float x, int bits) {
  // With 7 bits, 0.5 becomes 64 and -1.0 becomes -128, while 1.0 would be 128 and is clamped to
  // 127.
  const long double full = std::ldexp(static_cast<long double>(1), bits);
  long double v = std::nearbyint(static_cast<long double>(x) * full);
  if (!(v == v)) v = 0;  // NaN
  v = std::clamp(v, -full, full - 1);
  // Where long double is no wider than double, full - 1 is 2^63 again, which int64_t cannot hold.
  // Returning the limits directly avoids that conversion.
  if (bits == 63) {
    // The largest representable long double below 2^63 may still round up on conversion.
    if (v >= full - 1) return std::numeric_limits<std::int64_t>::max();
    if (v <= -full) return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(v);
}

// The owning handle given to the recorder: destroying it plays the closing of the device. The
// ScriptedStream is shared, so a test can still query it afterwards.
class ScriptedCaptureStream final : public CaptureStream {
 public:
  ScriptedCaptureStream(std::shared_ptr<ScriptedStream> stream, std::shared_ptr<Gate> release_gate)
      : stream_(std::move(stream)), release_gate_(std::move(release_gate)) {}
  ~ScriptedCaptureStream() override {
    // A held gate blocks the destructor before the callbacks are dropped, which plays a device
    // that is slow to close. Packets can still be delivered during that time.
    if (release_gate_) release_gate_->pass();
    stream_->release();
  }
  base::Result<void, CaptureBackendError> set_running(bool running) override { return stream_->set_running(running); }
  std::optional<CaptureBackendError> take_pending_error() override { return stream_->take_pending_error(); }

 private:
  std::shared_ptr<ScriptedStream> stream_;
  std::shared_ptr<Gate> release_gate_;
};

}  // namespace

// Keeps a plain pointer to the backend and a reference to its clock, so both must outlive it.
// Building takes the scripted build error and the release gate from the backend under the
// backend's mutex.
class ScriptedInput final : public OpenedInput {
 public:
  ScriptedInput(ScriptedBackend* backend, InputDeviceInfo info, DeviceFormat format, const base::Clock& clock)
      : backend_(backend), info_(std::move(info)), format_(format), clock_(clock) {}
  const InputDeviceInfo& description() const override { return info_; }
  DeviceFormat format() const override { return format_; }
  base::Result<std::unique_ptr<CaptureStream>, CaptureBackendError>
      build_capture_stream(DataCallback data_callback, ErrorCallback error_callback) && override {
    std::shared_ptr<Gate> release_gate;
    {
      std::lock_guard lock(backend_->mutex_);
      ++backend_->builds_;
      // A scripted error is used up by this build and returns before the release gate is taken, so
      // the gate stays ready for the next build that succeeds. The failed build has already been
      // counted.
      if (auto error = std::exchange(backend_->build_error_, std::nullopt)) return base::err(std::move(*error));
      release_gate = std::exchange(backend_->release_gate_, nullptr);
    }
    auto stream =
        std::make_shared<ScriptedStream>(format_, std::move(data_callback), std::move(error_callback), clock_);
    // Called after the block above has let go of the backend's mutex, because stream_built locks
    // it again.
    backend_->stream_built(stream);
    return std::unique_ptr<CaptureStream>(
        std::make_unique<ScriptedCaptureStream>(std::move(stream), std::move(release_gate)));
  }

 private:
  ScriptedBackend* backend_;
  InputDeviceInfo info_;
  DeviceFormat format_;
  const base::Clock& clock_;
};

// A gate stays open once opened, so every later pass() goes straight through.
void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

// The arrival is counted and announced before the wait, so wait_until_reached returns while the
// arriving thread is still held.
void Gate::pass() {
  std::unique_lock lock(mutex_);
  ++reached_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

void Gate::wait_until_reached(int n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return reached_ >= n; });
}

int Gate::reached() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

// The phase comes from the frame number alone, so consecutive packets join without a jump, and all
// channels get the same value. At 1000 Hz and a rate of 48000, frame 12 is a quarter period in and
// gives the full amplitude.
Signal sine(double hz, std::uint32_t rate, float amplitude) {
  return [hz, rate, amplitude](std::uint64_t frame, std::uint16_t) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
  };
}

std::vector<std::byte> encode_samples(SampleKind kind, std::span<const float> samples) {
  std::vector<std::byte> out(samples.size() * sample_bytes(kind));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float x = samples[i];
    switch (kind) {
      // Unsigned kinds are shifted up by half their range: for U8, silence is 128, -1.0 is 0 and
      // 1.0 is 255.
      case SampleKind::U8: put(out, i, static_cast<std::uint8_t>(scaled(x, 7) + 128)); break;
      case SampleKind::I8: put(out, i, static_cast<std::int8_t>(scaled(x, 7))); break;
      case SampleKind::U16: put(out, i, static_cast<std::uint16_t>(scaled(x, 15) + 32768)); break;
      case SampleKind::I16: put(out, i, static_cast<std::int16_t>(scaled(x, 15))); break;
      // Both 24-bit kinds are written as 32-bit integers with the value in the low bits; I24 is
      // sign-extended.
      case SampleKind::U24: put(out, i, static_cast<std::uint32_t>(scaled(x, 23) + 8388608)); break;
      case SampleKind::I24: put(out, i, static_cast<std::int32_t>(scaled(x, 23))); break;
      case SampleKind::U32: put(out, i, static_cast<std::uint32_t>(scaled(x, 31) + 2147483648LL)); break;
      case SampleKind::I32: put(out, i, static_cast<std::int32_t>(scaled(x, 31))); break;
      // Flipping the top bit equals adding 2^63, which would overflow as a signed addition.
      case SampleKind::U64: put(out, i, static_cast<std::uint64_t>(scaled(x, 63)) ^ 0x8000000000000000ull); break;
      case SampleKind::I64: put(out, i, scaled(x, 63)); break;
      case SampleKind::F32: put(out, i, x); break;
      case SampleKind::F64: put(out, i, static_cast<double>(x)); break;
    }
  }
  return out;
}

ScriptedStream::ScriptedStream(DeviceFormat format, DataCallback data, ErrorCallback errors, const base::Clock& clock)
    : format_(format), clock_(clock), data_(std::move(data)), errors_(std::move(errors)) {}

ScriptedStream::~ScriptedStream() { release(); }

// Expects the lock held and returns with it held, but gives it up in between so that the callback
// runs without mutex_. The flags may have changed by the time it returns, so callers must check
// them again.
void ScriptedStream::push_locked(std::unique_lock<std::mutex>& lock, const CapturedBlock& block, bool paced) {
  // The flags are looked at under mutex_; the callback runs under callback_mutex_ alone.
  lock.unlock();
  {
    std::lock_guard callbacks(callback_mutex_);
    bool deliver = false;
    {
      std::lock_guard flags(mutex_);
      // A stall that has returned holds back every paced packet after it.
      deliver = !released_ && data_ && !(paced && stalled_);
      // Counted just before the callback runs, so packets() can include one still being delivered.
      // Packets held back by a stall or a release are not counted.
      if (deliver) ++packets_;
    }
    // Reading data_ without mutex_ works because release() needs callback_mutex_, held here,
    // before it moves the callback away.
    if (deliver) data_(block);
  }
  lock.lock();
  changed_.notify_all();
}

void ScriptedStream::push(std::span<const float> interleaved) {
  auto bytes = encode_samples(format_.kind, interleaved);
  push_raw(format_.kind, bytes.data(), interleaved.size());
}

// Passes the bytes on unconverted, under the given kind even if it differs from the stream's
// format. The count is in samples, not frames, and a stall does not hold the packet back.
void ScriptedStream::push_raw(SampleKind kind, const void* samples, std::size_t count) {
  std::unique_lock lock(mutex_);
  push_locked(lock, CapturedBlock{kind, samples, count}, false);
}

void ScriptedStream::push_generated(std::unique_lock<std::mutex>& lock, std::size_t frames, const Signal& signal,
                                    bool paced, std::optional<base::Instant> captured) {
  const std::uint16_t ch = std::max<std::uint16_t>(format_.channels, 1);
  std::vector<float> samples(frames * ch);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::uint16_t c = 0; c < ch; ++c) samples[f * ch + c] = signal(next_frame_ + f, c);
  // Advanced before push_locked gives up the mutex, so a packet generated by another thread
  // continues the signal instead of repeating it. The position moves on even if the packet is then
  // held back.
  next_frame_ += frames;
  auto bytes = encode_samples(format_.kind, samples);
  push_locked(lock, CapturedBlock{format_.kind, bytes.data(), samples.size(), captured}, paced);
}

void ScriptedStream::push_frames(std::size_t frames, const Signal& signal, std::size_t packet_frames) {
  std::unique_lock lock(mutex_);
  // A size of zero would keep the loop below from ever finishing. 1000 frames in packets of 480 go
  // out as 480, 480 and 40.
  packet_frames = std::max<std::size_t>(packet_frames, 1);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(packet_frames, frames - done);
    push_generated(lock, n, signal, false);
    done += n;
  }
}

void ScriptedStream::start_pacing(std::size_t packet_frames, Signal signal, std::optional<base::Nanos> lag) {
  std::lock_guard lock(mutex_);
  // A second start while pacing is ignored, as is a start after release.
  if (pacing_ || released_) return;
  pacing_ = true;
  stalled_ = false;
  // Started with mutex_ held: pace() takes the same mutex first, so it cannot run on before pacer_
  // is set and stop_pacing can find the thread.
  pacer_ = MUST(base::spawn_thread("scripted-capture", 0, [this, packet_frames, signal = std::move(signal), lag] {
    pace(std::max<std::size_t>(packet_frames, 1), signal, lag);
  }));
}

void ScriptedStream::pace(std::size_t packet_frames, Signal signal, std::optional<base::Nanos> lag) {
  // 480 frames at 48000 Hz give 10,000,000 ns. The division drops the fraction, so 512 frames at
  // 44100 Hz give 11,609,977 ns.
  const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(packet_frames) * 1'000'000'000 /
                                               std::max<std::uint32_t>(format_.sample_rate, 1));
  std::unique_lock lock(mutex_);
  base::Instant next = clock_.monotonic();
  while (pacing_) {
    if (stalled_) {
      changed_.wait(lock, [&] { return !pacing_ || !stalled_; });
      // Restarts the schedule from now; otherwise the packets missed during the stall would all
      // come at once.
      next = clock_.monotonic();
      continue;
    }
    // Steps from the planned time and not from the wake-up, so small delays do not add up.
    next = next + period;
    clock_.wait_until(lock, changed_, next + lag.value_or(base::Nanos{0}), [&] { return !pacing_ || stalled_; });
    if (!pacing_ || stalled_) continue;
    // The stamp is the start of the packet's period. With a 10 ms period and a 5 ms lag, a
    // schedule starting at T delivers its first packet at T + 15 ms, stamped T. Without a lag,
    // packets carry no stamp.
    push_generated(lock, packet_frames, signal, true, lag ? std::optional(next - period) : std::nullopt);
  }
}

// Once this returns, no paced packet reaches the data callback until resume() or a new
// start_pacing(). Packets pushed directly by the test still do.
void ScriptedStream::stall() {
  {
    std::lock_guard lock(mutex_);
    stalled_ = true;
    changed_.notify_all();
  }
  // A packet already on its way finishes before the stall counts.
  std::lock_guard wait_for_packet(callback_mutex_);
}

void ScriptedStream::resume() {
  std::lock_guard lock(mutex_);
  stalled_ = false;
  changed_.notify_all();
}

void ScriptedStream::stop_pacing() {
  base::Thread pacer;
  {
    std::lock_guard lock(mutex_);
    pacing_ = false;
    changed_.notify_all();
    // The thread is moved out and joined without the lock, because pace() needs mutex_ to see that
    // pacing has ended. Must not run on the pacing thread, which would then join itself.
    pacer = std::move(pacer_);
  }
  if (pacer.joinable()) pacer.join();
}

void ScriptedStream::wait_for_packets(std::uint64_t packets) {
  std::unique_lock lock(mutex_);
  // Release ends the wait too, so returning does not prove that the packets arrived.
  changed_.wait(lock, [&] { return packets_ >= packets || released_; });
}

void ScriptedStream::report_error(CaptureBackendError error) {
  std::lock_guard callbacks(callback_mutex_);
  // The pointer stays good after mutex_ is let go, because callback_mutex_ is still held and
  // release() cannot move the callback without it.
  ErrorCallback* errors = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!released_ && errors_) errors = &errors_;
  }
  if (errors) (*errors)(std::move(error));
}

void ScriptedStream::set_pending_error(CaptureBackendError error) {
  std::lock_guard lock(mutex_);
  pending_error_ = std::move(error);
}

std::uint64_t ScriptedStream::packets() const {
  std::lock_guard lock(mutex_);
  return packets_;
}

bool ScriptedStream::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool ScriptedStream::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

// Only records the wish for running() to report; packets neither start nor stop with it.
base::Result<void, CaptureBackendError> ScriptedStream::set_running(bool running) {
  std::lock_guard lock(mutex_);
  running_ = running;
  return {};
}

void ScriptedStream::throw_on_pending_check(std::string message) {
  std::lock_guard lock(mutex_);
  pending_throw_ = std::move(message);
}

std::optional<CaptureBackendError> ScriptedStream::take_pending_error() {
  std::lock_guard lock(mutex_);
  // The scripted exception goes first and is used up; a pending error set as well waits for the
  // next call.
  if (auto message = std::exchange(pending_throw_, std::nullopt)) throw std::runtime_error(*message);
  return std::exchange(pending_error_, std::nullopt);
}

void ScriptedStream::release() {
  // Must come before callback_mutex_ is taken: the pacer may be waiting for that mutex inside
  // push_locked, and joining it while holding the mutex would never end.
  stop_pacing();
  DataCallback data;
  ErrorCallback errors;
  {
    std::lock_guard callbacks(callback_mutex_);
    std::lock_guard lock(mutex_);
    // The capture stream's destructor and this object's own destructor both come here; the later
    // call finds nothing left to do.
    if (released_) return;
    released_ = true;
    data = std::move(data_);
    errors = std::move(errors_);
    changed_.notify_all();
  }
  // The callbacks (and the ring's producer end in them) go here, outside the locks.
}

ScriptedBackend::ScriptedBackend(const base::Clock& clock) : clock_(clock) {}

void ScriptedBackend::add_device(InputDeviceInfo info, DeviceFormat format) {
  std::lock_guard lock(mutex_);
  const bool any_default =
      std::any_of(devices_.begin(), devices_.end(), [](const Device& d) { return d.info.is_default; });
  // The first device becomes the default even if not marked so, and a later one marked default
  // takes that over, so at most one device holds it.
  if (devices_.empty() && !any_default) info.is_default = true;
  if (info.is_default)
    for (auto& d : devices_) d.info.is_default = false;
  devices_.push_back({std::move(info), format});
}

// The error is kept for the next listing and used up by it; setting another before then replaces
// it. The scripted failures for open and build work the same way.
void ScriptedBackend::fail_next_listing(CaptureBackendError error) {
  std::lock_guard lock(mutex_);
  listing_error_ = std::move(error);
}

void ScriptedBackend::fail_next_open(CaptureBackendError error) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(error);
}

void ScriptedBackend::throw_on_next_open(std::string message) {
  std::lock_guard lock(mutex_);
  open_throw_ = std::move(message);
}

void ScriptedBackend::fail_next_build(CaptureBackendError error) {
  std::lock_guard lock(mutex_);
  build_error_ = std::move(error);
}

void ScriptedBackend::set_permission(MicrophonePermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void ScriptedBackend::set_checks_permission_at_start(bool checks) {
  std::lock_guard lock(mutex_);
  checks_at_start_ = checks;
}

std::shared_ptr<Gate> ScriptedBackend::hold_next_open() {
  std::lock_guard lock(mutex_);
  open_gate_ = std::make_shared<Gate>();
  return open_gate_;
}

std::shared_ptr<Gate> ScriptedBackend::hold_next_release() {
  std::lock_guard lock(mutex_);
  release_gate_ = std::make_shared<Gate>();
  return release_gate_;
}

// Returns at once if a stream was built earlier, even one already released, because last_stream_
// is never cleared. After a restart it may therefore give the previous stream.
std::shared_ptr<ScriptedStream> ScriptedBackend::wait_for_stream() {
  std::unique_lock lock(mutex_);
  built_.wait(lock, [&] { return last_stream_ != nullptr; });
  return last_stream_;
}

std::shared_ptr<ScriptedStream> ScriptedBackend::last_stream() const {
  std::lock_guard lock(mutex_);
  return last_stream_;
}

int ScriptedBackend::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int ScriptedBackend::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

void ScriptedBackend::stream_built(std::shared_ptr<ScriptedStream> stream) {
  std::lock_guard lock(mutex_);
  last_stream_ = std::move(stream);
  built_.notify_all();
}

base::Result<std::vector<InputDeviceInfo>, CaptureBackendError> ScriptedBackend::list_input_devices() {
  std::lock_guard lock(mutex_);
  if (auto error = std::exchange(listing_error_, std::nullopt)) return base::err(std::move(*error));
  std::vector<InputDeviceInfo> out;
  for (const auto& d : devices_) out.push_back(d.info);
  return out;
}

base::Result<std::unique_ptr<OpenedInput>, CaptureBackendError> ScriptedBackend::open_input(
    const std::optional<std::string>& device) {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mutex_);
    // Taking the gate out of the backend means that only this open is held.
    gate = std::exchange(open_gate_, nullptr);
  }
  // Waits outside the lock, so the test can go on scripting the backend.
  if (gate) gate->pass();
  std::lock_guard lock(mutex_);
  // Counted after the gate, so an open still being held does not show in opens().
  ++opens_;
  // If an exception and an error are both scripted, this open throws and the error is left for the
  // next one.
  if (auto message = std::exchange(open_throw_, std::nullopt)) throw std::runtime_error(*message);
  if (auto error = std::exchange(open_error_, std::nullopt)) return base::err(std::move(*error));
  for (const auto& d : devices_) {
    // A given ID must match exactly and does not fall back to the default device.
    if (device ? d.info.id == *device : d.info.is_default)
      return std::unique_ptr<OpenedInput>(std::make_unique<ScriptedInput>(this, d.info, d.format, clock_));
  }
  if (device) return base::err(CaptureBackendError{"No input device with ID " + *device, BackendErrorKind::NoDevice});
  return base::err(CaptureBackendError{"No input device found", BackendErrorKind::NoDevice});
}

MicrophonePermission ScriptedBackend::check_permission() {
  std::lock_guard lock(mutex_);
  return permission_;
}

bool ScriptedBackend::checks_permission_at_start() {
  std::lock_guard lock(mutex_);
  return checks_at_start_;
}

}  // namespace vimse_recorder::testing
