#include "4_product/mote/capture/mic_track.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "fake_wav.hpp"
#include "4_product/mote/capture/system_track.hpp"
#include "base/log.hpp"
#include "platform/testing/step_clock.hpp"

namespace kvisl::mote {
namespace {

using namespace std::chrono_literals;
using vimse_recorder::RecorderError;
using vimse_recorder::RecorderErrorKind;

constexpr base::Nanos kSampleTime{62'500};  // one sample at 16 kHz

struct Track {
  std::shared_ptr<WavLog> wav = std::make_shared<WavLog>();
  std::shared_ptr<OpptakTeller> teller = std::make_shared<OpptakTeller>();
  WriterPart part;
  explicit Track(int room = 1 << 30) {
    part = WriterPart{std::make_shared<MeetingWavSlot>(std::make_unique<FakeWav>(wav, room)),
                      std::make_shared<std::atomic<std::uint64_t>>(0), teller, 0};
  }
};

vimse_recorder::AudioChunk chunk(const std::vector<float>& samples) {
  return {samples, samples.size(), 16000, 1};
}

TEST(MicSink, WritesSilenceWhileMutedAndUntil400MsAfterADictation) {
  struct Case {
    const char* what;
    bool mute;
    bool dictating;
    std::uint64_t stopped_at;  // 0: no dictation has stopped
    std::uint64_t now;
    bool silent;
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, 0, 5000, false},
      {"Demp meg", true, false, 0, 5000, true},
      {"a dictation records", false, true, 0, 5000, true},
      {"399 ms after a dictation", false, false, 1000, 1399, true},
      {"400 ms after a dictation", false, false, 1000, 1400, false},
  };
  for (const auto& c : cases) {
    Track track;
    std::atomic<bool> mute{c.mute};
    std::atomic<bool> dictating{c.dictating};
    std::atomic<std::uint64_t> stopped{c.stopped_at};
    MicSinkEnv env{MicMuteInputs{&mute, &dictating, &stopped, [&] { return c.now; }}, &base::system_clock()};
    MeetingMicSink sink(track.part, env);
    sink.deliver(chunk({0.5f, -0.25f}));
    const std::vector<float> expected = c.silent ? std::vector<float>(2, 0.0f) : std::vector<float>({0.5f, -0.25f});
    EXPECT_EQ(track.wav->all(), expected) << c.what;
    EXPECT_EQ(track.teller->mikrofon_lengde.load(), 2u) << c.what;
    EXPECT_EQ(track.teller->mikrofon_med_lyd.load(), c.silent ? 0u : 2u) << c.what;
    EXPECT_EQ(track.teller->mikrofon_topp.load(), c.silent ? 0.0f : 0.5f) << c.what;
    EXPECT_EQ(sink.frames(), 2u) << c.what;
    EXPECT_TRUE(sink.first_audio().has_value()) << c.what;
  }
}

TEST(MicSink, TheMuteIsTakenAtTheInstantABlockWasHeard) {
  // 100 ms blocks: two on time, the mute switched on, then a backlog of four that a starved
  // recorder delivers at once; the mute switched off, then one more on time. Heard at 0.2 to
  // 0.6 s, the backlog's first block was heard unmuted and the other three muted.
  base::ManualClock clock;
  MuteTimeline timeline;
  Track track;
  MicMuteInputs inputs{nullptr, nullptr, nullptr, {}};
  inputs.timeline = &timeline;
  MeetingMicSink sink(track.part, MicSinkEnv{inputs, &clock});
  int n = 0;
  const auto block = [&] { sink.deliver(chunk(std::vector<float>(1600, 0.125f * static_cast<float>(++n)))); };
  clock.advance(100ms);
  block();
  clock.advance(100ms);
  block();
  clock.advance(50ms);
  timeline.set(true, clock.monotonic());
  clock.advance(350ms);
  for (int i = 0; i < 4; ++i) block();
  timeline.set(false, clock.monotonic());
  clock.advance(100ms);
  block();
  const std::vector<float> all = track.wav->all();
  ASSERT_EQ(all.size(), 7u * 1600u);
  std::vector<float> heard;
  for (std::size_t at = 800; at < all.size(); at += 1600) heard.push_back(all[at]);
  EXPECT_EQ(heard, (std::vector<float>{0.125f, 0.25f, 0.375f, 0.0f, 0.0f, 0.0f, 0.875f}));
}

TEST(MicSink, TheTrackBeginsAtTheOriginWhereverItsFirstFrameWasHeard) {
  struct Case {
    const char* what;
    base::Nanos heard;
    std::size_t zeros;
    std::size_t left_out;
  };
  const std::vector<Case> cases = {
      {"heard after the origin: silence up to it", 20ms, 320, 0},
      {"heard at the origin", 0ms, 0, 0},
      {"heard 7 ms before: its first 112 frames left out", -7ms, 0, 112},
      {"heard 40 ms before: more than the first chunk left out", -40ms, 0, 640},
  };
  for (const auto& c : cases) {
    base::ManualClock clock;
    clock.advance(1s);
    const base::Instant origin = clock.monotonic();
    Track track;
    MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock, origin});
    // Two chunks of 30 ms, their samples numbered from 1.
    std::vector<float> samples(960);
    std::iota(samples.begin(), samples.end(), 1.0f);
    clock.advance(100ms);
    for (std::size_t at = 0; at < samples.size(); at += 480) {
      vimse_recorder::AudioChunk piece{std::span<const float>(samples).subspan(at, 480), 480, 16000, 1};
      piece.heard = origin + c.heard + kSampleTime * static_cast<std::int64_t>(at);
      sink.deliver(piece);
    }
    // A stream's first second waits for its settle: all of it is in the track once the sink ends.
    (void)sink.take_part();
    const std::vector<float> all = track.wav->all();
    ASSERT_EQ(all.size(), c.zeros + 960 - c.left_out) << c.what;
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.zeros),
                            [](float s) { return s == 0.0f; }))
        << c.what;
    EXPECT_EQ(all[c.zeros], static_cast<float>(c.left_out + 1)) << c.what;
    EXPECT_EQ(track.teller->mikrofon_lengde.load(), all.size()) << c.what;
  }
}

