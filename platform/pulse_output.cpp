#include "platform/pulse_output.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/pulse_session.hpp"

namespace platform {
namespace {

using pulse::Session;
using namespace std::chrono_literals;

// Generous: the server is local, but the machine may be busy.
constexpr auto kCallLimit = 10s;
constexpr const char* kLoopName = "output_pulse";

base::Result<std::unique_ptr<Session>, std::string> connect() {
  auto session = Session::connect(kLoopName, pulse::deadline_in(kCallLimit));
  if (!session) return base::err("PulseAudio: " + session.error());
  return std::move(*session);
}

std::string failure_text(Session& session, std::string_view what) {
  Session::Lock held(session);
  const std::string why = session.connected_locked() ? std::string("no answer in time") : session.error_text_locked();
  return std::string(what) + ": " + why;
}

struct SinkEntry {
  std::string name;
  std::optional<std::string> description;
  bool mute = false;
};

struct SinkList {
  Session* session = nullptr;
  std::vector<SinkEntry> sinks;
};

void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto* list = static_cast<SinkList*>(userdata);
  SinkEntry entry;
  entry.name = info->name != nullptr ? info->name : "";
  if (info->description != nullptr) entry.description = info->description;
  entry.mute = info->mute != 0;
  list->sinks.push_back(std::move(entry));
}

base::Result<std::vector<SinkEntry>, std::string> list_sinks(Session& session, const char* only) {
  SinkList list;
  list.session = &session;
  pa_operation* op = nullptr;
  {
    Session::Lock held(session);
    op = only != nullptr ? pa_context_get_sink_info_by_name(session.context(), only, collect_sink, &list)
                         : pa_context_get_sink_info_list(session.context(), collect_sink, &list);
  }
  if (!session.finish(op, pulse::deadline_in(kCallLimit))) return base::err(failure_text(session, "listing the sinks"));
  return std::move(list.sinks);
}

// The server's name for its default sink.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

// One sound on its way to a sink; touched on the loop's thread under the loop's lock.
struct Playback {
  Session* session = nullptr;
  std::vector<float> samples;
  std::size_t written = 0;  // bytes
  bool draining = false;
  bool drained = false;
  bool failed = false;
  bool was_ready = false;
};

void playback_drained(pa_stream*, int success, void* userdata) {
  auto* p = static_cast<Playback*>(userdata);
  if (success != 0)
    p->drained = true;
  else
    p->failed = true;
  p->session->notify();
}

void playback_writable(pa_stream* stream, std::size_t nbytes, void* userdata) {
  auto* p = static_cast<Playback*>(userdata);
  const std::size_t total = p->samples.size() * sizeof(float);
  const std::size_t n = std::min(nbytes, total - p->written);
  if (n > 0) {
    if (pa_stream_write(stream, reinterpret_cast<const std::byte*>(p->samples.data()) + p->written, n, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
      p->failed = true;
      p->session->notify();
      return;
    }
    p->written += n;
  }
  if (p->written == total && !p->draining) {
    p->draining = true;
    pa_operation* op = pa_stream_drain(stream, playback_drained, p);
    if (op == nullptr)
      p->failed = true;
    else
      pa_operation_unref(op);
    p->session->notify();
  }
}

void playback_state(pa_stream* stream, void* userdata) {
  auto* p = static_cast<Playback*>(userdata);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) p->was_ready = true;
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) p->failed = true;
  p->session->notify();
}

class PulseAudioOutput final : public AudioOutput {
 public:
  base::Result<std::vector<OutputDevice>, std::string> list_devices() override {
    auto session = TRY(connect());
    auto sinks = TRY(list_sinks(*session, nullptr));
    std::vector<OutputDevice> out;
    out.reserve(sinks.size());
    for (auto& s : sinks) out.push_back(OutputDevice{std::move(s.name), std::move(s.description)});
    return out;
  }

  base::Result<OutputDevice, std::string> default_device() override {
    auto session = TRY(connect());
    auto sinks = TRY(list_sinks(*session, kDefaultSink));
    if (sinks.empty()) return base::err(std::string("no output device is available"));
    return OutputDevice{std::move(sinks.front().name), std::move(sinks.front().description)};
  }

  base::Result<void, std::string> play(const OutputDevice& device, const Sound& sound, float volume) override {
    if (sound.channels == 0 || sound.sample_rate == 0 || sound.channels > PA_CHANNELS_MAX)
      return base::err(std::string("the sound has no valid format"));
    auto session = TRY(connect());
    Playback p;
    p.session = session.get();
    p.samples.reserve(sound.samples.size());
    // The volume is a plain factor on the samples, applied here so that the sink's own volume
    // stays the user's.
    for (float s : sound.samples) p.samples.push_back(s * volume);
    if (p.samples.empty()) return {};

    pa_sample_spec sample{};
    sample.format = PA_SAMPLE_FLOAT32LE;
    sample.rate = sound.sample_rate;
    sample.channels = static_cast<std::uint8_t>(sound.channels);
    pa_stream* stream = nullptr;
    {
      Session::Lock held(*session);
      stream = pa_stream_new(session->context(), "Kvisla sound", &sample, nullptr);
      if (stream == nullptr) return base::err("PulseAudio: " + session->error_text_locked());
      pa_stream_set_state_callback(stream, playback_state, &p);
      pa_stream_set_write_callback(stream, playback_writable, &p);
      if (pa_stream_connect_playback(stream, device.id.c_str(), nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        const std::string why = session->error_text_locked();
        pa_stream_unref(stream);
        return base::err("PulseAudio: " + why);
      }
    }
    const double seconds =
        static_cast<double>(sound.samples.size()) / sound.channels / static_cast<double>(sound.sample_rate);
    const auto limit = kCallLimit + std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    session->wait([&] { return p.drained || p.failed; }, pulse::deadline_in(std::chrono::duration_cast<std::chrono::milliseconds>(limit)));

    bool drained = false;
    bool left = false;
    std::string why;
    {
      Session::Lock held(*session);
      drained = p.drained;
      // A stream that played and then failed lost its sink under it.
      left = !drained && p.was_ready && (p.failed || !session->connected_locked());
      if (!drained) why = session->connected_locked() ? std::string("the sound did not end in time") : session->error_text_locked();
      if (!drained && p.failed && session->connected_locked()) why = pa_strerror(pa_context_errno(session->context()));
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (left) throw OutputDeviceLeft{};
    if (!drained) return base::err("PulseAudio: " + why);
    return {};
  }

  std::optional<bool> output_muted() override {
    auto session = connect();
    if (!session) return std::nullopt;
    auto sinks = list_sinks(**session, kDefaultSink);
    if (!sinks || sinks->empty()) return std::nullopt;
    return sinks->front().mute;
  }

  void set_output_muted(bool muted) override {
    auto session = connect();
    if (!session) return;
    pa_operation* op = nullptr;
    {
      Session::Lock held(**session);
      op = pa_context_set_sink_mute_by_name((*session)->context(), kDefaultSink, muted ? 1 : 0, nullptr, nullptr);
    }
    (void)(*session)->finish(op, pulse::deadline_in(kCallLimit));
  }
};

}  // namespace

std::shared_ptr<AudioOutput> make_pulse_audio_output() { return std::make_shared<PulseAudioOutput>(); }

}  // namespace platform
