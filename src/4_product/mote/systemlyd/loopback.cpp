#include "4_product/mote/systemlyd/loopback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace kvisl::mote::systemlyd {
namespace {

using namespace std::chrono_literals;
namespace lb = vimse_capture::loopback;

constexpr double kRate = 16000.0;
constexpr base::Nanos kSampleTime{62'500};  // one sample at 16 kHz
constexpr std::uint64_t kMinFill = 801;     // 50 ms
constexpr base::Nanos kHorizon = 500ms;
constexpr base::Nanos kPass = 100ms;
constexpr int kPassesPerDefaultCheck = 20;
constexpr base::Nanos kReportWait = 5s;
// A stream quiet this long may be one its stopped server holds: the server is asked, at most as
// often, whether it still answers.
constexpr base::Nanos kServerAsk = 1s;

base::Nanos elapsed_since(const LoopbackMixer& mixer, base::Instant now) {
  return std::max(now - mixer.start, base::Nanos{0});
}

void append_zeros(LoopbackSource& source, std::uint64_t z) { source.queue.insert(source.queue.end(), z, 0.0f); }

// Zeros committed to the source as fill (none under 801 samples).
void commit_fill(LoopbackSource& source, std::uint64_t due) {
  std::uint64_t z = due > source.emitted ? due - source.emitted : 0;
  if (z < kMinFill) z = 0;
  append_zeros(source, z);
  source.emitted += z;
  if (z > 0) {
    source.audio_last = false;
    source.cut_after_fill = 0;
  }
}

// One line for the audio lost since the last look, however many blocks it took.
void log_lost(LoopbackSource& source) {
  if (source.lost == 0) return;
  base::log::warn(log_target, "Meeting: {:.2f} s of system audio lost", static_cast<double>(source.lost) / kRate);
  source.lost = 0;
}

void send_if_any(LoopbackMixer& mixer, SampleBlock block) {
  if (block.empty()) return;
  if (mixer.sent) mixer.sent->fetch_add(block.size());
  (void)mixer.samples.send(std::move(block));
}

// What a stream's data callback carries.
struct CallbackState {
  std::shared_ptr<SharedMixer> mixer;
  std::size_t index = 0;
  Downmixer downmixer;
  const base::Clock* clock = nullptr;
  std::function<void()> inside_lock;
  std::shared_ptr<std::atomic<std::uint64_t>> delivered;
};

void deliver(CallbackState& state, std::span<const float> interleaved, const lb::StreamInstants& at) {
  const SampleBlock mono = downmix_block_at(state.downmixer, interleaved, at.capture);
  auto mixer = state.mixer->lock();
  if (mixer.was_poisoned()) return;
  // Counted as it reaches the mixer, before it is placed: a block that breaks the mixer was given.
  if (state.delivered) state.delivered->fetch_add(mono.size());
  if (state.inside_lock) state.inside_lock();
  push_loopback_block(*mixer, state.index, mono, at.capture, state.clock->monotonic(), at.capture_may_be_early);
}

void on_loopback_f32(CallbackState& state, std::span<const float> samples, const lb::StreamInstants& at) {
  deliver(state, samples, at);
}

void on_loopback_i16(CallbackState& state, std::span<const std::int16_t> samples, const lb::StreamInstants& at) {
  std::vector<float> floats(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) floats[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
  deliver(state, floats, at);
}

void on_loopback_error(std::atomic<bool>& ended, const lb::StreamError& error) {
  if (error.kind == lb::StreamError::Kind::RealtimeRefused || error.kind == lb::StreamError::Kind::Xrun) {
    base::log::debug(log_target, "Meeting: loopback stream notice ({})", error.text);
    return;
  }
  base::log::warn(log_target, "Meeting: loopback stream error ({})", error.text);
  ended.store(true);
}

// The endpoints to capture: the defaults found among the listed ones, else the routed default.
std::vector<std::shared_ptr<lb::OutputEndpoint>> choose_endpoints(lb::LoopbackHost& host,
                                                                 std::shared_ptr<lb::OutputEndpoint> routed,
                                                                 const lb::DefaultOutputIds& ids) {
  std::vector<std::string> wanted;
  if (ids.console) wanted.push_back(*ids.console);
  if (ids.communications && ids.communications != ids.console) wanted.push_back(*ids.communications);

  std::vector<std::shared_ptr<lb::OutputEndpoint>> listed;
  try {
    auto found = host.endpoints();
    if (found)
      listed = std::move(*found);
    else
      base::log::warn(log_target, "Meeting: the output devices could not be listed ({})", found.error());
  } catch (...) {
    base::log::warn(log_target, "Meeting: an output device left while being listed");
    listed.clear();
  }

  std::vector<std::shared_ptr<lb::OutputEndpoint>> chosen;
  for (const auto& id : wanted) {
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e && e->id() == id; });
    if (it == listed.end()) continue;
    chosen.push_back(*it);
    listed.erase(it);
  }
  if (chosen.empty()) {
    base::log::warn(log_target, "Meeting: no concrete default output; trying the routed default");
    chosen.push_back(std::move(routed));
  }
  return chosen;
}

void run_loopback(SampleSender samples, base::Receiver<Unit> stop, base::Sender<std::int32_t> report,
                  std::shared_ptr<std::atomic<bool>> ended, LoopbackEnv env) {
  const base::Clock& clock = *env.clock;
  auto send_report = [&](std::int32_t code) {
    (void)report.send(code);
    report = base::Sender<std::int32_t>();
  };

  std::shared_ptr<lb::OutputEndpoint> routed;
  try {
    auto found = env.host->default_output();
    if (found) routed = std::move(*found);
  } catch (...) {
    routed.reset();
  }
  if (!routed) {
    send_report(no_default_output);
    return;
  }

  std::optional<lb::DefaultOutputIds> ids_at_start = lb::default_output_ids(*env.host);
  const auto endpoints = choose_endpoints(*env.host, std::move(routed), ids_at_start.value_or(lb::DefaultOutputIds{}));

  auto mixer = std::make_shared<SharedMixer>();
  {
    auto m = mixer->lock();
    m->samples = std::move(samples);
    m->sources.resize(endpoints.size());
    m->start = env.origin ? std::min(*env.origin, clock.monotonic()) : clock.monotonic();
    m->sent = env.sent ? env.sent : std::make_shared<std::atomic<std::uint64_t>>(0);
    // What earlier captures sent is on the track already: every source goes on from its end.
    const std::uint64_t held = m->sent->load();
    for (auto& source : m->sources) source.emitted = held;
  }

  std::vector<std::unique_ptr<lb::LoopbackStream>> streams;
  std::int32_t last_code = did_not_open;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    try {
      auto config = endpoints[i]->default_config();
      if (!config) {
        base::log::warn(log_target, "Meeting: loopback endpoint {} has no format ({})", i, config.error());
        last_code = no_format;
        continue;
      }
      CallbackState state{mixer,  i, Downmixer(config->channels, config->sample_rate), &clock, env.inside_mixer_lock,
                          env.delivered};
      lb::DataCallback data;
      switch (config->format.kind) {
        case lb::SampleFormat::Kind::I16:
          data = lb::I16Callback([state](std::span<const std::int16_t> s, const lb::StreamInstants& at) mutable {
            on_loopback_i16(state, s, at);
          });
          break;
        case lb::SampleFormat::Kind::F32:
          data = lb::F32Callback([state](std::span<const float> s, const lb::StreamInstants& at) mutable {
            on_loopback_f32(state, s, at);
          });
          break;
        case lb::SampleFormat::Kind::Other:
          base::log::warn(log_target, "Meeting: loopback sample format {} not handled", config->format.name);
          last_code = format_not_handled;
          continue;
      }
      auto built = endpoints[i]->build_loopback_stream(
          *config, std::move(data), [ended](const lb::StreamError& e) { on_loopback_error(*ended, e); });
      if (!built) {
        base::log::warn(log_target, "Meeting: loopback endpoint {} did not open ({})", i, built.error());
        last_code = did_not_open;
        continue;
      }
      auto stream = std::move(*built);
      if (auto started = stream->start(); !started) {
        base::log::warn(log_target, "Meeting: loopback endpoint {} did not start ({})", i, started.error());
        stream.reset();
        last_code = did_not_start;
        continue;
      }
      streams.push_back(std::move(stream));
      auto m = mixer->lock();
      if (!m.was_poisoned()) m->sources[i].live = true;
    } catch (...) {
      base::log::warn(log_target, "Meeting: an output device left while being opened");
    }
  }
  if (streams.empty()) {
    send_report(last_code);
    return;
  }
  if (streams.size() < endpoints.size())
    base::log::warn(log_target, "Meeting: system audio from {} of {} default endpoints", streams.size(),
                    endpoints.size());
  send_report(0);

