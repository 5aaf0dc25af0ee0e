#include "4_product/mote/capture/mic_track.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/log.hpp"

namespace kvisl::mote {
namespace {

using namespace std::chrono_literals;
using vimse_recorder::RecorderError;

constexpr std::uint64_t kZeroReopenRun = 320'000;   // 20 s
constexpr std::uint64_t kSilentRun = 480'000;       // 30 s
constexpr base::Nanos kZeroReopenSpacing = 60s;
constexpr base::Nanos kNoticeWait = 1s;
// A step of the instants this long (50 ms at 16 kHz) or longer is audio lost, not jitter.
constexpr std::int64_t kLostAt = 801;

// The one line for microphone audio that never reached the track, wherever it was found.
void log_mic_loss(std::uint64_t frames, std::int64_t rate) {
  base::log::warn(opptak_target, "Meeting: {:.2f} s of microphone audio lost",
                  static_cast<double>(frames) / static_cast<double>(rate));
}

class RecorderAdapter final : public MeetingRecorder {
 public:
  explicit RecorderAdapter(std::unique_ptr<vimse_recorder::Recorder> recorder) : recorder_(std::move(recorder)) {}
  base::Result<void, vimse_recorder::StartError> start(std::unique_ptr<vimse_recorder::Sink> sink) override {
    return recorder_->start(std::move(sink));
  }
  base::Result<vimse_recorder::StopReport, RecorderError> stop(std::optional<base::Instant> heard_until) override {
    return recorder_->stop(heard_until);
  }
  base::Result<void, RecorderError> close() override { return recorder_->close(); }