TEST(MicSink, AReopenedMicrophoneJoinsTheTrackWhereItsInstantsPutItOnTheMeetingsTimeline) {
  base::log::ScopedCapture log;
  base::ManualClock clock;
  clock.advance(1s);
  const base::Instant origin = clock.monotonic();
  Track track;
  // The microphone before held 1 s; the system track, ahead of it, does not count.
  write_mic_block(track.part, std::vector<float>(16'000, 0.5f), false);
  track.teller->system_lengde = 50'000;
  clock.advance(2100ms);
  MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock, origin});
  std::vector<float> samples(480);
  std::iota(samples.begin(), samples.end(), 1.0f);
  vimse_recorder::AudioChunk piece{samples, 480, 16000, 1};
  piece.heard = origin + 2s;
  sink.deliver(piece);
  (void)sink.take_part();
  const std::vector<float> all = track.wav->all();
  ASSERT_EQ(all.size(), 32'000u + 480u);
  EXPECT_EQ(all[15'999], 0.5f);
  EXPECT_TRUE(std::all_of(all.begin() + 16'000, all.begin() + 32'000, [](float v) { return v == 0.0f; }));
  EXPECT_EQ(all[32'000], 1.0f);
  // The second it was away is audio the track does not hold.
  EXPECT_EQ(log.messages(opptak_target), std::vector<std::string>{"Meeting: 1.00 s of microphone audio lost"});
}

// What a microphone opened 2 s into a meeting whose track already holds `held` frames (of 0.5)
// wrote of `delivered` chunks of 30 ms, their samples numbered from 1: chunk k heard 2 s + k · 30 ms
// after the origin, but the first `unheard`, which came before the sound server's first timing
// reply; each delivered `late` after its end, then the sink taken back (or, not `taken`, dropped).
// «Demp meg» changes as `mute` says, from 2 s after the origin.
struct Opened {
  std::vector<float> all;
  std::uint64_t counted = 0;
  std::uint64_t frames = 0;
};
Opened open_mic(std::uint64_t held, std::size_t unheard, std::size_t delivered, bool taken = true,
                base::Nanos late = 10ms, const std::vector<std::pair<base::Nanos, bool>>& mute = {}) {
  base::ManualClock clock;
  clock.advance(1s);
  const base::Instant origin = clock.monotonic();
  Track track;
  if (held > 0) write_mic_block(track.part, std::vector<float>(held, 0.5f), false);
  MuteTimeline timeline;
  for (const auto& [from, on] : mute) timeline.set(on, origin + 2s + from);
  MicMuteInputs inputs{nullptr, nullptr, nullptr, {}};
  inputs.timeline = &timeline;
  clock.advance(2s);
  auto sink = std::make_unique<MeetingMicSink>(track.part, MicSinkEnv{inputs, &clock, origin});
  std::vector<float> samples(delivered * 480);
  std::iota(samples.begin(), samples.end(), 1.0f);
  for (std::size_t k = 0; k < delivered; ++k) {
    vimse_recorder::AudioChunk piece{std::span<const float>(samples).subspan(480 * k, 480), 480, 16000, 1};
    const base::Instant heard = origin + 2s + 30ms * static_cast<std::int64_t>(k);
    if (k >= unheard) piece.heard = heard;
    clock.advance(heard + 30ms + late - clock.monotonic());
    sink->deliver(piece);
  }
  const std::uint64_t frames = sink->frames();
  if (taken) (void)sink->take_part();
  sink.reset();
  return {track.wav->all(), track.teller->mikrofon_lengde.load(), frames};
}

TEST(MicSink, BlocksBeforeTheFirstInstantLieJustBeforeTheBlockThatHasOne) {
  // A new stream's first blocks can come before the sound server's first timing reply: they
  // belong before the first block with an instant, the silence up to them before them, on a
  // microphone opened again (its track holding 1 s) as on the meeting's first. A sink taken back
  // (or dropped) before any instant came puts them at the track's end.
  struct Case {
    const char* what;
    std::uint64_t held;
    std::size_t unheard;
  };
  const std::vector<Case> cases = {
      {"reopened, every chunk heard", 16'000, 0},
      {"reopened, one chunk before the first instant", 16'000, 1},
      {"reopened, two chunks before it", 16'000, 2},
      {"the meeting's first stream, every chunk heard", 0, 0},
      {"the meeting's first stream, one chunk before the first instant", 0, 1},
      {"the meeting's first stream, two chunks before it", 0, 2},
  };
  constexpr std::size_t kChunks = 4;
  constexpr std::ptrdiff_t kHeardAt = 32'000;  // 2 s after the origin
  for (const auto& c : cases) {
    const Opened o = open_mic(c.held, c.unheard, kChunks);
    const auto at = [&](float sample) { return std::find(o.all.begin(), o.all.end(), sample) - o.all.begin(); };
    // The first sample (kept, when any is), and the first that came with an instant.
    const auto unheard = static_cast<std::ptrdiff_t>(c.unheard);
    EXPECT_EQ(at(1.0f), kHeardAt) << c.what;
    EXPECT_EQ(at(480.0f * static_cast<float>(unheard) + 1.0f), kHeardAt + 480 * unheard) << c.what;
    EXPECT_EQ(o.all.size(), kHeardAt + kChunks * 480) << c.what;
    EXPECT_EQ(o.counted, o.all.size()) << c.what;
    EXPECT_EQ(o.frames, kChunks * 480) << c.what;
    ASSERT_GE(o.all.size(), kHeardAt) << c.what;
    EXPECT_TRUE(std::all_of(o.all.begin(), o.all.begin() + static_cast<std::ptrdiff_t>(c.held),
                            [](float v) { return v == 0.5f; }))
        << c.what;
    EXPECT_TRUE(std::all_of(o.all.begin() + static_cast<std::ptrdiff_t>(c.held), o.all.begin() + kHeardAt,
                            [](float v) { return v == 0.0f; }))
        << c.what;
    if (c.unheard == 0) continue;
    for (const bool taken : {true, false}) {
      const std::string what = fmt::format("{}, {} before any instant", c.what, taken ? "taken back" : "dropped");
      const Opened kept = open_mic(c.held, c.unheard, c.unheard, taken);
      std::vector<float> numbered(c.unheard * 480);
      std::iota(numbered.begin(), numbered.end(), 1.0f);
      EXPECT_EQ(kept.all.size(), c.held + numbered.size()) << what;
      if (kept.all.size() < c.held + numbered.size()) continue;
      EXPECT_TRUE(std::equal(numbered.begin(), numbered.end(), kept.all.begin() + static_cast<std::ptrdiff_t>(c.held)))
          << what;
      EXPECT_EQ(kept.counted, kept.all.size()) << what;
      EXPECT_EQ(kept.frames, numbered.size()) << what;
    }
  }
}

TEST(MicSink, AStreamWithoutInstantsForItsFirstSecondGoesOnFromWhereItsBlocksWent) {
  // More than a second of blocks came before the first timing reply: no more are kept, they go to
  // the track from the origin, and the blocks with instants (which agree with them) follow them.
  // Counted twice, once as the track's place and once as what the sink wrote, they made the track
  // seem a second longer than it is, and the first instants a second of audio overlapping it.
  base::log::ScopedCapture log;
  base::ManualClock clock;
  clock.advance(1s);
  const base::Instant origin = clock.monotonic();
  Track track;
  MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock, origin});
  constexpr std::size_t kUnheard = 36, kChunks = 60;  // 1.08 s, then 0.72 s with instants
  std::vector<float> samples(kChunks * 480);
  std::iota(samples.begin(), samples.end(), 1.0f);
  for (std::size_t k = 0; k < kChunks; ++k) {
    vimse_recorder::AudioChunk piece{std::span<const float>(samples).subspan(k * 480, 480), 480, 16000, 1};
    clock.advance(30ms);
    if (k >= kUnheard) piece.heard = origin + kSampleTime * static_cast<std::int64_t>(k * 480);
    sink.deliver(piece);
  }
  EXPECT_EQ(track.wav->all(), samples);
  EXPECT_EQ(track.teller->mikrofon_lengde.load(), samples.size());
  EXPECT_EQ(log.messages(opptak_target), std::vector<std::string>{});
}

TEST(MicSink, ABlockBeforeTheFirstInstantIsMutedByWhenItsPlaceSaysItWasHeard) {
  // Two chunks a starved recorder delivers 200 ms late, the first before any instant: its mute is
  // that of 2 s, where the second's instant puts it, not that of its delivery nor of the second.
  struct Case {
    const char* what;
    std::vector<std::pair<base::Nanos, bool>> mute;
    std::vector<bool> muted;
  };
  const std::vector<Case> cases = {
      {"muted from 100 ms after the first was heard", {{100ms, true}}, {false, false}},
      {"muted while the first was heard only", {{-10ms, true}, {25ms, false}}, {true, false}},
  };
  for (const auto& c : cases) {
    const Opened o = open_mic(0, 1, 2, true, 200ms, c.mute);
    EXPECT_EQ(o.all.size(), 32'000u + 960u) << c.what;
    if (o.all.size() < 32'000u + 960u) continue;
    const std::vector<bool> muted = {o.all[32'000] == 0.0f, o.all[32'480] == 0.0f};
    EXPECT_EQ(muted, c.muted) << c.what;
  }
}

// What a microphone sink whose track begins 1 s into a clock wrote of `chunks` chunks of 20 ms,
// their samples numbered from 1, each heard where `heard(k, origin)` says (and whether that may be
// early), delivered 60 ms after: the track, and the log's lines.
struct Delivered {
  std::vector<float> all;
  std::uint64_t counted = 0;
  std::vector<std::string> lines;
};
template <class Heard>
Delivered deliver_numbered(std::size_t chunks, Heard heard) {
  base::log::ScopedCapture log;
  base::ManualClock clock;
  clock.advance(1s);
  const base::Instant origin = clock.monotonic();
  Track track;
  MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock, origin});
  std::vector<float> samples(chunks * 320);
  std::iota(samples.begin(), samples.end(), 1.0f);
  for (std::size_t k = 0; k < chunks; ++k) {
    vimse_recorder::AudioChunk piece{std::span<const float>(samples).subspan(320 * k, 320), 320, 16000, 1};
    const std::pair<base::Instant, bool> at = heard(k, origin);
    piece.heard = at.first;
    piece.heard_may_be_early = at.second;
    if (const base::Instant due = at.first + 60ms; due > clock.monotonic()) clock.advance(due - clock.monotonic());
    sink.deliver(piece);
  }
  return {track.wav->all(), track.teller->mikrofon_lengde.load(), log.messages(opptak_target)};
}

TEST(MicSink, TheTrackStartsWhereTheEarliestOfItsFirstSecondsInstantsPutIt) {
  // Heard 10 ms after the origin: a monitor's replies place every chunk but the first 4 ms late
  // (what the server held back from the stream), two read 35 ms late by a starved thread. Sample
  // k ends up at 160 + k - 1, where the median would leave it 4 ms late.
  const Delivered d = deliver_numbered(100, [](std::size_t k, base::Instant origin) {
    const base::Nanos error = k == 0 ? 0ms : k == 3 || k == 4 ? 35ms : 4ms;
    return std::pair(origin + 10ms + kSampleTime * static_cast<std::int64_t>(320 * k) + error, false);
  });
  ASSERT_GT(d.all.size(), 20'160u);
  EXPECT_NEAR(d.all[20'159], 20'000.0f, 16.0f);
  EXPECT_NEAR(static_cast<double>(d.all.size()), 160.0 + 32'000.0, 16.0);
  EXPECT_EQ(d.counted, d.all.size());
  EXPECT_EQ(d.lines.size(), 1u);
}

TEST(MicSink, TheFirstBlocksLieWhereTheEarliestInstantPutsThemNotWhereTheFirstReplyDid) {
  // A stream whose first replies come late on a busy machine: its first chunk placed 6 ms late,
  // the fourth where it was heard, the rest 3 ms late. Sample 1 belongs where it was heard, on the
  // meeting's first stream as on a microphone opened again (its track holding 1 s, away 1 s); by
  // the first chunk's instant it stayed 6 ms late, and only what followed the fourth moved.
  for (const std::uint64_t held : {0u, 16'000u}) {
    base::ManualClock clock;
    clock.advance(1s);
    const base::Instant origin = clock.monotonic();
    Track track;
    if (held > 0) write_mic_block(track.part, std::vector<float>(held, 0.5f), false);
    const base::Nanos from = held > 0 ? 2s : 10ms;
    MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock, origin});
    constexpr std::size_t kChunks = 60;  // 1.2 s
    std::vector<float> samples(kChunks * 320);
    std::iota(samples.begin(), samples.end(), 1.0f);
    for (std::size_t k = 0; k < kChunks; ++k) {
      vimse_recorder::AudioChunk piece{std::span<const float>(samples).subspan(320 * k, 320), 320, 16000, 1};
      const base::Nanos error = k == 0 ? 6ms : k == 3 ? 0ms : 3ms;
      piece.heard = origin + from + kSampleTime * static_cast<std::int64_t>(320 * k) + error;
      clock.advance(origin + from + 20ms * static_cast<std::int64_t>(k + 1) + 30ms - clock.monotonic());
      sink.deliver(piece);
    }
    const std::vector<float> all = track.wav->all();
    const auto at = [&](float sample) { return std::find(all.begin(), all.end(), sample) - all.begin(); };
    const std::ptrdiff_t heard_at = from.count() / kSampleTime.count();
    EXPECT_EQ(at(1.0f), heard_at) << "held " << held;
    EXPECT_EQ(at(320.0f * 59.0f + 1.0f), heard_at + 320 * 59) << "held " << held;
    EXPECT_EQ(track.teller->mikrofon_lengde.load(), all.size()) << "held " << held;
  }
}

TEST(MicSink, TheStretchAfterALossSettlesOnItsEarliestInstantThatCannotBeEarly) {
  // 2 s heard 10 ms after the origin, 2 s the server dropped, then 60 chunks numbered on from
  // 32,001: the first 5 placed by a reply made while the server's queue was full, 30 ms early and
  // told so; the rest late by what the server held back then (3 to 6 ms) but chunk 40. Sample
  // 32,001 belongs at 160 + 64,000: by the median it would stay late, by the earliest of all early.
  const Delivered d = deliver_numbered(160, [](std::size_t k, base::Instant origin) {
    const base::Instant truth = origin + 10ms + (k >= 100 ? 2s : 0s) + kSampleTime * static_cast<std::int64_t>(320 * k);
    if (k < 100) return std::pair(truth, false);
    if (k < 105) return std::pair(truth - 30ms, true);
    return std::pair(truth + (k == 140 ? 0ms : 3ms + 1ms * static_cast<std::int64_t>(k % 4)), false);
  });
  const auto it = std::find(d.all.begin(), d.all.end(), 32'000.0f + 320.0f * 50.0f + 1.0f);
  ASSERT_NE(it, d.all.end());
  EXPECT_NEAR(static_cast<double>(it - d.all.begin()), 160.0 + 64'000.0 + 320.0 * 50.0, 8.0);
}

TEST(MicSink, AStepUpInTheStretchAfterALossIsAudioLostToo) {
  // 2 s, then 2 s the server dropped: the first 5 chunks after it placed by a full queue's reply,
  // 120 ms early, as the server dropped 120 ms more while its queue drained. All 2 s are logged
  // lost, in two lines, and the audio after lies where it was heard.
  const Delivered d = deliver_numbered(160, [](std::size_t k, base::Instant origin) {
    const base::Instant truth = origin + 10ms + (k >= 100 ? 2s : 0s) + kSampleTime * static_cast<std::int64_t>(320 * k);
    if (k < 100) return std::pair(truth, false);
    return k < 105 ? std::pair(truth - 120ms, true) : std::pair(truth, false);
  });
  const auto lost_lines = std::count_if(d.lines.begin(), d.lines.end(),
                                        [](const std::string& l) { return l.ends_with("s of microphone audio lost"); });
  EXPECT_EQ(lost_lines, 2) << fmt::format("{}", fmt::join(d.lines, " | "));
  EXPECT_NE(std::find(d.lines.begin(), d.lines.end(), "Meeting: 0.12 s of microphone audio lost"), d.lines.end());
  const auto it = std::find(d.all.begin(), d.all.end(), 32'000.0f + 320.0f * 50.0f + 1.0f);
  ASSERT_NE(it, d.all.end());
  EXPECT_NEAR(static_cast<double>(it - d.all.begin()), 160.0 + 64'000.0 + 320.0 * 50.0, 8.0);
}

TEST(MicSink, AudioTheRecorderLostIsLoggedAndItsSilenceNotAddedTwice) {
  // The recorder puts the silence where it lost the audio; the sink adds none of its own.
  base::log::ScopedCapture log;
  Track track;
  MeetingMicSink sink(track.part, MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &base::system_clock()});
  sink.deliver(chunk({0.5f, 0.5f}));
  const std::vector<float> samples = {0.0f, 0.25f};
  vimse_recorder::AudioChunk after = chunk(samples);
  after.lost_frames = 16'400;
  sink.deliver(after);
  EXPECT_EQ(track.wav->all(), (std::vector<float>{0.5f, 0.5f, 0.0f, 0.25f}));
  EXPECT_EQ(track.teller->mikrofon_lengde.load(), 4u);
  EXPECT_EQ(log.messages(opptak_target), std::vector<std::string>{"Meeting: 1.02 s of microphone audio lost"});
}

TEST(MicTrack, ZeroRunsAndSilence) {
  Track track;
  OpptakTeller& t = *track.teller;
  // Muted zeros break the run instead of growing it.
  t.mikrofon_nullrekke = 1000;
  write_mic_block(track.part, std::vector<float>(480, 0.0f), true);
  EXPECT_EQ(t.mikrofon_nullrekke.load(), 0u);
  // 479,000 to 480,000: 30 s of zeros.
  t.mikrofon_nullrekke = 479'000;
  write_mic_block(track.part, std::vector<float>(999, 0.0f), false);
  EXPECT_FALSE(t.mikrofon_stille.load());
  write_mic_block(track.part, std::vector<float>(1, 0.0f), false);
  EXPECT_TRUE(t.mikrofon_stille.load());
  EXPECT_EQ(t.mikrofon_nullrekke.load(), 480'000u);
  // One sample that is not zero (a NaN counts) clears it.
  write_mic_block(track.part, std::vector<float>{0.0f, std::nanf("")}, false);
  EXPECT_FALSE(t.mikrofon_stille.load());
  EXPECT_EQ(t.mikrofon_nullrekke.load(), 0u);
  EXPECT_EQ(t.mikrofon_med_lyd.load(), 2u);
  EXPECT_EQ(t.mikrofon_topp.load(), 0.0f);  // the NaN is no peak
  // A sink of an old epoch writes nothing and counts nothing.
  const auto before = t.mikrofon_lengde.load();
  track.part.epochs->store(1);
  write_mic_block(track.part, std::vector<float>(10, 0.5f), false);
  EXPECT_EQ(t.mikrofon_lengde.load(), before);
}

TEST(MicTrack, OneDiskLineForBothTracks) {
  base::log::ScopedCapture log;
  Track track(/*room=*/0);
  auto system_wav = std::make_shared<WavLog>();
  auto [tx, rx] = base::make_channel<SampleBlock>();
  auto writer = MUST(spawn_system_track_writer(std::move(rx), std::make_unique<FakeWav>(system_wav, 0), track.teller));
  write_mic_block(track.part, std::vector<float>(480, 0.5f), false);
  (void)tx.send(SampleBlock(480, 0.5f));
  tx = base::Sender<SampleBlock>();
  writer.join();
  write_mic_block(track.part, std::vector<float>(480, 0.5f), false);
  EXPECT_TRUE(track.teller->skrivefeil.load());
  EXPECT_EQ(log.messages(opptak_target),
            std::vector<std::string>{"Meeting: the disk refused the audio; the rest is not saved"});
  EXPECT_EQ(track.wav->refused, 2);  // later blocks are still offered
}

// A meeting microphone the test drives: it delivers through the sink it was started with.
class FakeRecorder final : public MeetingRecorder {
 public:
  explicit FakeRecorder(std::optional<std::string> start_error = {}) : start_error_(std::move(start_error)) {}
  base::Result<void, vimse_recorder::StartError> start(std::unique_ptr<vimse_recorder::Sink> sink) override {
    if (start_error_)
      return base::err(vimse_recorder::StartError{RecorderError::of(RecorderErrorKind::Backend, *start_error_), std::move(sink)});
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    return {};
  }
  base::Result<vimse_recorder::StopReport, RecorderError> stop(std::optional<base::Instant>) override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    vimse_recorder::StopReport report;
    report.sink = std::move(sink_);
    return report;
  }
  base::Result<void, RecorderError> close() override { return {}; }

  void deliver(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    ASSERT_TRUE(sink_);
    sink_->deliver(chunk(samples));
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::optional<std::string> start_error_;
  std::mutex mutex_;
  std::unique_ptr<vimse_recorder::Sink> sink_;
  bool stopped_ = false;
};

// The supervision thread over fake recorders; the opener answers from a script.
struct Supervised {
  platform::testing::StepClock clock;
  Track track;
  base::log::ScopedCapture log;
  std::mutex mutex;
  // One entry per open: a recorder, or the open's error text.
  std::deque<std::variant<std::shared_ptr<FakeRecorder>, std::string>> script;
  std::vector<std::uint64_t> generations;
  std::vector<std::shared_ptr<FakeRecorder>> opened;
  base::Sender<MicNotice> notices;
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<FakeRecorder> first = std::make_shared<FakeRecorder>();
  base::Thread thread;
  int waits = 0;

  // The recorder the supervision owns, forwarding to a shared fake the test keeps.
  class Owned final : public MeetingRecorder {
   public:
    explicit Owned(std::shared_ptr<FakeRecorder> f) : f_(std::move(f)) {}
    base::Result<void, vimse_recorder::StartError> start(std::unique_ptr<vimse_recorder::Sink> s) override {
      return f_->start(std::move(s));
    }
    base::Result<vimse_recorder::StopReport, RecorderError> stop(std::optional<base::Instant>) override { return f_->stop(std::nullopt); }
    base::Result<void, RecorderError> close() override { return f_->close(); }

   private:
    std::shared_ptr<FakeRecorder> f_;
  };

  MicSinkEnv sink_env() { return MicSinkEnv{MicMuteInputs{nullptr, nullptr, nullptr, {}}, &clock}; }

  void start() {
    auto [tx, rx] = base::make_channel<MicNotice>();
    notices = tx;
    auto recorder = std::make_unique<Owned>(first);
    ASSERT_TRUE(send_recorder_command(*recorder, track.part, sink_env()));
    MicOpener opener = [this](NoticeTarget target) -> base::Result<std::unique_ptr<MeetingRecorder>, RecorderError> {
      std::lock_guard lock(mutex);
      generations.push_back(target.generation);
      if (script.empty()) return base::err(RecorderError::of(RecorderErrorKind::DeviceUnavailable, "none scripted"));
      auto next = std::move(script.front());
      script.pop_front();
      if (auto* text = std::get_if<std::string>(&next))
        return base::err(RecorderError::of(RecorderErrorKind::DeviceUnavailable, *text));
      auto fake = std::get<std::shared_ptr<FakeRecorder>>(next);
      opened.push_back(fake);
      return std::unique_ptr<MeetingRecorder>(std::make_unique<Owned>(fake));
    };
    MicSupervision s{std::move(recorder), track.part, std::move(rx), tx, std::move(opener), generation,
                     kReopenWaits, sink_env()};
    thread = MUST(base::spawn_thread(mic_thread_name, 0, [s = std::move(s)]() mutable { supervise_meeting_mic(std::move(s)); }));
    clock.await_waits(mic_thread_name, ++waits);
  }
  // Moves time on and waits for the thread's next wait (counting `extra` waits it makes on the way).
  void step(base::Nanos d, int extra = 0) {
    clock.advance(d);
    waits += 1 + extra;
    clock.await_waits(mic_thread_name, waits);
  }
  void notice(MicNotice n, int extra = 0) {
    (void)notices.send(n);
    waits += 1 + extra;
    clock.await_waits(mic_thread_name, waits);
  }
  void stop() {
    (void)notices.send(MicNotice::stop());
    thread.join();
  }
  std::vector<std::string> lines() { return log.messages(opptak_target); }
};

TEST(MicSupervision, TwentySecondsOfZerosReopenAtMostOnceAMinute) {
  Supervised s;
  auto second = std::make_shared<FakeRecorder>();
  auto third = std::make_shared<FakeRecorder>();
  s.script = {second, third};
  s.start();
  s.first->deliver(std::vector<float>(320'000, 0.0f));
  s.step(1s);
  EXPECT_TRUE(s.first->stopped());
  EXPECT_EQ(s.track.teller->mikrofon_gjenapnet.load(), 1u);
  EXPECT_EQ(s.track.teller->mikrofon_nullrekke.load(), 0u);
  second->deliver(std::vector<float>(320'000, 0.0f));
  s.step(1s);
  s.step(58s);
  EXPECT_FALSE(second->stopped());  // 59 s after the reopen
  s.step(1s);
  EXPECT_TRUE(second->stopped());
  EXPECT_EQ(s.lines(), (std::vector<std::string>{
                           "Meeting: the microphone sent only zeros for 20 s; opening it again",
                           "Meeting: the microphone is open again (try 1)",
                           "Meeting: the microphone sent only zeros for 20 s; opening it again",
                           "Meeting: the microphone is open again (try 1)"}));
  s.stop();
  EXPECT_TRUE(third->stopped());
  EXPECT_EQ(s.track.wav->finalized, 1);
}

TEST(MicSupervision, AFailureOfAnOlderGenerationIsIgnored) {
  Supervised s;
  auto second = std::make_shared<FakeRecorder>();
  s.script = {second};
  s.start();
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 7));
  EXPECT_FALSE(s.first->stopped());
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 0));
  EXPECT_TRUE(s.first->stopped());
  EXPECT_EQ(s.generations, std::vector<std::uint64_t>{1});
  // The replaced recorder's late failure carries generation 0 now.
  s.notice(MicNotice::failed(RecorderErrorKind::Stalled, 0));
  EXPECT_FALSE(second->stopped());
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"Meeting: the microphone failed (DeviceLost); opening it again",
                                                  "Meeting: the microphone is open again (try 1)"}));
  s.stop();
}

TEST(MicSupervision, ThreeFailedOpensWaitAQuarterHalfAndWholeSecond) {
  Supervised s;
  auto fourth = std::make_shared<FakeRecorder>();
  s.script = {std::string("busy"), std::string("busy"), std::string("busy"), fourth};
  s.start();
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 0));
  EXPECT_TRUE(s.track.teller->mikrofon_stille.load());
  s.clock.advance(249ms);  // the wait is not over yet
  s.step(1ms);
  s.step(500ms);
  EXPECT_EQ(s.generations.size(), 3u);
  s.step(1s);
  EXPECT_EQ(s.generations, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"Meeting: the microphone failed (DeviceLost); opening it again",
                                                  "Meeting: the microphone did not open again (no input device is available: busy); trying on",
                                                  "Meeting: the microphone is open again (try 4)"}));
  // Only the current generation's failure counts.
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 3));
  EXPECT_FALSE(fourth->stopped());
  s.stop();
}

TEST(MicSupervision, AReopenPadsNothingByTheSystemTracksLength) {
  // The system track goes on meanwhile; the reopened microphone's sink places itself by its
  // instants instead.
  Supervised s;
  s.script = {std::make_shared<FakeRecorder>()};
  s.start();
  s.track.teller->system_lengde = 50'000;
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 0));
  EXPECT_TRUE(s.track.wav->written.empty());
  EXPECT_EQ(s.track.teller->mikrofon_lengde.load(), 0u);
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"Meeting: the microphone failed (DeviceLost); opening it again",
                                                 "Meeting: the microphone is open again (try 1)"}));
  s.stop();
}

