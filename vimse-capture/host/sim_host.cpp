/*
 * Simulates the Windows audio host in memory: endpoints, their client streams, events,
 * notifications and asynchronous activation. The objects handed out share one Core, and the
 * objects made from one audio client share one ClientState, so they work on the same state
 * whichever of them is released first. Packets enter a stream's queue through push and push_raw or
 * from the engine thread, which paces real-time endpoints by the steady clock; the stream's event
 * is then signalled and the capture client takes them out in order. Calls that can be made to fail
 * ask take_fault first, before they hold a lock. Where locks nest, the core mutex comes before a
 * client's mutex.
 */
#include "host/sim_host.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/channel.hpp"

namespace vimse_capture::host {
namespace {

using SteadyClock = std::chrono::steady_clock;

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): what the system answers for an endpoint that is gone.
constexpr HRESULT E_NOT_FOUND = hresult(0x80070490);

// Nanoseconds divided by 100 give the 100-ns units of the packet and clock positions, which match
// the 10'000'000 ticks per second that query_performance_frequency reports.
std::uint64_t qpc_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count() / 100);
}

// Converts a duration to frames, rounded to the nearest one by adding half the divisor. A duration
// of 101'587 units at 44100 Hz is 447.9987 frames and gives 448, where plain division would give
// 447. Zero and negative durations give 0, so callers that need at least one frame apply their own
// minimum.
std::uint32_t frames_of(REFERENCE_TIME duration, std::uint32_t rate) {
  if (duration <= 0) return 0;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(duration) * rate + 5'000'000) / 10'000'000);
}

bool is_float_format(const WaveFormat& f) {
  return f.format_tag == WAVE_FORMAT_IEEE_FLOAT ||
         (f.format_tag == WAVE_FORMAT_EXTENSIBLE && f.sub_format == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// A plain format has no separate count of valid bits, so its whole sample counts as valid.
std::uint16_t valid_bits_of(const WaveFormat& f) {
  return f.format_tag == WAVE_FORMAT_EXTENSIBLE ? f.valid_bits_per_sample : f.bits_per_sample;
}

// What a shared-mode stream must ask for: the mix format's sample layout, whatever tag says it.
bool same_layout(const WaveFormat& a, const WaveFormat& b) {
  return a.channels == b.channels && a.samples_per_sec == b.samples_per_sec && a.bits_per_sample == b.bits_per_sample &&
         valid_bits_of(a) == valid_bits_of(b) && is_float_format(a) == is_float_format(b) &&
         a.block_align == b.block_align;
}

// Writes the low `bytes` bytes of v, lowest first: 0x123456 in three bytes becomes 56 34 12. The
// count must not exceed 8, since a shift by 64 bits or more is undefined.
void put_le(std::byte* out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

// A queued packet owns its bytes; the pointer that get_buffer hands out refers to them until
// release_buffer removes the packet.
struct Packet {
  std::vector<std::byte> data;
  std::uint32_t frames = 0;
  DWORD flags = 0;
  std::uint64_t device_position = 0;
  std::uint64_t qpc = 0;
};

}  // namespace

Signal silence() {
  return [](std::uint64_t, std::uint16_t) { return 0.0f; };
}

// Derives the block size and byte rate from the other values: 48000 Hz, 2 channels and 16 bits
// give a block of 4 bytes and 192'000 bytes per second. The division by 8 drops a remainder, so
// `bits` has to be a multiple of 8.
WaveFormat pcm_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WaveFormat f;
  f.format_tag = WAVE_FORMAT_PCM;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = bits;
  f.block_align = static_cast<std::uint16_t>(channels * (bits / 8));
  f.avg_bytes_per_sec = rate * f.block_align;
  return f;
}

WaveFormat float_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WaveFormat f = pcm_format(rate, channels, bits);
  f.format_tag = WAVE_FORMAT_IEEE_FLOAT;
  return f;
}

// Takes the container size as bits_per_sample, so block_align follows the container and not the
// valid bits: 24 valid bits in a 32-bit container still take 4 bytes per channel.
WaveFormat extensible_format(std::uint32_t rate, std::uint16_t channels, std::uint16_t container_bits,
                             std::uint16_t valid_bits, const Guid& sub_format) {
  WaveFormat f = pcm_format(rate, channels, container_bits);
  f.format_tag = WAVE_FORMAT_EXTENSIBLE;
  // The extension is the three fields beyond the plain format: 2 bytes of valid bits, 4 of channel
  // mask and 16 of sub-format.
  f.cb_size = 22;
  f.valid_bits_per_sample = valid_bits;
  f.channel_mask = channels == 2 ? 0x3 : 0;
  f.sub_format = sub_format;
  return f;
}