  std::optional<base::Instant> asked_server;
  bool server_holds = false;
  for (int pass = 1;; ++pass) {
    auto got = stop.recv_until(clock, clock.monotonic() + kPass);
    if (got || got.error() == base::RecvError::Closed) break;
    bool quiet = false;
    {
      auto m = mixer->lock();
      if (!m.was_poisoned())
        quiet = std::any_of(m->sources.begin(), m->sources.end(),
                            [](const LoopbackSource& s) { return s.live && s.quiet >= kServerAsk; });
    }
    // Asked without the mixer's lock: the answer may take a moment, and the streams deliver under it.
    if (!quiet) {
      server_holds = false;
    } else if (!asked_server || clock.monotonic() - *asked_server >= kServerAsk) {
      asked_server = clock.monotonic();
      server_holds = std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s->held_by_server(); });
    }
    {
      auto m = mixer->lock();
      if (!m.was_poisoned()) flush_loopback(*m, clock.monotonic(), server_holds);
    }
    if (pass % kPassesPerDefaultCheck == 0 && !ended->load()) {
      // A question that failed is no change: its deadline may have passed while the process was
      // stopped, or the server was too busy to answer; the next check asks again.
      const auto ids = lb::default_output_ids(*env.host);
      if (ids && !ids_at_start) {
        ids_at_start = ids;
      } else if (ids && *ids != *ids_at_start) {
        base::log::warn(log_target, "Meeting: the default output changed; loopback starts again");
        ended->store(true);
      }
    }
  }

  // Each stream stops as it goes, and its callbacks with it.
  streams.clear();
  {
    auto m = mixer->lock();
    if (!m.was_poisoned()) send_if_any(*m, final_loopback_block(*m, clock.monotonic()));
    m->samples = SampleSender();
  }
}

}  // namespace