TEST(MicSupervision, AStopDuringTheWaitClosesTheTrackAndTheTimeAwayIsAudioLost) {
  Supervised s;
  s.script = {std::string("gone")};
  s.start();
  s.first->deliver(std::vector<float>(16'000, 0.5f));
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 0));
  s.notice(MicNotice::failed(RecorderErrorKind::DeviceLost, 1));  // ignored during the wait
  s.track.teller->slutt = 48'000;  // the stop's instant, 2 s after the track's end
  (void)s.notices.send(MicNotice::stop());
  s.thread.join();
  const auto lines = s.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Meeting: stopped while the microphone was away");
  EXPECT_EQ(lines.back(), "Meeting: 2.00 s of microphone audio lost");
  EXPECT_EQ(s.track.teller->mikrofon_lengde.load(), 48'000u);
  EXPECT_EQ(s.track.wav->finalized, 1);
  EXPECT_EQ(*s.track.part.slot->lock(), nullptr);
}

TEST(StopMeetingRecorder, ASinkNotGivenBackIsShutOutByANewEpoch) {
  base::log::ScopedCapture log;
  Track track;
  class Keeper final : public MeetingRecorder {
   public:
    base::Result<void, vimse_recorder::StartError> start(std::unique_ptr<vimse_recorder::Sink> s) override {
      sink = std::move(s);
      return {};
    }
    base::Result<vimse_recorder::StopReport, RecorderError> stop(std::optional<base::Instant>) override {
      return base::err(RecorderError::of(RecorderErrorKind::SinkStalled, "stop did not complete within 5.0 s"));
    }
    base::Result<void, RecorderError> close() override { return {}; }
    std::unique_ptr<vimse_recorder::Sink> sink;
  };
  auto keeper = std::make_unique<Keeper>();
  auto* kept = keeper.get();
  ASSERT_TRUE(send_recorder_command(*keeper, track.part, MicSinkEnv{}));
  auto* sink = kept->sink.release();  // the stalled recorder keeps its sink
  WriterPart fresh = stop_meeting_recorder(std::move(keeper), track.part);
  EXPECT_EQ(fresh.epoch, 1u);
  EXPECT_EQ(fresh.slot, track.part.slot);
  EXPECT_EQ(track.teller->tapte_sinker.load(), 1u);
  std::unique_ptr<vimse_recorder::Sink> old(sink);
  old->deliver(chunk(std::vector<float>(480, 0.5f)));
  EXPECT_EQ(track.teller->mikrofon_lengde.load(), 0u);
  write_mic_block(fresh, std::vector<float>(480, 0.5f), false);
  EXPECT_EQ(track.teller->mikrofon_lengde.load(), 480u);
  EXPECT_EQ(log.messages(opptak_target).front().rfind("Meeting: the microphone's sink was not given back (", 0), 0u);
}

}  // namespace
}  // namespace kvisl::mote