 private:
  std::unique_ptr<vimse_recorder::Recorder> recorder_;
};

}  // namespace

std::unique_ptr<MeetingRecorder> wrap_recorder(std::unique_ptr<vimse_recorder::Recorder> recorder) {
  return std::make_unique<RecorderAdapter>(std::move(recorder));
}

MeetingMicSink::MeetingMicSink(WriterPart part, MicSinkEnv env)
    : part_(std::move(part)),
      env_(std::move(env)),
      start_(env_.clock->monotonic()),
      keeping_(env_.origin.has_value()),
      joined_at_(part_.teller ? part_.teller->mikrofon_lengde.load() : 0) {}

MeetingMicSink::~MeetingMicSink() {
  if (part_.slot) write_kept();
}

WriterPart MeetingMicSink::take_part() {
  write_kept();
  return std::move(part_);
}

namespace {

// Silence into the track, written as a muted block is (no level, no sound count).
void write_mic_silence(const WriterPart& part, std::uint64_t samples) {
  const std::vector<float> silence(static_cast<std::size_t>(std::min<std::uint64_t>(samples, 16'000)), 0.0f);
  for (std::uint64_t left = samples; left > 0;) {
    const std::uint64_t piece = std::min<std::uint64_t>(left, silence.size());
    write_mic_block(part, std::span<const float>(silence).first(piece), true);
    left -= piece;
  }
}

}  // namespace

std::uint64_t MeetingMicSink::written() const { return part_.teller->mikrofon_lengde.load() - joined_at_; }

void MeetingMicSink::write_silence(std::uint64_t frames, std::size_t channels) {
  write_mic_silence(part_, frames * channels);
}

void MeetingMicSink::settle_start(base::Instant heard, bool may_be_early, std::int64_t rate, std::size_t channels) {
  const auto frames_between = [rate](base::Instant from, base::Instant to) {
    return (to - from).count() * rate / 1'000'000'000;
  };
  const auto span_of = [rate](std::int64_t frames) { return base::Nanos{frames * 1'000'000'000 / rate}; };
  bool joins = false;
  if (!anchor_) {
    // On the meeting's timeline the track stands at what it held as this sink began: a
    // microphone opened again (after a sleep, a dead stream) joins it where its instants put it,
    // as the system track does.
    anchor_ = env_.origin ? *env_.origin + span_of(static_cast<std::int64_t>(joined_at_))
                          : heard - span_of(static_cast<std::int64_t>(frames_));
    joins = env_.origin && joined_at_ > 0;
  }
  const std::uint64_t given = frames_ - segment_;
  if (!StartSettle::settling(given)) return;
  const std::int64_t estimate = frames_between(*anchor_, heard) - static_cast<std::int64_t>(given);
  // The kept blocks go after the silence still owed, so both count as written.
  const std::uint64_t silence = settle_.add(estimate, written() + owed_ + kept_frames(), given, may_be_early);
  // A microphone opened again joins a track that held its audio: the time it was away is audio
  // lost, beyond the placement's tolerance (5 ms); within it, it is the placement's silence.
  // Further on in the stretch, a step of 50 ms or more up from where it was placed is audio the
  // server dropped while its queue drained: the blocks before it went by a full queue's replies,
  // early by that much.
  const bool away = joins && static_cast<std::int64_t>(silence) >= rate / 200;
  if (away || (settle_.count() > 1 && static_cast<std::int64_t>(silence) >= kLostAt))
    log_mic_loss(silence, rate);
  else if (joins && silence > 0)
    base::log::info(opptak_target, "Meeting: {:.1f} s of silence in the microphone track",
                    static_cast<double>(silence) / static_cast<double>(rate));
  owed_ += silence;
  owed_channels_ = channels;
  // The device's own word for when the stretch's first frame was heard, as settled so far.
  heard_from_ = *anchor_ + span_of(settle_.settled());
}

void MeetingMicSink::deliver(const vimse_recorder::AudioChunk& chunk) {
  const std::size_t channels = std::max<std::size_t>(chunk.channels, 1);
  const std::size_t n = std::min(chunk.samples.size(), chunk.valid_frames * channels);
  // The instant the block was heard: a recorder starved of the processor delivers its backlog
  // late, and the mute of that time is what counts.
  const base::Instant now = env_.clock->monotonic();
  const std::int64_t rate = chunk.sample_rate > 0 ? chunk.sample_rate : static_cast<std::int64_t>(kMeetingRate);
  const auto span_of = [rate](std::uint64_t frames) {
    return base::Nanos{static_cast<std::int64_t>(frames) * 1'000'000'000 / rate};
  };
  // The recorder put silence where it lost audio, so the track keeps its time; only the log tells.
  if (chunk.lost_frames > 0) log_mic_loss(chunk.lost_frames, rate);
  if (!first_audio_) first_audio_ = std::max(now - start_, base::Nanos{0});
  // Past the stop's end the track holds no more, and the instants run on from it: no gap.
  const OpptakTeller& t = *part_.teller;
  if (chunk.heard && anchor_ && !StartSettle::settling(frames_ - segment_) &&
      room_before_end(t, t.mikrofon_lengde.load(), 1) > 0 && part_.epoch == part_.epochs->load()) {
    // Past its start the track goes by the instants too, as the system track does: a block heard
    // 50 ms or more after the track's end follows audio the sound server dropped (a stop longer
    // than its buffer holds), whose time is silence; one heard as much before it overlaps what the
    // track holds, and that much of it goes. Closer, the instants' jitter is no gap. The stretch
    // after the step settles as a start does (StartSettle says why).
    const std::int64_t off = (*chunk.heard - (*anchor_ + span_of(written()))).count() * rate / 1'000'000'000;
    if (off >= kLostAt || off <= -kLostAt) {
      log_mic_loss(static_cast<std::uint64_t>(off >= 0 ? off : -off), rate);
      segment_ = frames_;
      settle_ = StartSettle{};
    }
  }
  const bool settling = StartSettle::settling(frames_ - segment_);
  if (chunk.heard) settle_start(*chunk.heard, chunk.heard_may_be_early, rate, channels);
  // A stretch's first blocks may come before the sound server's first timing reply, and its first
  // replies may be late (on a busy machine by many milliseconds): written at once, they would stand
  // where the first instant put them, and a later, earlier instant could only move what follows.
  // Kept over the stretch's first second, they go where its earliest instant puts them.
  if (keeping_ && StartSettle::settling(frames_ - segment_ + chunk.valid_frames)) {
    const std::span<const float> samples = chunk.samples.first(n);
    kept_.push_back(Kept{{samples.begin(), samples.end()}, chunk.valid_frames, channels, rate, frames_, now});
    frames_ += chunk.valid_frames;
    return;
  }
  write_kept();
  write_block(chunk.samples.first(n), chunk.valid_frames, channels, rate, frames_, now);
  frames_ += chunk.valid_frames;
  if (segment_ == 0 && settling && settle_.count() > 0 && !StartSettle::settling(frames_))
    base::log::info(opptak_target, "Meeting: the microphone track's start settled at {}", settle_.summary());
}

void MeetingMicSink::write_block(std::span<const float> samples, std::size_t frames, std::size_t channels,
                                 std::int64_t rate, std::uint64_t at, base::Instant delivered) {
  const auto span_of = [rate](std::uint64_t n) {
    return base::Nanos{static_cast<std::int64_t>(n) * 1'000'000'000 / rate};
  };
  if (!heard_from_) heard_from_ = delivered - span_of(at + frames);
  base::Instant heard = *heard_from_ + span_of(at - segment_);
  if (const base::Instant end = heard + span_of(frames); end > delivered) {
    heard_from_ = *heard_from_ - (end - delivered);
    heard = heard - (end - delivered);
  }
  const auto cut = static_cast<std::size_t>(settle_.take_cut(frames));
  const std::size_t skip = std::min(samples.size(), cut * channels);
  if (skip < samples.size()) write_mic_block(part_, samples.subspan(skip), mic_muted(env_.mute, heard));
}

// The kept blocks, each muted by when it was heard: after the silence the earliest instant put
// before them, or, with no instant yet, where the track ends, as they would have been at once.
void MeetingMicSink::write_kept() {
  // An earlier instant takes back silence not yet written before it cuts audio.
  if (owed_ > 0) write_silence(owed_ - settle_.take_cut(owed_), owed_channels_);
  owed_ = 0;
  for (const Kept& k : kept_) write_block(k.samples, k.frames, k.channels, k.rate, k.at, k.delivered);
  kept_.clear();
}

void write_mic_block(const WriterPart& part, std::span<const float> samples, bool muted) {
  auto slot = part.slot->lock();
  if (part.epoch != part.epochs->load()) return;
  OpptakTeller& t = *part.teller;
  // What the recorder gives after the stop's instant is past the meeting's end.
  samples = samples.first(room_before_end(t, t.mikrofon_lengde.load(), samples.size()));
  if (samples.empty()) return;
  const std::uint64_t n = samples.size();
  t.mikrofon_lengde.fetch_add(n);
  bool written = true;
  if (muted) {
    t.mikrofon_nullrekke.store(0);
    if (*slot) {
      const std::vector<float> silence(n, 0.0f);
      written = (*slot)->write(silence);
    }
  } else {
    // A NaN is not zero.
    const bool sound = std::any_of(samples.begin(), samples.end(), [](float s) { return !(s == 0.0f); });
    if (sound) {
      t.mikrofon_nullrekke.store(0);
      t.mikrofon_stille.store(false);
      t.mikrofon_med_lyd.fetch_add(n);
    } else if (t.mikrofon_nullrekke.fetch_add(n) + n >= kSilentRun) {
      t.mikrofon_stille.store(true);
    }
    float peak = 0.0f;
    for (const float s : samples)
      if (std::fabs(s) > peak) peak = std::fabs(s);
    raise_peak(t.mikrofon_topp, peak);
    if (*slot) written = (*slot)->write(samples);
  }
  if (!written) note_write_failure(t);
}

base::Result<void, MicStartFailure> send_recorder_command(MeetingRecorder& recorder, WriterPart part,
                                                         const MicSinkEnv& env) {
  auto started = recorder.start(std::make_unique<MeetingMicSink>(std::move(part), env));
  if (started) return {};
  auto* sink = dynamic_cast<MeetingMicSink*>(started.error().sink.get());
  return base::err(MicStartFailure{std::move(started.error().error), sink != nullptr ? sink->take_part() : WriterPart{}});
}

WriterPart stop_meeting_recorder(std::unique_ptr<MeetingRecorder> recorder, WriterPart part,
                                 std::optional<base::Instant> origin) {
  if (!recorder) return part;
  std::optional<base::Instant> heard_until;
  if (const std::uint64_t end = part.teller ? part.teller->slutt.load() : OpptakTeller::kNoEnd;
      origin && end != OpptakTeller::kNoEnd)
    heard_until = *origin + base::Nanos{static_cast<std::int64_t>(end) * 1'000'000'000 /
                                        static_cast<std::int64_t>(kMeetingRate)};
  auto stopped = recorder->stop(heard_until);
  std::unique_ptr<MeetingMicSink> sink;
  if (stopped) sink = stopped->take_sink<MeetingMicSink>();
  if (sink) {
    part = sink->take_part();
  } else {
    const std::string why = stopped ? std::string("the recorder gave back another sink") : stopped.error().text();
    base::log::warn(opptak_target, "Meeting: the microphone's sink was not given back ({}); the file is kept", why);
    // The kept sink still holds the old epoch, so it writes no more.
    part.epoch = part.epochs->fetch_add(1) + 1;
    part.teller->tapte_sinker.fetch_add(1);
  }
  if (auto closed = recorder->close(); !closed)
    base::log::warn(opptak_target, "Meeting: the microphone did not close cleanly ({})", closed.error().text());
  return part;
}

void close_meeting_recorder_stream(MeetingRecorder& recorder) {
  if (auto closed = recorder.close(); !closed)
    base::log::warn(opptak_target, "Meeting: the microphone did not close cleanly ({})", closed.error().text());
}

void drop_meeting_recorder(std::unique_ptr<MeetingRecorder> recorder) {
  if (recorder) close_meeting_recorder_stream(*recorder);
}

void end_mic_track(const WriterPart& part) {
  if (part.teller) {
    std::uint64_t filled = 0;
    std::uint64_t held = 0;
    {
      auto slot = part.slot->lock();
      held = part.teller->mikrofon_lengde.load();
      filled = end_track_at_stop(*part.teller, part.teller->mikrofon_lengde, slot->get());
    }
    // The recorder read on for what was heard up to the stop, or the microphone was away since
    // its track's end: more silence than the placement's tolerance (5 ms) is audio that never
    // came. A track still empty had no stream under way to lose it from.
    if (held > 0 && filled >= kMeetingRate / 200) log_mic_loss(filled, static_cast<std::int64_t>(kMeetingRate));
  }
  close_meeting_recorder_slot(*part.slot);
}

void close_meeting_recorder_slot(MeetingWavSlot& slot) {
  std::unique_ptr<MeetingWavWriter> writer;
  {
    auto guard = slot.lock();
    writer = std::move(*guard);
  }
  close_meeting_wav(std::move(writer));
}

std::unique_ptr<MeetingRecorder> reopen_meeting_mic(MicSupervision& s) {
  const base::Clock& clock = *s.sink_env.clock;
  OpptakTeller& t = *s.part.teller;
  for (std::size_t attempt = 0;; ++attempt) {
    const std::uint64_t generation = s.generation->fetch_add(1) + 1;
    auto opened = s.opener(NoticeTarget{s.notice_sender, generation});
    if (!opened) {
      if (attempt == 0)
        base::log::warn(opptak_target, "Meeting: the microphone did not open again ({}); trying on",
                        opened.error().text());
    } else {
      // Its sink puts the silence of the time it was away before its first frame.
      auto recorder = std::move(*opened);
      auto started = send_recorder_command(*recorder, s.part, s.sink_env);
      if (started) {
        t.mikrofon_gjenapnet.fetch_add(1);
        base::log::info(opptak_target, "Meeting: the microphone is open again (try {})", attempt + 1);
        return recorder;
      }
      s.part = std::move(started.error().part);
      if (attempt == 0)
        base::log::warn(opptak_target, "Meeting: the microphone did not start again ({})",
                        started.error().error.text());
      close_meeting_recorder_stream(*recorder);
      recorder.reset();
    }
    t.mikrofon_stille.store(true);
    const base::Instant deadline = clock.monotonic() + s.waits[std::min<std::size_t>(attempt, s.waits.size() - 1)];
    for (;;) {
      auto notice = s.notices.recv_until(clock, deadline);
      if (!notice && notice.error() == base::RecvError::Timeout) break;
      if (notice && notice->kind == MicNotice::Kind::Failed) continue;
      base::log::info(opptak_target, "Meeting: stopped while the microphone was away");
      end_mic_track(s.part);
      s.part = WriterPart{};
      return nullptr;
    }
  }
}

void supervise_meeting_mic(MicSupervision s) {
  const base::Clock& clock = *s.sink_env.clock;
  std::optional<base::Instant> last_zero_reopen;
  for (;;) {
    auto notice = s.notices.recv_until(clock, clock.monotonic() + kNoticeWait);
    if (notice) {
      if (notice->kind == MicNotice::Kind::Stop) break;
      if (notice->generation != s.generation->load()) continue;
      base::log::warn(opptak_target, "Meeting: the microphone failed ({}); opening it again",
                      vimse_recorder::kind_name(notice->failure));
    } else if (notice.error() == base::RecvError::Closed) {
      break;
    } else {
      OpptakTeller& t = *s.part.teller;
      if (t.mikrofon_nullrekke.load() < kZeroReopenRun) continue;
      const base::Instant now = clock.monotonic();
      if (last_zero_reopen && now - *last_zero_reopen < kZeroReopenSpacing) continue;
      base::log::warn(opptak_target, "Meeting: the microphone sent only zeros for 20 s; opening it again");
      last_zero_reopen = now;
      t.mikrofon_nullrekke.store(0);
    }
    s.part = stop_meeting_recorder(std::move(s.recorder), std::move(s.part));
    s.recorder = reopen_meeting_mic(s);
    if (!s.recorder) return;
  }
  end_mic_track(stop_meeting_recorder(std::move(s.recorder), std::move(s.part), s.sink_env.origin));
}

}  // namespace kvisl::mote