Downmixer::Downmixer(std::uint16_t channel_count, std::uint32_t sample_rate)
    : channels(std::max<std::uint64_t>(channel_count, 1)),
      ratio(static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)) / kRate),
      sample_rate(sample_rate) {}

std::vector<float> downmix_block(Downmixer& d, std::span<const float> interleaved) {
  const std::size_t frames = interleaved.size() / d.channels;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(frames) / d.ratio) + 1);
  const float* p = interleaved.data();
  for (std::size_t f = 0; f < frames; ++f, p += d.channels) {
    double m = 0.0;
    for (std::uint64_t c = 0; c < d.channels; ++c) m += p[c];
    m /= static_cast<double>(d.channels);
    d.frames += 1.0;
    d.sum += m;
    d.count += 1;
    if (d.frames >= d.ratio) {
      out.push_back(static_cast<float>(d.sum / d.count));
      d.frames -= d.ratio;
      d.sum = 0.0;
      d.count = 0;
    }
  }
  return out;
}

std::vector<float> downmix_block_at(Downmixer& d, std::span<const float> interleaved, base::Instant capture) {
  const base::Nanos break_at = kSampleTime * static_cast<std::int64_t>(kMinFill);
  if (d.next && (capture - *d.next >= break_at || *d.next - capture >= break_at)) {
    d.frames = 0.0;
    d.sum = 0.0;
    d.count = 0;
  }
  if (d.sample_rate > 0) {
    const auto frames = static_cast<std::int64_t>(interleaved.size() / d.channels);
    d.next = capture + base::Nanos{frames * 1'000'000'000 / d.sample_rate};
  }
  return downmix_block(d, interleaved);
}

std::uint64_t due_by(base::Nanos end) {
  return static_cast<std::uint64_t>(std::max(end, base::Nanos{0}).count() / kSampleTime.count());
}

BlockPlace place_block(LoopbackSource& source, base::Nanos capture, std::uint64_t n, bool may_be_early) {
  const std::uint64_t at = due_by(capture);
  BlockPlace place;
  // After the stream's own audio, a step of 50 ms or more is audio lost (the sound server dropped
  // what it could not hold), or an overlap. The stretch after it settles on the earliest of its
  // first second's instants that cannot be early, as a start does (StartSettle says why).
  const bool step = !StartSettle::settling(source.given) && source.audio_last &&
                    (at >= source.emitted + kMinFill || source.emitted >= at + kMinFill);
  if (step) {
    source.settle = StartSettle{};
    source.given = 0;
    ++source.steps;
  }
  if (StartSettle::settling(source.given)) {
    place.zeros = source.settle.add(static_cast<std::int64_t>(at) - static_cast<std::int64_t>(source.given),
                                    source.emitted, source.given, may_be_early);
    place.dropped = source.settle.take_cut(n);
    if (step) source.lost += place.zeros + place.dropped;
    // Further on in the stretch, a step of 50 ms or more up from where it was placed is audio the
    // server dropped while its queue drained: the blocks before it went by a full queue's replies,
    // early by that much.
    else if (source.settle.count() > 1 && place.zeros >= kMinFill) source.lost += place.zeros;
    if (source.steps == 0 && !StartSettle::settling(source.given + n))
      base::log::info(log_target, "Meeting: the system track's start settled at {}", source.settle.summary());
  } else if (!source.audio_last) {
    // After fill, which holds no audio that could be out by the instants' jitter.
    if (at > source.emitted) place.zeros = at - source.emitted;
    place.dropped = std::min(n, source.emitted > at ? source.emitted - at : 0);
    // Judged over all the blocks cut since the fill, which a stream's 10 to 20 ms blocks each
    // stay under: less than 50 ms in all is the instants' jitter.
    const bool counted = source.cut_after_fill >= kMinFill;
    source.cut_after_fill += place.dropped;
    if (source.cut_after_fill >= kMinFill) source.lost += counted ? place.dropped : source.cut_after_fill;
  }
  source.emitted += place.zeros + (n - place.dropped);
  source.given += n;
  source.placed = true;
  if (n > place.dropped) source.audio_last = true;
  return place;
}

SampleBlock mix_sources(std::vector<LoopbackSource>& sources) {
  if (sources.empty()) return {};
  std::size_t k = sources.front().queue.size();
  for (const auto& s : sources) k = std::min(k, s.queue.size());
  if (k == 0) return {};
  SampleBlock out(k, 0.0f);
  for (auto& s : sources) {
    for (std::size_t i = 0; i < k; ++i) out[i] += s.queue[i];
    s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(k));
  }
  if (sources.size() > 1)
    for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
  return out;
}