// Renders `frames` interleaved frames by asking the signal for each frame and channel. The
// position passed on is absolute, first_frame + f, so successive packets continue one waveform
// when the caller advances first_frame by the frames it rendered.
std::vector<std::byte> encode_frames(const WaveFormat& format, const Signal& signal, std::uint64_t first_frame,
                                     std::uint32_t frames) {
  const std::size_t bytes = format.bits_per_sample / 8;
  std::vector<std::byte> out(std::size_t{frames} * format.channels * bytes);
  const bool is_float = is_float_format(format);
  const int valid = std::clamp<int>(valid_bits_of(format), 1, format.bits_per_sample);
  std::byte* p = out.data();
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (std::uint16_t c = 0; c < format.channels; ++c, p += bytes) {
      // Limiting to -1..1 comes before the choice of format, so float samples are clipped just as
      // integer ones are.
      const double x = std::clamp(static_cast<double>(signal(first_frame + f, c)), -1.0, 1.0);
      if (is_float && bytes == 4) {
        const float v = static_cast<float>(x);
        std::memcpy(p, &v, 4);
      } else if (is_float && bytes == 8) {
        std::memcpy(p, &x, 8);
      } else if (bytes == 1) {
        // 8-bit samples are unsigned with 128 as the middle: 0.0 gives 128, -1.0 gives 0, and 1.0
        // would give 256 and is held at 255.
        p[0] = static_cast<std::byte>(std::clamp(std::lround(x * 128.0) + 128, 0L, 255L));
      } else {
        // Integer samples are scaled to the valid bits, not the container. With 24 valid bits the
        // scale is 8'388'608; the range is asymmetric, so 1.0 is held at 8'388'607 while -1.0
        // reaches -8'388'608.
        const double scale = std::ldexp(1.0, valid - 1);
        const double top = scale - 1.0;
        const double v = std::clamp(std::round(x * scale), -scale, top);
        // For 64 valid bits the top value is not exact in a double.
        const auto value = v >= scale ? static_cast<std::int64_t>((std::uint64_t{1} << (valid - 1)) - 1)
                                      : static_cast<std::int64_t>(v);
        // The valid bits sit at the top of the container. For 24 valid bits in 32, a sample of 0.5
        // is 4'194'304, shifted left by 8 to 0x40000000. The shift is done unsigned, so a negative
        // value keeps its two's complement pattern, of which put_le writes the low bytes.
        const auto shifted = static_cast<std::uint64_t>(value) << (bytes * 8 - static_cast<std::size_t>(valid));
        put_le(p, shifted, bytes);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The host's shared state.

class SimEvent;

// The state of one client stream, shared by its audio client, capture client, clock and the
// engine. The fields down to real_time are copied from the endpoint when the client is made;
// `endpoint` and `has_client2` are read without the mutex, so they must not change afterwards. The
// rest is guarded by `mutex`.
struct ClientState {
  std::mutex mutex;
  std::u16string endpoint;
  DataFlow flow = DataFlow::eCapture;
  WaveFormat mix;
  bool has_client2 = true;
  DevicePeriod period;
  BufferSizeLimits limits;
  REFERENCE_TIME latency = 0;
  bool real_time = false;

  bool initialized = false;
  WaveFormat format;
  DWORD flags = 0;
  std::uint32_t buffer_frames = 0;
  std::shared_ptr<SimEvent> event;
  bool started = false;
  // Set when the endpoint leaves or stops being active, and not cleared again: a stream does not
  // recover when the endpoint returns, a new client has to be activated.
  bool invalidated = false;
  std::deque<Packet> queue;
  // True between get_buffer and release_buffer. The front packet then belongs to the reader and
  // must stay in the queue, because the reader has a pointer into it.
  bool held = false;
  // Counts every frame that was queued for the stream, including raw ones and those dropped later
  // in an overrun.
  std::uint64_t device_position = 0;
  // The next frame to ask of the signal. It is separate from device_position because raw packets
  // move the device position without using up any of the signal.
  std::uint64_t signal_frame = 0;
  // The stream's own signal, made for the endpoint's stream signal of that generation.
  Signal own_signal;
  // Starts equal to an endpoint's initial generation, but set_stream_signal raises that to at
  // least 1, so the first packet after it finds a difference and makes the stream's signal.
  std::uint64_t own_generation = 0;
  // The start time and the frames produced since then, from which the engine works out what is
  // due. Measuring from the start keeps rounding and late wake-ups from adding up.
  SteadyClock::time_point paced_since;
  std::uint64_t paced_frames = 0;
};

// A removed endpoint keeps its record with `present` false, so its statistics, names and data flow
// can still be read.
struct EndpointRecord {
  EndpointSpec setup;
  bool present = true;
  EndpointStats stats;
  // Weak references let a stream end with its last user. Strong ones would form a ring, since a
  // client holds its event and the event holds the core.
  std::vector<std::weak_ptr<ClientState>> clients;
  // Set: every client stream takes a signal of its own from it (set_stream_signal).
  StreamSignal stream_signal;
  std::uint64_t signal_generation = 0;
};

// The state behind the host. Every object handed out that needs it holds it by shared reference,
// so those objects stay usable after the SimHost itself is gone. `mutex` guards all but the wait
// pair; it may be held while a client's mutex is taken, but not the other way round, or the engine
// and a reader could block each other.
struct SimHost::Core {
  mutable std::mutex mutex;
  // Announces starts, stops, released packets and shutdown. The engine waits on it when no stream
  // runs, and the wait_until functions use it too.
  std::condition_variable changed;
  std::vector<EndpointRecord> endpoints;
  // By flow (render, capture) and role.
  std::optional<std::u16string> defaults[2][3];
  std::vector<std::pair<Step, Fault>> faults;
  HostStats stats;
  std::vector<std::shared_ptr<NotificationClient>> listeners;
  // How many initializations are outstanding on each thread; a thread without any has no entry.
  std::map<std::thread::id, int> apartments;
  std::map<DWORD, std::u16string> system_texts;
  std::map<DWORD, std::u16string> ntdll_texts;
  bool ntdll_loaded = true;
  bool stopping = false;
  // Moved out by the destructor, so an empty sender tells posting code that the host is shutting
  // down.
  base::Sender<std::function<void()>> notifications;
  base::Sender<std::function<void()>> activations;

  // The events and their waiters.
  std::mutex wait_mutex;
  // One condition variable serves all events of the host, so a wait over several events can test
  // their flags under a single mutex without missing a signal between two of them.
  std::condition_variable wait_changed;

  // Finds an endpoint that is still present. The caller holds `mutex`, and the pointer is good
  // only while it does, since adding an endpoint can move the records.
  EndpointRecord* find(std::u16string_view id) {
    for (auto& e : endpoints)
      if (e.present && e.setup.id == id) return &e;
    return nullptr;
  }

  // The fault for this call, if one is set; throws for a throwing fault.
  std::optional<HRESULT> take_fault(Step step, const std::u16string* endpoint = nullptr) {
    // The mutex is taken here, so callers must not hold it. Faults are tried in the order they
    // were set; one without an endpoint fits any call of its step, while one that names an
    // endpoint needs a call that passes the same id.
    bool throws = false;
    HRESULT code = S_OK;
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(faults.begin(), faults.end(), [&](const auto& f) {
        if (f.first != step) return false;
        if (!f.second.endpoint) return true;
        return endpoint != nullptr && *f.second.endpoint == *endpoint;
      });
      if (it == faults.end()) return std::nullopt;
      // The values are copied out first because the erase below destroys the fault. A count of 2
      // affects two calls and is then removed; a count that starts at 0 is not counted down and
      // stays until clear_faults.
      code = it->second.code;
      throws = it->second.throws;
      if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    }
    if (throws) throw std::runtime_error("simulated fault");
    return code;
  }

  // Makes a stream with its own copy of the endpoint's settings and registers it with the
  // endpoint, which is how push, the engine and an invalidation reach it. The caller holds
  // `mutex`.
  std::shared_ptr<ClientState> new_client_locked(EndpointRecord& e) {
    auto c = std::make_shared<ClientState>();
    c->endpoint = e.setup.id;
    c->flow = e.setup.flow;
    c->mix = e.setup.mix_format;
    c->has_client2 = e.setup.audio_client2;
    c->period = e.setup.period;
    c->limits = e.setup.buffer_limits;
    c->latency = e.setup.latency;
    c->real_time = e.setup.real_time;
    e.clients.push_back(c);
    ++e.stats.clients;
    return c;
  }

  // Posts a notification to every listener registered now. The caller holds `mutex`.
  void notify_locked(std::function<void(NotificationClient&)> call) {
    if (listeners.empty() || !notifications) return;
    // The list is copied because the calls run later on the notification thread, without the
    // mutex, so a listener may call back into the host. A listener unregistered in the meantime
    // still gets the call, and the copy keeps it alive for that.
    auto targets = listeners;
    (void)notifications.send([targets = std::move(targets), call = std::move(call)] {
      for (const auto& t : targets) call(*t);
    });
  }

  void invalidate_clients_locked(EndpointRecord& e);
  // After an endpoint left: every default it held moves on. The caller holds `mutex`.
  void move_defaults_locked(const std::u16string& gone, DataFlow flow);
};

// An event whose flag is guarded by the core's wait mutex rather than one of its own, so that
// wait_for_multiple_objects can look at several events in one step.
class SimEvent final : public Event {
 public:
  SimEvent(std::shared_ptr<SimHost::Core> core, bool manual_reset, bool initially_set)
      : core_(std::move(core)), manual_reset_(manual_reset), signalled_(initially_set) {}

  base::Result<void, DWORD> set() override {
    if (auto fault = core_->take_fault(Step::SetEvent)) return base::err(static_cast<DWORD>(*fault));
    signal();
    return {};
  }

  // The host's own signalling, which no fault stops.
  void signal() {
    std::lock_guard lock(core_->wait_mutex);
    signalled_ = true;
    // All waiters are woken because they share one condition variable and may be waiting for
    // different events; those whose events are not set go back to sleep.
    core_->wait_changed.notify_all();
  }

  // Takes the signal; the caller holds the core's wait mutex.
  bool take_locked() {
    if (!signalled_) return false;
    // An automatic event is used up by the one wait that takes it, while a manual one stays set
    // for later waits.
    if (!manual_reset_) signalled_ = false;
    return true;
  }

  // Lets a wait reject an event of another host, whose signal would go to that host's condition
  // variable and not wake the waiter.
  const SimHost::Core* core() const { return core_.get(); }

 private:
  std::shared_ptr<SimHost::Core> core_;
  const bool manual_reset_;
  bool signalled_;
};

// Marks the endpoint's streams as lost and wakes their readers. The caller holds the core mutex;
// each client's mutex is taken inside it and released before the event is signalled.
void SimHost::Core::invalidate_clients_locked(EndpointRecord& e) {
  for (auto& weak : e.clients) {
    auto c = weak.lock();
    if (!c) continue;
    std::shared_ptr<SimEvent> event;
    {
      std::lock_guard lock(c->mutex);
      c->invalidated = true;
      event = c->event;
    }
    // The stream thread wakes and finds its calls failing.
    if (event) event->signal();
  }
}

void SimHost::Core::move_defaults_locked(const std::u16string& gone, DataFlow flow) {
  const auto f = static_cast<std::size_t>(flow);
  // Only render and capture have rows in the defaults table; eAll would index past its end.
  if (f > 1) return;
  std::optional<std::u16string> next;
  // The first active endpoint of the same flow, in the order they were added, takes over. If none
  // is left the roles stay without a default, and asking for one gives E_NOT_FOUND.
  for (const auto& e : endpoints)
    if (e.present && e.setup.flow == flow && e.setup.state == DEVICE_STATE_ACTIVE && e.setup.id != gone) {
      next = e.setup.id;
      break;
    }
  for (int r = 0; r < 3; ++r) {
    // Each role is checked by itself, so one that points to another endpoint keeps it. An unset
    // default also differs from `gone` and is skipped.
    if (defaults[f][r] != gone) continue;
    defaults[f][r] = next;
    notify_locked([flow, r, id = next.value_or(u"")](NotificationClient& c) {
      c.on_default_device_changed(flow, static_cast<Role>(r), id);
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Endpoint objects.

namespace {

using CorePtr = std::shared_ptr<SimHost::Core>;

// Holds copies of the names taken when the store was opened.
class SimPropertyStore final : public PropertyStore {
 public:
  SimPropertyStore(std::optional<std::u16string> friendly, std::optional<std::u16string> desc)
      : friendly_(std::move(friendly)), desc_(std::move(desc)) {}
  base::Result<PropVariant, HRESULT> get_value(PropertyKey key) override {
    const auto& v = key == PropertyKey::DeviceFriendlyName ? friendly_ : desc_;
    // A name the endpoint does not have is returned as a successful VT_EMPTY value, not as an
    // error.
    PropVariant out;
    if (v) {
      out.vt = VT_LPWSTR;
      out.units = *v;
      // The terminating zero is part of the stored units, so the 10 letters of "Microphone" come
      // back as 11 units.
      out.units.push_back(u'\0');
    }
    return out;
  }

 private:
  std::optional<std::u16string> friendly_;
  std::optional<std::u16string> desc_;
};

// The reading end of a stream: ask for the next size, get the buffer, release it. It keeps the
// stream's state alive even if the audio client it came from has been released.
class SimCaptureClient final : public CaptureClient {
 public:
  SimCaptureClient(CorePtr core, std::shared_ptr<ClientState> s) : core_(std::move(core)), s_(std::move(s)) {}

  base::Result<std::uint32_t, HRESULT> get_next_packet_size() override {
    if (auto f = core_->take_fault(Step::GetNextPacketSize, &s_->endpoint)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    // Zero means that nothing is queued. A packet that has been fetched but not released is still
    // at the front and is reported again.
    return s_->queue.empty() ? 0u : s_->queue.front().frames;
  }

  base::Result<CapturePacket, HRESULT> get_buffer() override {
    if (auto f = core_->take_fault(Step::GetBuffer, &s_->endpoint)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    if (s_->held) return base::err(AUDCLNT_E_OUT_OF_ORDER);
    // An empty queue is a success with zero frames and null data. No packet is held then, so a
    // release after it fails with AUDCLNT_E_OUT_OF_ORDER.
    if (s_->queue.empty()) return CapturePacket{};
    const Packet& p = s_->queue.front();
    s_->held = true;
    // The data pointer stays valid until the release, as adding or removing packets at the back of
    // a deque does not move the front one.
    return CapturePacket{p.data.data(), p.frames, p.flags, p.device_position, p.qpc};
  }

  HRESULT release_buffer(std::uint32_t frames) override {
    if (auto f = core_->take_fault(Step::ReleaseBuffer, &s_->endpoint)) return *f;
    {
      std::lock_guard lock(s_->mutex);
      // There is no test for invalidation here, so a reader can still give back a packet it held
      // when the endpoint went away.
      if (!s_->held) return AUDCLNT_E_OUT_OF_ORDER;
      if (frames != 0 && frames != s_->queue.front().frames) return AUDCLNT_E_INVALID_SIZE;
      s_->held = false;
      s_->queue.pop_front();
    }
    // The client's mutex has been released by now, which keeps the lock order. Notifying under the
    // core mutex means wait_until_drained cannot miss the release between its check and its sleep.
    std::lock_guard lock(core_->mutex);
    core_->changed.notify_all();
    return S_OK;
  }

 private:
  CorePtr core_;
  std::shared_ptr<ClientState> s_;
};

class SimAudioClock final : public AudioClock {
 public:
  SimAudioClock(CorePtr core, std::shared_ptr<ClientState> s) : core_(std::move(core)), s_(std::move(s)) {}
  base::Result<ClockPosition, HRESULT> get_position() override {
    if (auto f = core_->take_fault(Step::GetPosition, &s_->endpoint)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    // The position counts frames queued so far, not frames the reader has taken, and is paired
    // with the time of this call.
    return ClockPosition{s_->device_position, qpc_now()};
  }

 private:
  CorePtr core_;
  std::shared_ptr<ClientState> s_;
};

class SimAudioClient2 final : public AudioClient2 {
 public:
  SimAudioClient2(CorePtr core, std::shared_ptr<ClientState> s) : core_(std::move(core)), s_(std::move(s)) {}
  // Works before initialize, since it compares the format with the mix format and not with the
  // stream's own.
  base::Result<BufferSizeLimits, HRESULT> get_buffer_size_limits(const WaveFormat& format, bool) override {
    if (auto f = core_->take_fault(Step::GetBufferSizeLimits, &s_->endpoint)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    if (!same_layout(format, s_->mix)) return base::err(AUDCLNT_E_UNSUPPORTED_FORMAT);
    return s_->limits;
  }

 private:
  CorePtr core_;
  std::shared_ptr<ClientState> s_;
};

class SimAudioClient final : public AudioClient {
 public:
  SimAudioClient(CorePtr core, std::shared_ptr<ClientState> s) : core_(std::move(core)), s_(std::move(s)) {}

  base::Result<WaveFormat, HRESULT> get_mix_format() override {
    if (auto f = fault(Step::GetMixFormat)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    return s_->mix;
  }

  base::Result<std::shared_ptr<AudioClient2>, HRESULT> query_audio_client2() override {
    if (auto f = fault(Step::QueryAudioClient2)) return base::err(*f);
    // Read without the lock, as it is fixed when the client is made.
    if (!s_->has_client2) return base::err(E_NOINTERFACE);
    return std::shared_ptr<AudioClient2>(std::make_shared<SimAudioClient2>(core_, s_));
  }

  base::Result<DevicePeriod, HRESULT> get_device_period() override {
    if (auto f = fault(Step::GetDevicePeriod)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    return s_->period;
  }

  // Prepares a shared-mode stream. The checks come before the first change, so after a refused
  // format the caller can try again on the same client; after a success a second call is refused.
  HRESULT initialize(ShareMode mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                     const WaveFormat& format, const Guid*) override {
    {
      // The call is recorded before the fault and the checks, so the statistics also show attempts
      // that failed.
      std::lock_guard lock(core_->mutex);
      if (auto* e = core_->find(s_->endpoint))
        e->stats.initialize_calls.push_back(InitializeCall{mode, flags, duration, periodicity, format});
    }
    if (auto f = fault(Step::Initialize)) return *f;
    std::lock_guard lock(s_->mutex);
    if (s_->invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (s_->initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (mode != ShareMode::Shared) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    if ((flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0 && s_->flow != DataFlow::eRender)
      return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    if (!same_layout(format, s_->mix)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    const std::uint32_t rate = format.samples_per_sec;
    s_->initialized = true;
    s_->format = format;
    s_->flags = flags;
    // The buffer holds what was asked for, but at least two device periods. At 48000 Hz with a
    // period of 100'000 units (480 frames), a requested duration of 0 gives 960 frames. The inner
    // minimum of 1 keeps the size above zero for a zero period.
    s_->buffer_frames =
        std::max(frames_of(duration, rate), 2 * std::max(1u, frames_of(s_->period.default_period, rate)));
    return S_OK;
  }

  base::Result<std::uint32_t, HRESULT> get_buffer_size() override {
    if (auto f = fault(Step::GetBufferSize)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (!s_->initialized) return base::err(AUDCLNT_E_NOT_INITIALIZED);
    return s_->buffer_frames;
  }

  HRESULT set_event_handle(std::shared_ptr<Event> event) override {
    if (auto f = fault(Step::SetEventHandle)) return *f;
    // A null event or one of another implementation fails the cast and gives E_INVALIDARG. The
    // host needs the concrete type to signal without passing through the SetEvent fault.
    auto sim = std::dynamic_pointer_cast<SimEvent>(event);
    if (!sim) return E_INVALIDARG;
    std::lock_guard lock(s_->mutex);
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    s_->event = std::move(sim);
    return S_OK;
  }

  base::Result<std::shared_ptr<CaptureClient>, HRESULT> get_capture_client() override {
    if (auto f = fault(Step::GetCaptureClient)) {
      // A fault with a success code produces a success with a null pointer, a case callers have to
      // handle; a failing code is returned as the error.
      if (succeeded(*f)) return std::shared_ptr<CaptureClient>();
      return base::err(*f);
    }
    std::lock_guard lock(s_->mutex);
    if (!s_->initialized) return base::err(AUDCLNT_E_NOT_INITIALIZED);
    return std::shared_ptr<CaptureClient>(std::make_shared<SimCaptureClient>(core_, s_));
  }

  base::Result<std::shared_ptr<AudioClock>, HRESULT> get_audio_clock() override {
    if (auto f = fault(Step::GetAudioClock)) {
      if (succeeded(*f)) return std::shared_ptr<AudioClock>();
      return base::err(*f);
    }
    std::lock_guard lock(s_->mutex);
    if (!s_->initialized) return base::err(AUDCLNT_E_NOT_INITIALIZED);
    return std::shared_ptr<AudioClock>(std::make_shared<SimAudioClock>(core_, s_));
  }

  base::Result<REFERENCE_TIME, HRESULT> get_stream_latency() override {
    if (auto f = fault(Step::GetStreamLatency)) return base::err(*f);
    std::lock_guard lock(s_->mutex);
    if (!s_->initialized) return base::err(AUDCLNT_E_NOT_INITIALIZED);
    return s_->latency;
  }

  // Starts the stream and restarts its pacing, so time spent stopped does not count as frames due.
  // Packets still queued and both frame counters are kept.
  HRESULT start() override {
    if (auto f = fault(Step::Start)) return *f;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
      if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
      if (s_->started) return AUDCLNT_E_NOT_STOPPED;
      s_->started = true;
      s_->paced_since = SteadyClock::now();
      s_->paced_frames = 0;
    }
    // The engine checks for running streams and goes to sleep under this mutex, so taking it
    // before the notification ensures that a stream started just after the check still wakes it.
    std::lock_guard lock(core_->mutex);
    if (auto* e = core_->find(s_->endpoint)) ++e->stats.starts;
    core_->changed.notify_all();
    return S_OK;
  }

  HRESULT stop() override {
    if (auto f = fault(Step::Stop)) return *f;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
      if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
      // Stopping a stream that is not running is a success with S_FALSE and is not counted as a
      // stop. A real stop leaves the queue as it is, so the reader can still fetch what arrived
      // before.
      if (!s_->started) return S_FALSE;
      s_->started = false;
    }
    std::lock_guard lock(core_->mutex);
    if (auto* e = core_->find(s_->endpoint)) ++e->stats.stops;
    core_->changed.notify_all();
    return S_OK;
  }

 private:
  // Asks for a fault with this stream's endpoint. It locks the core mutex, so the methods call it
  // before taking the client's mutex.
  std::optional<HRESULT> fault(Step step) { return core_->take_fault(step, &s_->endpoint); }
  CorePtr core_;
  std::shared_ptr<ClientState> s_;
};

// Holds just the endpoint's id and looks the record up on each call, so a device object may
// outlive the endpoint it names.
class SimDevice final : public Device {
 public:
  SimDevice(CorePtr core, std::u16string id) : core_(std::move(core)), id_(std::move(id)) {}

  base::Result<std::u16string, HRESULT> get_id() override {
    if (auto f = core_->take_fault(Step::GetId, &id_)) return base::err(*f);
    return id_;
  }

  base::Result<std::shared_ptr<PropertyStore>, HRESULT> open_property_store(DWORD) override {
    if (auto f = core_->take_fault(Step::OpenPropertyStore, &id_)) return base::err(*f);
    std::lock_guard lock(core_->mutex);
    // Goes through all records instead of using find, so the names of a removed endpoint can still
    // be read.
    for (const auto& e : core_->endpoints)
      if (e.setup.id == id_)
        return std::shared_ptr<PropertyStore>(
            std::make_shared<SimPropertyStore>(e.setup.friendly_name, e.setup.device_desc));
    return base::err(E_NOT_FOUND);
  }

  base::Result<DataFlow, HRESULT> get_data_flow() override {
    if (auto f = core_->take_fault(Step::GetDataFlow, &id_)) return base::err(*f);
    std::lock_guard lock(core_->mutex);
    for (const auto& e : core_->endpoints)
      if (e.setup.id == id_) return e.setup.flow;
    return base::err(E_NOT_FOUND);
  }

  base::Result<std::shared_ptr<AudioClient>, HRESULT> activate_audio_client(DWORD) override {
    if (auto f = core_->take_fault(Step::Activate, &id_)) {
      if (succeeded(*f)) return std::shared_ptr<AudioClient>();
      return base::err(*f);
    }
    std::lock_guard lock(core_->mutex);
    auto* e = core_->find(id_);
    // Unlike the names, a new stream needs an endpoint that is present and active; otherwise the
    // answer is that the device was invalidated.
    if (e == nullptr || e->setup.state != DEVICE_STATE_ACTIVE) return base::err(AUDCLNT_E_DEVICE_INVALIDATED);
    ++e->stats.activations;
    return std::shared_ptr<AudioClient>(std::make_shared<SimAudioClient>(core_, core_->new_client_locked(*e)));
  }

 private:
  CorePtr core_;
  std::u16string id_;
};

// A snapshot of the ids at the time of the listing. The count does not change afterwards, while
// item checks whether the endpoint is still there.
class SimCollection final : public DeviceCollection {
 public:
  SimCollection(CorePtr core, std::vector<std::u16string> ids) : core_(std::move(core)), ids_(std::move(ids)) {}

  base::Result<std::uint32_t, HRESULT> get_count() override {
    if (auto f = core_->take_fault(Step::GetCount)) return base::err(*f);
    return static_cast<std::uint32_t>(ids_.size());
  }

  base::Result<std::shared_ptr<Device>, HRESULT> item(std::uint32_t index) override {
    // The range check has to come before the fault, which reads the id at this index.
    if (index >= ids_.size()) return base::err(E_INVALIDARG);
    if (auto f = core_->take_fault(Step::Item, &ids_[index])) return base::err(*f);
    {
      // An endpoint that left since the listing was taken cannot be handed out.
      std::lock_guard lock(core_->mutex);
      auto* e = core_->find(ids_[index]);
      if (e == nullptr || e->setup.state != DEVICE_STATE_ACTIVE) return base::err(E_NOT_FOUND);
    }
    return std::shared_ptr<Device>(std::make_shared<SimDevice>(core_, ids_[index]));
  }

 private:
  CorePtr core_;
  std::vector<std::u16string> ids_;
};

class SimEnumerator final : public DeviceEnumerator {
 public:
  explicit SimEnumerator(CorePtr core) : core_(std::move(core)) {}

  base::Result<std::shared_ptr<Device>, HRESULT> get_default_audio_endpoint(DataFlow flow, Role role) override {
    if (auto f = core_->take_fault(Step::GetDefaultEndpoint)) return base::err(*f);
    // Defaults exist per direction, and eAll would index past the two rows of the table.
    if (flow == DataFlow::eAll) return base::err(E_INVALIDARG);
    std::lock_guard lock(core_->mutex);
    const auto& id = core_->defaults[static_cast<int>(flow)][static_cast<int>(role)];
    if (!id) return base::err(E_NOT_FOUND);
    // The id is not checked against the endpoints. set_default can name one that does not exist,
    // and the device then fails when a client is activated.
    return std::shared_ptr<Device>(std::make_shared<SimDevice>(core_, *id));
  }

  base::Result<std::shared_ptr<DeviceCollection>, HRESULT> enum_audio_endpoints(DataFlow flow,
                                                                                DWORD state_mask) override {
    if (auto f = core_->take_fault(Step::EnumEndpoints)) return base::err(*f);
    std::vector<std::u16string> ids;
    std::lock_guard lock(core_->mutex);
    for (const auto& e : core_->endpoints)
      if (e.present && (flow == DataFlow::eAll || e.setup.flow == flow) && (e.setup.state & state_mask) != 0)
        ids.push_back(e.setup.id);
    return std::shared_ptr<DeviceCollection>(std::make_shared<SimCollection>(core_, std::move(ids)));
  }

  HRESULT register_endpoint_notification_callback(std::shared_ptr<NotificationClient> client) override {
    if (auto f = core_->take_fault(Step::RegisterNotification)) return *f;
    if (!client) return E_POINTER;
    // A client registered twice is listed twice and called twice; each unregister call removes one
    // of these entries.
    std::lock_guard lock(core_->mutex);
    core_->listeners.push_back(std::move(client));
    return S_OK;
  }

  HRESULT unregister_endpoint_notification_callback(const std::shared_ptr<NotificationClient>& client) override {
    if (auto f = core_->take_fault(Step::UnregisterNotification)) return *f;
    std::lock_guard lock(core_->mutex);
    auto it = std::find(core_->listeners.begin(), core_->listeners.end(), client);
    if (it == core_->listeners.end()) return E_NOT_FOUND;
    core_->listeners.erase(it);
    return S_OK;
  }

 private:
  CorePtr core_;
};

class SimActivateOperation final : public ActivateAudioInterfaceAsyncOperation {
 public:
  explicit SimActivateOperation(ActivateResult result) : result_(std::move(result)) {}
  // Hands its reference over, so that a client the caller released is gone at once.
  ActivateResult get_activate_result() override {
    ActivateResult out = result_;
    result_.interface.reset();
    return out;
  }

 private:
  ActivateResult result_;
};

// A thread that runs posted work in order until its channel closes.
base::Thread start_worker(std::string name, base::Receiver<std::function<void()>> queue) {
  // The worker runs what it receives without holding any host lock, so posted work may take the
  // core mutex.
  return MUST(base::spawn_thread(std::move(name), 0, [q = std::move(queue)] {
    while (auto work = q.recv()) (*work)();
  }));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The host.

SimHost::SimHost() : core_(std::make_shared<Core>()) {
  // Texts for format_message, keyed by the code as an unsigned number. They end in a carriage
  // return and line feed, so callers meet the trailing line break that system messages have.
  const std::pair<DWORD, const char16_t*> system[] = {
      {0x00000000, u"The operation completed successfully.\r\n"},
      {0x80004002, u"No such interface supported\r\n"},
      {0x80004003, u"Invalid pointer\r\n"},
      {0x80004004, u"Operation aborted\r\n"},
      {0x80004005, u"Unspecified error\r\n"},
      {0x80070005, u"Access is denied.\r\n"},
      {0x8007000E, u"Not enough memory resources are available to complete this operation.\r\n"},
      {0x80070057, u"The parameter is incorrect.\r\n"},
      {0x80070490, u"Element not found.\r\n"},
      {0x80010106, u"Cannot change thread mode after it is set.\r\n"},
  };
  for (const auto& [code, text] : system) core_->system_texts[code] = text;
  // Kept in a table apart from the system one, since the caller chooses the module in which a code
  // is looked up.
  core_->ntdll_texts[0xC0000022] =
      u"{Access Denied}\r\nA process has requested access to an object, but has not been granted those access "
      u"rights.\r\n";

  auto [notify_tx, notify_rx] = base::make_channel<std::function<void()>>();
  auto [activate_tx, activate_rx] = base::make_channel<std::function<void()>>();
  core_->notifications = std::move(notify_tx);
  core_->activations = std::move(activate_tx);
  // The workers start after the senders are in place, and the engine comes last, when the core it
  // runs on is complete.
  notifier_ = start_worker("sim-audio-notify", std::move(notify_rx));
  activator_ = start_worker("sim-audio-activate", std::move(activate_rx));
  engine_ = MUST(base::spawn_thread("sim-audio-engine", 0, [this] { run_engine(); }));
}

// Shuts down in three steps: set the flag and take the senders under the mutex, close the queues,
// then join. The joins happen without the mutex because the engine and posted work need it to
// finish.
SimHost::~SimHost() {
  base::Sender<std::function<void()>> notifications;
  base::Sender<std::function<void()>> activations;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    notifications = std::move(core_->notifications);
    activations = std::move(core_->activations);
    core_->changed.notify_all();
  }
  // Dropping the last senders closes the queues; the workers finish what was posted and end.
  notifications = {};
  activations = {};
  if (engine_.joinable()) engine_.join();
  if (notifier_.joinable()) notifier_.join();
  if (activator_.joinable()) activator_.join();
}

// Adds the endpoint and, if it is active, makes it the default for each role of its flow that has
// none. The first active microphone thus takes all three capture roles, and a second one takes
// none.
void SimHost::add_endpoint(EndpointSpec endpoint) {
  std::lock_guard lock(core_->mutex);
  // These are read before the record takes the specification over by move.
  const std::u16string id = endpoint.id;
  const DataFlow flow = endpoint.flow;
  const bool active = endpoint.state == DEVICE_STATE_ACTIVE;
  core_->endpoints.push_back(EndpointRecord{std::move(endpoint), true, {}, {}});
  core_->notify_locked([id](NotificationClient& c) { c.on_device_added(id); });
  if (!active || flow == DataFlow::eAll) return;
  for (int r = 0; r < 3; ++r) {
    auto& d = core_->defaults[static_cast<int>(flow)][r];
    if (d) continue;
    d = id;
    core_->notify_locked(
        [flow, r, id](NotificationClient& c) { c.on_default_device_changed(flow, static_cast<Role>(r), id); });
  }
}

void SimHost::remove_endpoint(std::u16string_view id) {
  std::lock_guard lock(core_->mutex);
  auto* e = core_->find(id);
  if (e == nullptr) return;
  // Cleared before the defaults move on, as the search for a successor looks at present endpoints.
  // Listeners hear of the removal first and of any new default after it.
  e->present = false;
  // An owned copy, because the posted call runs after this function may have returned and the
  // caller's text may be gone.
  const std::u16string gone(id);
  core_->invalidate_clients_locked(*e);
  core_->notify_locked([gone](NotificationClient& c) { c.on_device_removed(gone); });
  core_->move_defaults_locked(gone, e->setup.flow);
}

// An unknown id or an unchanged state does nothing. Leaving the active state ends the endpoint's
// streams and passes its defaults on; becoming active fills vacant roles but takes none back. A
// change between two inactive states, such as disabled to unplugged, is just announced.
void SimHost::set_state(std::u16string_view id, DWORD state) {
  std::lock_guard lock(core_->mutex);
  auto* e = core_->find(id);
  if (e == nullptr || e->setup.state == state) return;
  const bool was_active = e->setup.state == DEVICE_STATE_ACTIVE;
  e->setup.state = state;
  const std::u16string changed(id);
  core_->notify_locked([changed, state](NotificationClient& c) { c.on_device_state_changed(changed, state); });
  if (was_active && state != DEVICE_STATE_ACTIVE) {
    core_->invalidate_clients_locked(*e);
    core_->move_defaults_locked(changed, e->setup.flow);
  } else if (state == DEVICE_STATE_ACTIVE && e->setup.flow != DataFlow::eAll) {
    for (int r = 0; r < 3; ++r) {
      auto& d = core_->defaults[static_cast<int>(e->setup.flow)][r];
      if (d) continue;
      d = changed;
      core_->notify_locked([flow = e->setup.flow, r, changed](NotificationClient& c) {
        c.on_default_device_changed(flow, static_cast<Role>(r), changed);
      });
    }
  }
}

// Sets all three roles of a flow at once, or clears them without an id. Listeners are told for
// each role even if its default stays the same.
void SimHost::set_default(DataFlow flow, std::optional<std::u16string> id) {
  if (flow == DataFlow::eAll) return;
  std::lock_guard lock(core_->mutex);
  for (int r = 0; r < 3; ++r) {
    core_->defaults[static_cast<int>(flow)][r] = id;
    core_->notify_locked([flow, r, id = id.value_or(u"")](NotificationClient& c) {
      c.on_default_device_changed(flow, static_cast<Role>(r), id);
    });
  }
}

void SimHost::set_signal(std::u16string_view id, Signal signal) {
  std::lock_guard lock(core_->mutex);
  if (auto* e = core_->find(id)) {
    e->setup.signal = std::move(signal);
    // Dropping the per-stream signal makes running streams use the shared one from their next
    // packet; their frame count carries on.
    e->stream_signal = nullptr;
    ++e->signal_generation;
  }
}

void SimHost::set_stream_signal(std::u16string_view id, StreamSignal make) {
  std::lock_guard lock(core_->mutex);
  if (auto* e = core_->find(id)) {
    e->stream_signal = std::move(make);
    // The new number makes each stream build its own signal at its next packet, including streams
    // that already had one from an earlier call.
    ++e->signal_generation;
  }
}

void SimHost::fail(Step step, Fault fault) {
  std::lock_guard lock(core_->mutex);
  // Added at the end, so an earlier fault that fits the same call is used up first.
  core_->faults.emplace_back(step, std::move(fault));
}

void SimHost::clear_faults() {
  std::lock_guard lock(core_->mutex);
  core_->faults.clear();
}

void SimHost::set_system_text(DWORD code, std::u16string text) {
  std::lock_guard lock(core_->mutex);
  core_->system_texts[code] = std::move(text);
}

void SimHost::set_ntdll_text(DWORD code, std::u16string text) {
  std::lock_guard lock(core_->mutex);
  core_->ntdll_texts[code] = std::move(text);
}

void SimHost::set_ntdll_loaded(bool loaded) {
  std::lock_guard lock(core_->mutex);
  core_->ntdll_loaded = loaded;
}

// Returns once all notifications posted before it have been delivered, since the worker runs its
// queue in order. It must not be called from a notification, because the worker would then wait
// for itself.
void SimHost::flush_notifications() {
  std::promise<void> done;
  auto future = done.get_future();
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->notifications) return;
    (void)core_->notifications.send([&done] { done.set_value(); });
  }
  // Waits without the mutex, which the pending callbacks may need. The promise lives on this
  // stack, and this wait keeps it in place until it is set.
  future.wait();
}

namespace {

// The signal of a client's next frames: the endpoint's, or the stream's own one when the endpoint
// makes one per stream. The caller holds the client's mutex.
const Signal& client_signal(ClientState& c, const Signal& shared, const StreamSignal& make, std::uint64_t generation) {
  if (!make) return shared;
  if (c.own_generation != generation) {
    c.own_signal = make();
    c.own_generation = generation;
  }
  return c.own_signal;
}

// Appends a packet; the caller holds the client's mutex. True when the client took it.
bool enqueue_locked(ClientState& c, std::vector<std::byte> data, std::uint32_t frames, DWORD flags) {
  // Packets reach running streams only; for the others the caller must not advance its signal
  // position, so a stopped stream misses no part of the signal.
  if (!c.started || c.invalidated || !c.initialized) return false;
  // The packet carries the position of its first frame, so the counter moves on after it: two
  // packets of 480 frames get positions 0 and 480.
  c.queue.push_back(Packet{std::move(data), frames, flags, c.device_position, qpc_now()});
  c.device_position += frames;
  return true;
}

}  // namespace

// Delivers frames of the endpoint's signal to each running stream, encoded in that stream's
// format, and returns how many streams took them. The buffer size is not applied here, so a caller
// can queue more than the engine would.
std::size_t SimHost::push(std::u16string_view id, std::uint32_t frames, DWORD flags) {
  std::vector<std::shared_ptr<ClientState>> clients;
  Signal signal;
  StreamSignal make;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(core_->mutex);
    auto* e = core_->find(id);
    if (e == nullptr) return 0;
    signal = e->setup.signal;
    make = e->stream_signal;
    generation = e->signal_generation;
    // The streams are collected as strong references, so encoding needs just one client's mutex at
    // a time and not the core mutex.
    for (auto& w : e->clients)
      if (auto c = w.lock()) clients.push_back(std::move(c));
  }
  std::size_t taken = 0;
  for (auto& c : clients) {
    std::shared_ptr<SimEvent> event;
    {
      std::lock_guard lock(c->mutex);
      // The signal function runs under the client's mutex, so it must not call back into the host.
      auto data = encode_frames(c->format, client_signal(*c, signal, make, generation), c->signal_frame, frames);
      if (!enqueue_locked(*c, std::move(data), frames, flags)) continue;
      c->signal_frame += frames;
      event = c->event;
    }
    ++taken;
    if (event) event->signal();
  }
  return taken;
}

// Queues the given bytes unchanged for each running stream. The signal position is left alone, so
// a later push continues the waveform where it stopped.
std::size_t SimHost::push_raw(std::u16string_view id, std::span<const std::byte> bytes, DWORD flags) {
  std::vector<std::shared_ptr<ClientState>> clients;
  {
    std::lock_guard lock(core_->mutex);
    auto* e = core_->find(id);
    if (e == nullptr) return 0;
    for (auto& w : e->clients)
      if (auto c = w.lock()) clients.push_back(std::move(c));
  }
  std::size_t taken = 0;
  for (auto& c : clients) {
    std::shared_ptr<SimEvent> event;
    {
      std::lock_guard lock(c->mutex);
      // The minimum of 1 avoids dividing by zero for a client that is not initialized yet and has
      // no block size. Frames are rounded down: 10 bytes with a block of 4 count as 2 frames,
      // though all 10 bytes are stored.
      const std::uint32_t align = std::max<std::uint32_t>(1, c->format.block_align);
      const auto frames = static_cast<std::uint32_t>(bytes.size() / align);
      if (!enqueue_locked(*c, std::vector<std::byte>(bytes.begin(), bytes.end()), frames, flags)) continue;
      event = c->event;
    }
    ++taken;
    if (event) event->signal();
  }
  return taken;
}

// Waits until the endpoint has been started `starts` times in total, counting past starts, and
// returns false after 10 seconds. To wait for a restart, pass one more than the count so far.
bool SimHost::wait_until_started(std::u16string_view id, int starts) {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const auto& e : core_->endpoints)
      if (e.setup.id == id && e.stats.starts >= starts) return true;
    return false;
  });
}

// Waits until no live stream of the endpoint has unread packets, for at most 10 seconds. A held
// packet counts as unread until it is released, invalidated streams are ignored, and an unknown id
// is drained at once.
bool SimHost::wait_until_drained(std::u16string_view id) {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const auto& e : core_->endpoints) {
      if (e.setup.id != id) continue;
      for (const auto& w : e.clients) {
        auto c = w.lock();
        if (!c) continue;
        std::lock_guard client_lock(c->mutex);
        if (!c->queue.empty() && !c->invalidated) return false;
      }
    }
    return true;
  });
}

HostStats SimHost::stats() const {
  std::lock_guard lock(core_->mutex);
  HostStats s = core_->stats;
  // Taken from the list at the time of the call, while the other figures are running counts.
  s.notification_clients = static_cast<int>(core_->listeners.size());
  return s;
}

EndpointStats SimHost::endpoint_stats(std::u16string_view id) const {
  std::lock_guard lock(core_->mutex);
  EndpointStats s;
  // Removed records are included and the search does not stop at the first match, so an id that
  // was removed and added again answers with its newest record.
  for (const auto& e : core_->endpoints) {
    if (e.setup.id != id) continue;
    s = e.stats;
    for (const auto& w : e.clients)
      if (!w.expired()) ++s.live_clients;
  }
  return s;
}

HRESULT SimHost::co_initialize_ex(DWORD) {
  {
    std::lock_guard lock(core_->mutex);
    // Counted before the fault is considered, so failed attempts show in the statistics too,
    // though they do not count as an initialization of the thread.
    ++core_->stats.co_initialize;
  }
  if (auto f = core_->take_fault(Step::CoInitialize)) return *f;
  std::lock_guard lock(core_->mutex);
  // As in COM, the first call on a thread gives S_OK and a nested one S_FALSE. Both are successes,
  // and each needs its own co_uninitialize.
  return core_->apartments[std::this_thread::get_id()]++ == 0 ? S_OK : S_FALSE;
}

void SimHost::co_uninitialize() {
  std::lock_guard lock(core_->mutex);
  ++core_->stats.co_uninitialize;
  auto it = core_->apartments.find(std::this_thread::get_id());
  if (it != core_->apartments.end() && --it->second == 0) core_->apartments.erase(it);
}

base::Result<std::shared_ptr<DeviceEnumerator>, HRESULT> SimHost::create_device_enumerator() {
  if (auto f = core_->take_fault(Step::CreateEnumerator)) return base::err(*f);
  std::lock_guard lock(core_->mutex);
  ++core_->stats.enumerator_creations;
  return std::shared_ptr<DeviceEnumerator>(std::make_shared<SimEnumerator>(core_));
}

base::Result<std::u16string, HRESULT> SimHost::string_from_iid(const Guid& iid) {
  if (auto f = core_->take_fault(Step::StringFromIID)) return base::err(*f);
  return guid_text(iid);
}

// Checks the path and the handler at once, then leaves the rest to the activation thread. If this
// call returns an error, nothing was posted and the handler is not called.
base::Result<std::shared_ptr<ActivateAudioInterfaceAsyncOperation>, HRESULT> SimHost::activate_audio_interface_async(
    std::u16string_view device_path, std::shared_ptr<ActivateCompletionHandler> handler) {
  if (auto f = core_->take_fault(Step::ActivateAsync)) return base::err(*f);
  DataFlow flow;
  // The path must equal the text of guid_text exactly, braces and capital hexadecimal digits
  // included.
  if (device_path == guid_text(DEVINTERFACE_AUDIO_CAPTURE))
    flow = DataFlow::eCapture;
  else if (device_path == guid_text(DEVINTERFACE_AUDIO_RENDER))
    flow = DataFlow::eRender;
  else
    return base::err(E_INVALIDARG);
  if (!handler) return base::err(E_POINTER);

  std::lock_guard lock(core_->mutex);
  // The sender is empty once the host has begun to shut down.
  if (!core_->activations) return base::err(E_ABORT);
  ++core_->stats.async_activations;
  // The default is resolved when the activation completes, on the host's own thread.
  (void)core_->activations.send([core = core_, flow, handler = std::move(handler)] {
    ActivateResult result;
    std::optional<HRESULT> fault;
    // A throwing fault must not leave the worker thread, so it becomes an E_FAIL result and the
    // handler is still called.
    try {
      fault = core->take_fault(Step::ActivationResult);
    } catch (...) {
      fault = E_FAIL;
    }
    if (fault) {
      result.activate = *fault;
    } else {
      std::lock_guard lock(core->mutex);
      const auto& id = core->defaults[static_cast<int>(flow)][static_cast<int>(Role::eConsole)];
      EndpointRecord* e = id ? core->find(*id) : nullptr;
      if (e == nullptr || e->setup.state != DEVICE_STATE_ACTIVE)
        result.activate = AUDCLNT_E_DEVICE_INVALIDATED;
      else
        result.interface = std::make_shared<SimAudioClient>(core, core->new_client_locked(*e));
    }
    // Called without the core mutex, so the handler may use the client and the host straight away.
    handler->activate_completed(std::make_shared<SimActivateOperation>(std::move(result)));
  });
  // The client reaches the caller through the operation passed to the handler; the one returned
  // here carries no interface.
  return std::shared_ptr<ActivateAudioInterfaceAsyncOperation>(
      std::make_shared<SimActivateOperation>(ActivateResult{}));
}

void SimHost::ro_originate_error(HRESULT code, std::u16string_view message) {
  std::lock_guard lock(core_->mutex);
  core_->stats.originated_errors.emplace_back(code, std::u16string(message));
}

base::Result<std::shared_ptr<Event>, DWORD> SimHost::create_event(bool manual_reset, bool initially_set) {
  if (auto f = core_->take_fault(Step::CreateEvent)) return base::err(static_cast<DWORD>(*f));
  return std::shared_ptr<Event>(std::make_shared<SimEvent>(core_, manual_reset, initially_set));
}

// Waits for any one of the events and returns its index. An injected fault, an empty list, an
// event of another host and a request to wait for all of them each give WAIT_FAILED.
DWORD SimHost::wait_for_multiple_objects(std::span<const std::shared_ptr<Event>> events, bool wait_all,
                                         DWORD milliseconds, bool) {
  if (core_->take_fault(Step::Wait)) return WAIT_FAILED;
  std::vector<SimEvent*> sims;
  for (const auto& e : events) {
    auto* s = dynamic_cast<SimEvent*>(e.get());
    if (s == nullptr || s->core() != core_.get()) return WAIT_FAILED;
    sims.push_back(s);
  }
  if (sims.empty() || wait_all) return WAIT_FAILED;  // the layer waits for any one
  std::unique_lock lock(core_->wait_mutex);
  // The lowest set index wins and only that event is taken. If events 0 and 2 are set, this wait
  // returns 0 and event 2 stays set for the next one.
  auto ready = [&]() -> std::optional<DWORD> {
    for (std::size_t i = 0; i < sims.size(); ++i)
      if (sims[i]->take_locked()) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    return std::nullopt;
  };
  std::optional<DWORD> index;
  if (milliseconds == INFINITE) {
    // The index is stored inside the condition because testing an automatic event also resets it;
    // asking again after the wait would find it unset.
    core_->wait_changed.wait(lock, [&] { return (index = ready()).has_value(); });
  } else if (!core_->wait_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           [&] { return (index = ready()).has_value(); })) {
    return 0x102;  // WAIT_TIMEOUT
  }
  return *index;
}

base::Result<std::u16string, DWORD> SimHost::format_message(DWORD, MessageModule module, DWORD message_id, DWORD,
                                                            std::size_t buffer_units) {
  std::lock_guard lock(core_->mutex);
  const auto& table = module == MessageModule::Ntdll ? core_->ntdll_texts : core_->system_texts;
  auto it = table.find(message_id);
  if (it == table.end()) return base::err(ERROR_MR_MID_NOT_FOUND);
  // The buffer also needs room for the terminating zero: a text of 10 units needs 11, though the
  // zero is not part of the returned text.
  if (it->second.size() + 1 > buffer_units) return base::err(ERROR_INSUFFICIENT_BUFFER);
  return it->second;
}

bool SimHost::module_loaded(std::string_view name) {
  std::lock_guard lock(core_->mutex);
  return name == "NTDLL.DLL" && core_->ntdll_loaded;
}

base::Result<std::int64_t, DWORD> SimHost::query_performance_frequency() {
  if (auto f = core_->take_fault(Step::QueryPerformanceFrequency)) return base::err(static_cast<DWORD>(*f));
  // One tick is 100 ns, the unit of qpc_now, so counter values and packet times can be compared
  // without rounding.
  return std::int64_t{10'000'000};
}

base::Result<base::Thread, std::error_code> SimHost::create_thread(std::string name, base::ThreadBody body) {
  if (auto f = core_->take_fault(Step::CreateThread)) return base::err(std::error_code(*f, std::system_category()));
  return base::spawn_thread(std::move(name), 0, std::move(body));
}

// Produces the packets of real-time endpoints. Each pass lists the running streams under the core
// mutex, releases it, queues what is due for each stream, and sleeps until the next packet.
void SimHost::run_engine() {
  auto core = core_;
  std::unique_lock lock(core->mutex);
  while (!core->stopping) {
    struct Running {
      std::shared_ptr<ClientState> client;
      Signal signal;
      StreamSignal make;
      std::uint64_t generation = 0;
      bool never_overruns = false;
    };
    // Built anew on each pass, so removed endpoints, new streams and changed signals take effect
    // at the next one. The copies allow the work below to run without the core mutex.
    std::vector<Running> running;
    for (auto& e : core->endpoints) {
      if (!e.present || !e.setup.real_time) continue;
      for (auto& w : e.clients) {
        auto c = w.lock();
        if (!c) continue;
        std::lock_guard client_lock(c->mutex);
        if (c->started && !c->invalidated)
          running.push_back({c, e.setup.signal, e.stream_signal, e.signal_generation, e.setup.never_overruns});
      }
    }
    if (running.empty()) {
      // Sleeps without a time limit, which relies on start and the destructor notifying `changed`.
      core->changed.wait(lock);
      continue;
    }
    lock.unlock();
    // The engine wakes when the next packet of any stream is due (at the latest every 2 ms, to
    // look again at streams that wait for their reader), so a packet is not held back by a poll.
    auto wake = SteadyClock::now() + std::chrono::milliseconds(2);
    for (auto& r : running) {
      if (!r.client) continue;
      std::shared_ptr<SimEvent> event;
      {
        std::lock_guard client_lock(r.client->mutex);
        ClientState& c = *r.client;
        // Checked again because the stream may have been stopped or invalidated since the list was
        // made.
        if (!c.started || c.invalidated) continue;
        const std::uint32_t rate = c.format.samples_per_sec;
        const std::uint32_t period = std::max(1u, frames_of(c.period.default_period, rate));
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - c.paced_since);
        // The frames that should exist by now. After 25 ms at 48000 Hz that is 1200, so with a
        // period of 480 the loop below makes the packets ending at 480 and 960, and the one ending
        // at 1440 waits until 30 ms.
        const auto due = static_cast<std::uint64_t>(elapsed.count()) * rate / 1'000'000'000;
        while (due >= c.paced_frames + period) {
          DWORD flags = 0;
          std::size_t queued = 0;
          for (const auto& p : c.queue) queued += p.frames;
          // For such an endpoint the packet is put off, not dropped: paced_frames stays where it
          // is, so the missing packets follow once the reader has made room.
          if (queued + period > c.buffer_frames && r.never_overruns) {
            event = c.event;  // waits for the reader, who is woken to read what is there
            break;
          }
          // With a buffer of 960 frames and two unread packets of 480, a third would make 1440, so
          // both are dropped and the new one carries the flag. A held packet is kept, since the
          // reader still uses its data. Device positions go on counting over the dropped frames,
          // so the gap shows there as well.
          if (queued + period > c.buffer_frames) {
            // Nobody read in time: the engine drops what it held and says so on the next packet.
            while (c.queue.size() > (c.held ? 1u : 0u)) c.queue.pop_back();
            flags = AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
          }
          auto data = encode_frames(c.format, client_signal(c, r.signal, r.make, r.generation), c.signal_frame, period);
          enqueue_locked(c, std::move(data), period, flags);
          c.signal_frame += period;
          c.paced_frames += period;
          event = c.event;
        }
        // Rounded up so the engine does not wake a moment too early. For 448 frames at 44100 Hz
        // the time is 10'158'730.16 ns; waking at 10'158'730 would count 447 frames due, at
        // 10'158'731 it counts 448.
        const auto next =
            c.paced_since + std::chrono::nanoseconds(((c.paced_frames + period) * 1'000'000'000ull + rate - 1) / rate);
        // A stream whose packet is overdue waits for its reader: it is looked at again in 2 ms.
        if (next > SteadyClock::now()) wake = std::min(wake, std::chrono::time_point_cast<SteadyClock::duration>(next));
      }
      // Signalled once per pass, even if several packets were queued, so a reader has to go on
      // until the next packet size is 0 and not take one packet per wake-up.
      if (event) event->signal();
    }
    std::this_thread::sleep_until(wake);
    // Taken again before the loop tests `stopping`; as the sleep lasts at most about 2 ms,
    // shutdown is noticed soon without waking it.
    lock.lock();
  }
}

EndpointSpec default_microphone_spec() {
  EndpointSpec mic;
  mic.id = std::u16string(kDefaultMicrophoneId);
  mic.friendly_name = u"Microphone (simulated)";
  mic.device_desc = u"Microphone";
  mic.mix_format = extensible_format(48000, 2, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // Makes the engine feed this endpoint by the clock; without it, packets would come only from
  // push and push_raw.
  mic.real_time = true;
  return mic;
}

// The microphone is the first endpoint of the new host, so adding it also makes it the default for
// the capture roles if its specification is active.
std::shared_ptr<SimHost> make_default_host() {
  auto host = std::make_shared<SimHost>();
  host->add_endpoint(default_microphone_spec());
  return host;
}

}  // namespace vimse_capture::host