void push_loopback_block(LoopbackMixer& mixer, std::size_t index, std::span<const float> block, base::Instant capture,
                         base::Instant now, bool may_be_early) {
  if (index >= mixer.sources.size()) return;
  auto& source = mixer.sources[index];
  source.live = true;
  source.quiet = base::Nanos{0};
  // A capture instant is never later than the block's arrival. One that says so is cut to it, and
  // then no longer the server's word: a monitor's reply counts in what its sink has yet to play,
  // so a block read as soon as the sink took it comes before its instant. Cut, it may be early.
  const base::Instant heard = std::min(capture, now);
  may_be_early = may_be_early || capture > now;
  if (!source.placed && heard < mixer.start) {
    // Heard before the track begins: kept, it would put all that follows late by that much.
    const auto early = static_cast<std::size_t>((mixer.start - heard).count() / kSampleTime.count());
    block = block.subspan(std::min(early, block.size()));
    if (block.empty()) return;
  }
  const base::Nanos captured = elapsed_since(mixer, heard);
  const BlockPlace place = place_block(source, captured, block.size(), may_be_early);
  append_zeros(source, place.zeros);
  source.queue.insert(source.queue.end(), block.begin() + static_cast<std::ptrdiff_t>(place.dropped), block.end());
  send_if_any(mixer, mix_sources(mixer.sources));
}

void flush_loopback(LoopbackMixer& mixer, base::Instant now, bool server_holds) {
  const base::Nanos elapsed = elapsed_since(mixer, now);
  const base::Nanos horizon = elapsed > kHorizon ? elapsed - kHorizon : base::Nanos{0};
  const base::Nanos step =
      mixer.last_flush ? std::clamp(now - *mixer.last_flush, base::Nanos{0}, kLongestStep) : base::Nanos{0};
  mixer.last_flush = now;
  for (auto& source : mixer.sources) {
    // While a stream runs, its fill waits: a late backlog may still bring the audio of that time.
    // A server that holds the stream hands on all it kept when it runs again: its time is no hold.
    if (!server_holds) source.quiet += step;
    if (!source.live || source.quiet >= kProvisionalHold) commit_fill(source, due_by(horizon));
    log_lost(source);
  }
  send_if_any(mixer, mix_sources(mixer.sources));
}

SampleBlock final_loopback_block(LoopbackMixer& mixer, base::Instant now) {
  const base::Nanos end = elapsed_since(mixer, now);
  for (auto& source : mixer.sources) {
    commit_fill(source, due_by(end));
    log_lost(source);
  }
  SampleBlock out = mix_sources(mixer.sources);
  if (mixer.sources.size() > 1) {
    std::size_t longest = 0;
    for (const auto& s : mixer.sources) longest = std::max(longest, s.queue.size());
    for (auto& s : mixer.sources) append_zeros(s, longest - s.queue.size());
    SampleBlock rest = mix_sources(mixer.sources);
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

void send_silence_up_to(const LoopbackEnv& env, const SampleSender& samples, base::Instant now) {
  if (!env.origin || !env.sent) return;
  const std::uint64_t due = due_by(now - *env.origin);
  const std::uint64_t held = env.sent->load();
  if (due <= held) return;
  env.sent->fetch_add(due - held);
  (void)samples.send(SampleBlock(due - held, 0.0f));
}

base::Result<LoopbackHandle, std::int32_t> start_loopback(SampleSender samples, const LoopbackEnv& env) {
  const base::Clock& clock = *env.clock;
  const base::Instant deadline = clock.monotonic() + kReportWait;
  LoopbackEnv thread_env = env;
  if (!thread_env.host) thread_env.host = vimse_capture::loopback::current_loopback_host();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto [stop_tx, stop_rx] = base::make_channel<Unit>();
  auto [report_tx, report_rx] = base::make_channel<std::int32_t>();
  auto thread = base::spawn_thread(
      loopback_thread_name, 0,
      [samples = std::move(samples), stop = std::move(stop_rx), report = std::move(report_tx), ended,
       thread_env = std::move(thread_env)]() mutable {
        run_loopback(std::move(samples), std::move(stop), std::move(report), std::move(ended), std::move(thread_env));
      });
  if (!thread) return base::err(thread_refused);
  auto report = report_rx.recv_until(clock, deadline);
  if (!report) return base::err(no_report);  // the thread is let go; it ends once it sees the stop sender gone
  if (*report != 0) {
    thread->join();
    return base::err(*report);
  }
  return LoopbackHandle{std::move(stop_tx), std::move(ended), std::move(*thread)};
}

void stop_loopback(LoopbackHandle handle) {
  handle.stop = base::Sender<Unit>();
  // A panic of the thread was reported at its edge; here it only ends.
  if (handle.thread.joinable()) handle.thread.join();
  handle.ended.reset();
}

}  // namespace kvisl::mote::systemlyd
