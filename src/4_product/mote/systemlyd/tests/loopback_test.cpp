#include "4_product/mote/systemlyd/loopback.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "loopback/sim_loopback.hpp"
#include "platform/testing/step_clock.hpp"

namespace kvisl::mote::systemlyd {
namespace {

using namespace std::chrono_literals;
namespace lb = vimse_capture::loopback;

constexpr base::Nanos kSample{62'500};

// A mixer of one source that started 10 s into the clock.
LoopbackMixer one_source_mixer(SampleSender samples) {
  LoopbackMixer mixer;
  mixer.samples = std::move(samples);
  mixer.sources.resize(1);
  mixer.start = base::Instant{} + 10s;
  return mixer;
}

TEST(PlaceBlock, ABlockGoesWhereItWasCapturedAndOnlyLostTimeIsFilled) {
  struct Case {
    const char* what;
    std::uint64_t emitted;
    bool audio_last;
    base::Nanos capture;
    BlockPlace place;
    std::uint64_t lost;
  };
  const std::vector<Case> cases = {
      {"right after what is there", 176'000, true, 11s, {0, 0}, 0},
      {"40 ms later: jitter, no gap", 175'360, true, 11s, {0, 0}, 0},
      {"60 ms later after audio: lost", 175'040, true, 11s, {960, 0}, 960},
      {"60 ms later after fill: silence", 175'040, false, 11s, {960, 0}, 0},
      {"40 ms later after fill: silence up to its instant", 175'360, false, 11s, {640, 0}, 0},
      {"40 ms early: jitter, kept whole", 176'640, true, 11s, {0, 0}, 0},
      {"20 ms behind committed fill: cut by its instant", 176'320, false, 11s, {0, 320}, 0},
      {"late behind committed fill: its front cut", 177'000, false, 11s, {0, 1'000}, 1'000},
      {"wholly behind: cut away", 200'000, false, 11s, {0, 1'600}, 1'600},
  };
  for (const auto& c : cases) {
    LoopbackSource source;
    source.emitted = c.emitted;
    source.audio_last = c.audio_last;
    source.placed = true;
    source.given = c.emitted;
    const BlockPlace place = place_block(source, c.capture, 1'600);
    EXPECT_EQ(place.zeros, c.place.zeros) << c.what;
    EXPECT_EQ(place.dropped, c.place.dropped) << c.what;
    EXPECT_EQ(source.emitted, c.emitted + place.zeros + 1'600 - place.dropped) << c.what;
    EXPECT_EQ(source.lost, c.lost) << c.what;
  }
  // A step of 8 s in the instants (a stopped process) is time like any other: the block is placed
  // after it, never counted from before it.
  LoopbackSource stopped;
  stopped.emitted = 16'000;
  stopped.given = 16'000;
  stopped.placed = true;
  EXPECT_EQ(place_block(stopped, 9s, 1'600).zeros, 128'000u);
  // A late backlog in 20 ms blocks behind 100 ms of committed fill: each block is cut by less than
  // 50 ms, but the 100 ms cut in all is audio lost, counted once.
  LoopbackSource behind;
  behind.emitted = 177'600;
  behind.given = 177'600;
  behind.placed = true;
  for (int i = 0; i < 6; ++i) (void)place_block(behind, 11s + 20ms * i, 320);
  EXPECT_EQ(behind.lost, 1'600u);
  EXPECT_EQ(behind.emitted, 177'600u + 320u);
  // The first block goes exactly where it was heard, however close to the start.
  LoopbackSource first;
  EXPECT_EQ(place_block(first, 10ms, 160).zeros, 160u);
  // Blocks placed by a full queue's replies, 120 ms early; the first that cannot be early moves
  // the stretch on by that much: audio the server dropped, lost, where 20 ms is settling.
  for (const auto& [early, lost] : {std::pair{120ms, 1'920u}, std::pair{20ms, 0u}}) {
    LoopbackSource drained;
    const base::Nanos truth = 2s;
    (void)place_block(drained, truth - early, 320, true);
    (void)place_block(drained, truth - early + 20ms, 320, true);
    const BlockPlace place = place_block(drained, truth + 40ms, 320);
    EXPECT_EQ(place.zeros, static_cast<std::uint64_t>(early / kSample)) << early.count();
    EXPECT_EQ(drained.lost, lost) << early.count();
  }
}

TEST(PushLoopbackBlock, TheStretchAfterALossSettlesOnItsEarliestInstantThatCannotBeEarly) {
  // 2 s of audio heard 10 ms after the start, 2 s the server dropped, then 60 blocks of 20 ms,
  // numbered on from 32,001, each late by what the server held back from the stream then (3 to
  // 6 ms) but one. Block 40's instant is true, so sample 32,001 belongs at 160 + 64,000. Early ones
  // besides: the first blocks after the drop placed by a reply made while the queue was full, or
  // blocks read before their instant (a monitor's reply counts in what its sink has yet to play),
  // which the capture cuts to their arrival.
  struct Case {
    const char* what;
    std::size_t early_from, early_to;  // the blocks that come early
    bool full_queue;                   // by a full queue's reply; else read before their instant
  };
  const std::vector<Case> cases = {
      {"the draining queue's first blocks 30 ms early", 0, 5, true},
      {"every other block read 5 ms before its instant", 0, 60, false},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    LoopbackMixer mixer = one_source_mixer(std::move(tx));
    std::vector<float> samples(32'000 + 60 * 320);
    std::iota(samples.begin(), samples.end(), 1.0f);
    for (std::size_t at = 0; at < 32'000; at += 320) {
      const base::Instant heard = mixer.start + 10ms + kSample * static_cast<std::int64_t>(at);
      push_loopback_block(mixer, 0, std::span<const float>(samples).subspan(at, 320), heard, heard + 20ms);
    }
    for (std::size_t block = 0; block < 60; ++block) {
      const std::size_t at = 32'000 + 320 * block;
      const base::Instant truth = mixer.start + 10ms + 2s + kSample * static_cast<std::int64_t>(at);
      base::Instant heard = truth + (block == 40 ? 0ms : 3ms + 1ms * static_cast<std::int64_t>(block % 4));
      base::Instant now = heard + 20ms;
      bool may_be_early = false;
      const bool early = block >= c.early_from && block < c.early_to && (c.full_queue || block % 2 == 1);
      if (early && c.full_queue) {
        heard = truth - 30ms;
        may_be_early = true;
      } else if (early) {
        heard = truth;
        now = truth - 5ms;
      }
      push_loopback_block(mixer, 0, std::span<const float>(samples).subspan(at, 320), heard, now, may_be_early);
    }
    SampleBlock all;
    while (auto block = rx.try_recv()) all.insert(all.end(), block->begin(), block->end());
    const auto it = std::find(all.begin(), all.end(), 32'000.0f + 320.0f * 50.0f + 1.0f);
    ASSERT_NE(it, all.end()) << c.what;
    EXPECT_NEAR(static_cast<double>(it - all.begin()), 160.0 + 64'000.0 + 320.0 * 50.0, 8.0) << c.what;
  }
}

TEST(PushLoopbackBlock, AFirstBlockHeardBeforeTheStartLosesWhatCameBeforeIt) {
  struct Case {
    const char* what;
    base::Nanos heard;  // of the first block, from the start
    std::size_t zeros;
    std::size_t left_out;
  };
  const std::vector<Case> cases = {
      {"heard after the start: silence up to it", 10ms, 160, 0},
      {"heard 5 ms before: its first 80 samples left out", -5ms, 0, 80},
      {"heard 30 ms before: the first block left out and the front of the next", -30ms, 0, 480},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    LoopbackMixer mixer = one_source_mixer(std::move(tx));
    // Two blocks of 20 ms, their samples numbered from 1.
    std::vector<float> samples(640);
    std::iota(samples.begin(), samples.end(), 1.0f);
    for (std::size_t at = 0; at < samples.size(); at += 320) {
      const base::Instant heard = mixer.start + c.heard + kSample * static_cast<std::int64_t>(at);
      push_loopback_block(mixer, 0, std::span<const float>(samples).subspan(at, 320), heard, mixer.start + 1s);
    }
    SampleBlock all;
    while (auto block = rx.try_recv()) all.insert(all.end(), block->begin(), block->end());
    ASSERT_EQ(all.size(), c.zeros + 640 - c.left_out) << c.what;
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.zeros),
                            [](float s) { return s == 0.0f; }))
        << c.what;
    EXPECT_EQ(all[c.zeros], static_cast<float>(c.left_out + 1)) << c.what;
  }
}

TEST(PushLoopbackBlock, AStreamStartsWhereTheEarliestOfItsFirstSecondsInstantsPutIt) {
  // Heard 10 ms after the start in 20 ms blocks, numbered from 1. A monitor's timing replies place
  // its audio late by what the server held back from the stream then, never early; a thread
  // starved while it reads them reads late too. However late they come, as long as one block's
  // instant is true, sample k ends up at 160 + k - 1: by the median, a stream most of whose replies
  // are late would stay late.
  struct Case {
    const char* what;
    base::Nanos held;                                       // every block late by this
    std::vector<std::pair<std::size_t, base::Nanos>> off;  // block, error of its instant
  };
  const std::vector<Case> cases = {
      {"every instant true", {}, {}},
      {"two read 35 ms late", {}, {{3, 35ms}, {4, 35ms}}},
      {"the first late", {}, {{0, 35ms}, {1, 5ms}}},
      // The last reading of the first second is the one a start taken from the latest would keep.
      {"the last of the first second late", {}, {{49, 35ms}}},
      {"all but the first held 6 ms", 6ms, {{0, 0ms}}},
      {"all but one in the middle held 3 ms, two 35 ms", 3ms, {{3, 35ms}, {20, 0ms}, {30, 35ms}}},
  };
  for (const auto& c : cases) {
    base::log::ScopedCapture log;
    auto [tx, rx] = base::make_channel<SampleBlock>();
    LoopbackMixer mixer = one_source_mixer(std::move(tx));
    std::vector<float> samples(32'000);
    std::iota(samples.begin(), samples.end(), 1.0f);
    for (std::size_t at = 0, block = 0; at < samples.size(); at += 320, ++block) {
      base::Nanos error = c.held + kSample * static_cast<std::int64_t>(block % 7) / 2;  // up to 0.2 ms more
      for (const auto& [which, off] : c.off)
        if (which == block) error = off;
      const base::Instant heard = mixer.start + 10ms + kSample * static_cast<std::int64_t>(at) + error;
      push_loopback_block(mixer, 0, std::span<const float>(samples).subspan(at, 320), heard,
                          heard + 20ms + std::max(error, base::Nanos{0}));
    }
    SampleBlock all;
    while (auto block = rx.try_recv()) all.insert(all.end(), block->begin(), block->end());
    ASSERT_GT(all.size(), 20'160u) << c.what;
    EXPECT_NEAR(all[20'159], 20'000.0f, 16.0f) << c.what;
    EXPECT_NEAR(static_cast<double>(all.size()), 160.0 + 32'000.0, 16.0) << c.what;
    EXPECT_EQ(log.messages(log_target).size(), 1u) << c.what;
  }
}

TEST(Downmix, FortyEightKilohertzStereoAveragesThreeFramesOfTwoChannels) {
  Downmixer d(2, 48000);
  EXPECT_EQ(d.ratio, 3.0);
  // Frames (0,2) (4,6) (8,10) average to 5; the next three to 17.
  const std::vector<float> in = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 99};  // a trailing partial frame
  EXPECT_EQ(downmix_block(d, in), (std::vector<float>{5.0f, 17.0f}));
  EXPECT_EQ(d.count, 0u);
}

TEST(Downmix, FortyFourKilohertzTakesTwoOrThreeFramesCarryingTheRest) {
  Downmixer d(1, 44100);
  // A ramp: an output sample is the mean of consecutive frames, which tells how many it took.
  std::vector<float> ramp(44100);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  // Fed in uneven callbacks, as a device does; the state carries over between them.
  std::vector<float> out;
  for (std::size_t at = 0; at < ramp.size(); at += 441) {
    auto part = downmix_block(d, std::span(ramp).subspan(at, std::min<std::size_t>(441, ramp.size() - at)));
    out.insert(out.end(), part.begin(), part.end());
  }
  // 16,000 but for the float rest of the last one.
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 1.0);
  std::size_t start = 0;
  int twos = 0;
  int threes = 0;
  for (const float mean : out) {
    const auto taken = static_cast<int>(std::lround(2.0 * (mean - static_cast<double>(start)) + 1.0));
    ASSERT_TRUE(taken == 2 || taken == 3) << "at frame " << start;
    (taken == 2 ? twos : threes)++;
    start += static_cast<std::size_t>(taken);
  }
  EXPECT_GT(twos, 0);
  EXPECT_GT(threes, 0);
}

TEST(Downmix, FramesStillAveragingAreLeftOutWhereTheNextBlockDoesNotFollowOn) {
  // 48 kHz mono: four loud frames give one sample and leave one averaging; three silent ones then
  // make one sample with it where they follow on, and a silent one where the server dropped
  // between, which would otherwise open the stretch after the drop with a loud sample.
  struct Case {
    const char* what;
    base::Nanos after_end;
    float first;
  };
  const Case cases[] = {
      {"follows on", base::Nanos{0}, 3.0f},
      {"late by its jitter", std::chrono::milliseconds(3), 3.0f},
      {"after a drop", std::chrono::seconds(6), 0.0f},
      {"overlapping what came before", -std::chrono::milliseconds(100), 0.0f},
  };
  const base::Instant first{std::chrono::seconds(1)};
  const base::Instant end = first + base::Nanos{4 * 1'000'000'000LL / 48000};
  for (const Case& c : cases) {
    Downmixer d(1, 48000);
    EXPECT_EQ(downmix_block_at(d, std::vector<float>{9, 9, 9, 9}, first), (std::vector<float>{9.0f})) << c.what;
    EXPECT_EQ(downmix_block_at(d, std::vector<float>{0, 0, 0}, end + c.after_end), (std::vector<float>{c.first}))
        << c.what;
  }
}

TEST(MixSources, SumsTheShortestQueueAndClampsOnlyAMixOfSeveral) {
  std::vector<LoopbackSource> one(1);
  one[0].queue = {1.5f, -2.0f};
  EXPECT_EQ(mix_sources(one), (std::vector<float>{1.5f, -2.0f}));

  std::vector<LoopbackSource> two(2);
  two[0].queue = {0.75f, 0.5f, 0.25f};
  two[1].queue = {0.75f, -0.25f};
  EXPECT_EQ(mix_sources(two), (std::vector<float>{1.0f, 0.25f}));
  EXPECT_EQ(two[0].queue.size(), 1u);
  EXPECT_TRUE(mix_sources(two).empty());
}

// A loopback on the simulated host and a clock that moves only when the test says.
struct Rig {
  platform::testing::StepClock clock;
  std::shared_ptr<lb::SimLoopbackHost> host = std::make_shared<lb::SimLoopbackHost>();
  base::Receiver<SampleBlock> received;
  SampleSender sender;
  std::optional<LoopbackHandle> handle;
  int waits = 0;
  base::log::ScopedCapture log;

  Rig() {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    sender = std::move(tx);
    received = std::move(rx);
  }
  LoopbackEnv env() { return LoopbackEnv{host, &clock, {}}; }
  std::shared_ptr<lb::SimEndpoint> endpoint(std::string id, lb::StreamConfig config = {1, 16000, lb::SampleFormat::f32()}) {
    lb::SimEndpointSetup endpoint_setup;
    endpoint_setup.id = std::move(id);
    endpoint_setup.config = config;
    return host->add_endpoint(std::move(endpoint_setup));
  }
  // One output, the console default and the routed one; no communications default.
  std::shared_ptr<lb::SimEndpoint> default_output() {
    auto out = endpoint("out");
    host->set_default_ids({"out", std::nullopt});
    host->set_routed_default(out);
    return out;
  }
  // Two outputs: "a", the console default and the routed one, and "b", the communications default.
  std::pair<std::shared_ptr<lb::SimEndpoint>, std::shared_ptr<lb::SimEndpoint>> two_default_outputs() {
    auto a = endpoint("a");
    auto b = endpoint("b");
    host->set_default_ids({"a", "b"});
    host->set_routed_default(a);
    return {a, b};
  }
  base::Result<LoopbackHandle, std::int32_t> start() { return start_loopback(sender, env()); }
  void start_ok() {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    handle = std::move(*started);
    clock.await_waits(loopback_thread_name, ++waits);
  }
  // One 100 ms pass of the loop.
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.advance(100ms);
      clock.await_waits(loopback_thread_name, ++waits);
    }
  }
  std::vector<float> drain() {
    std::vector<float> out;
    while (auto b = received.try_recv()) out.insert(out.end(), b->begin(), b->end());
    return out;
  }
  void deliver(lb::SimEndpoint& e, std::vector<float> samples) {
    const auto now = clock.monotonic();
    ASSERT_TRUE(e.deliver_f32(samples, {now, now}));
  }
  void stop() {
    if (handle) stop_loopback(std::move(*handle));
    handle.reset();
  }
  // What the capture reported, without the line its settled start leaves in every run.
  std::vector<std::string> lines() {
    std::vector<std::string> out = log.messages(log_target);
    std::erase_if(out, [](const std::string& line) { return line.starts_with("Meeting: the system track's start"); });
    return out;
  }
};

TEST(Loopback, OneEndpointForBothRolesGivesOneUnclampedStream) {
  Rig rig;
  auto out = rig.endpoint("out");
  rig.host->set_default_ids({"out", "out"});
  rig.host->set_routed_default(out);
  rig.start_ok();
  EXPECT_EQ(out->streams_built(), 1);
  rig.deliver(*out, std::vector<float>(1600, 1.5f));
  const auto got = rig.drain();
  ASSERT_EQ(got.size(), 1600u);
  EXPECT_EQ(got.front(), 1.5f);
  rig.stop();
  EXPECT_TRUE(rig.lines().empty());
}

TEST(Loopback, NoMatchingIdCapturesTheRoutedDefault) {
  for (const bool listing_fails : {false, true}) {
    Rig rig;
    auto routed = rig.endpoint("@routed");
    rig.host->set_routed_default(routed);
    if (listing_fails) {
      rig.host->set_default_ids({"gone", std::nullopt});
      rig.host->fail_listing("no enumerator");
    }
    rig.start_ok();
    EXPECT_TRUE(routed->streaming());
    std::vector<std::string> expected;
    if (listing_fails) expected.push_back("Meeting: the output devices could not be listed (no enumerator)");
    expected.push_back("Meeting: no concrete default output; trying the routed default");
    EXPECT_EQ(rig.lines(), expected);
    rig.stop();
  }
}

TEST(Loopback, OneOfTwoEndpointsFailingStillAdvancesWithTime) {
  Rig rig;
  auto a = rig.endpoint("a");
  lb::SimEndpointSetup broken;
  broken.id = "b";
  broken.config = {2, 48000, lb::SampleFormat::f32()};
  broken.build_error = "device busy";
  rig.host->add_endpoint(broken);
  rig.host->set_default_ids({"a", "b"});
  rig.host->set_routed_default(a);
  rig.start_ok();
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Meeting: loopback endpoint 1 did not open (device busy)",
                                                    "Meeting: system audio from 1 of 2 default endpoints"}));
  // a's block waits for b, which only gets silence; the flush fills b half a second behind at
  // once, and a's own fill only once its stream has been silent for the hold.
  rig.deliver(*a, std::vector<float>(1600, 0.25f));
  EXPECT_TRUE(rig.drain().empty());
  rig.pass(7);  // 0.7 s: b is filled to 0.2 s
  auto got = rig.drain();
  ASSERT_EQ(got.size(), 1600u);
  EXPECT_EQ(got[0], 0.25f);
  EXPECT_EQ(got[1599], 0.25f);
  rig.pass(30);  // 3.7 s: a silent for 3.7 s, both filled to 3.2 s
  got = rig.drain();
  ASSERT_EQ(got.size(), 51'200u - 1600u);
  EXPECT_EQ(got[0], 0.0f);
  rig.stop();
}

TEST(Loopback, EveryEndpointFailingReportsTheLastFailure) {
  struct Case {
    const char* what;
    lb::SimEndpointSetup second;
    std::int32_t code;
    std::string line;
  };
  lb::SimEndpointSetup other;
  other.id = "b";
  other.config.format = lb::SampleFormat::other("s24le");
  lb::SimEndpointSetup no_config;
  no_config.id = "b";
  no_config.config_error = "unplugged";
  lb::SimEndpointSetup no_start;
  no_start.id = "b";
  no_start.start_error = "refused";
  lb::SimEndpointSetup vanishing;
  vanishing.id = "b";
  vanishing.vanishes_on_open = true;
  const std::vector<Case> cases = {
      {"unhandled format", other, format_not_handled, "Meeting: loopback sample format s24le not handled"},
      {"no format", no_config, no_format, "Meeting: loopback endpoint 1 has no format (unplugged)"},
      {"no start", no_start, did_not_start, "Meeting: loopback endpoint 1 did not start (refused)"},
      // The vanished one leaves the first endpoint's code in place.
      {"vanished", vanishing, format_not_handled, "Meeting: an output device left while being opened"},
  };
  for (const auto& c : cases) {
    Rig rig;
    lb::SimEndpointSetup first;
    first.id = "a";
    first.config.format = lb::SampleFormat::other("s24le");
    rig.host->add_endpoint(first);
    rig.host->add_endpoint(c.second);
    rig.host->set_default_ids({"a", "b"});
    rig.host->set_routed_default(rig.endpoint("@routed"));
    auto started = rig.start();
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.code) << c.what;
    EXPECT_EQ(rig.lines().back(), c.line) << c.what;
  }
  Rig none;
  auto started = none.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), no_default_output);
}

TEST(Loopback, ALateStreamsBacklogTakesThePlaceOfItsFillAndOnlyLostAudioStaysSilent) {
  struct Case {
    base::Nanos stall;
    // The whole process stopped (its loop wakes once after the stall), else only the stream.
    bool stopped;
    int missing;  // a backlog block that never comes, or -1
    std::vector<std::string> lines;
    // The stream's sound server stopped meanwhile: it holds the stream, and hands on what it kept.
    bool server_held = false;
  };
  const std::vector<Case> cases = {
      {600ms, false, -1, {}},
      {1500ms, false, -1, {}},
      {2500ms, false, -1, {}},
      {1500ms, false, 4, {"Meeting: 0.10 s of system audio lost"}},
      // A stopped process sees neither the time pass nor its backlog arrive: however long the
      // stop, it is no silence, and the backlog takes its place whole.
      {3500ms, true, -1, {}},
      {5000ms, true, -1, {}},
      {8000ms, true, -1, {}},
      {5000ms, true, 20, {"Meeting: 0.10 s of system audio lost"}},
      // A stream that gave nothing for longer than the hold while the capture ran was silent: its
      // fill up to the horizon was committed, and a backlog that comes after all that is lost.
      {4000ms, false, -1, {"Meeting: 3.50 s of system audio lost"}},
      // A server that stood still that long kept the time's audio: no fill takes its place.
      {4000ms, false, -1, {}, true},
      {30000ms, false, -1, {}, true},
      {30000ms, false, 250, {"Meeting: 0.10 s of system audio lost"}, true},
  };
  for (const auto& c : cases) {
    const std::string what = fmt::format("{} ms{}{}, missing {}", c.stall.count() / 1'000'000,
                                         c.stopped ? " stopped" : "", c.server_held ? " server held" : "", c.missing);
    Rig rig;
    auto out = rig.default_output();
    rig.start_ok();
    int k = 0;
    const auto value = [](int n) { return 0.001f * static_cast<float>(n + 1); };
    // 100 ms blocks, each of its own value, with the instant their first sample was heard.
    const auto block = [&](base::Instant captured) {
      const std::vector<float> samples(1600, value(k++));
      ASSERT_TRUE(out->deliver_f32(samples, {rig.clock.monotonic(), captured}));
    };
    // On time for a second.
    for (int i = 0; i < 10; ++i) {
      rig.pass();
      block(rig.clock.monotonic() - 100ms);
    }
    // Then nothing while the flush goes on (or, stopped, one flush after it), then the backlog
    // with its true capture instants.
    const base::Instant stalled_at = rig.clock.monotonic();
    const int late = static_cast<int>(c.stall / 100ms);
    out->hold(c.server_held);
    if (c.stopped) {
      rig.clock.advance(c.stall);
      rig.clock.await_waits(loopback_thread_name, ++rig.waits);
    } else {
      rig.pass(late);
    }
    out->hold(false);
    for (int j = 0; j < late; ++j) {
      if (j == c.missing) {
        ++k;
        continue;
      }
      block(stalled_at + 100ms * j);
    }
    rig.pass();
    const auto got = rig.drain();
    // The track is the time elapsed to the backlog's last block, each block at its own place.
    EXPECT_EQ(got.size(), 16'000u + 16u * static_cast<std::size_t>(c.stall / 1ms)) << what;
    const int lost_blocks =
        !c.stopped && !c.server_held && c.stall > kProvisionalHold ? static_cast<int>((c.stall - 500ms) / 100ms) : 0;
    for (int i = 0; i < k && (static_cast<std::size_t>(i) * 1600 + 800) < got.size(); ++i) {
      const bool silent = (c.missing >= 0 && i == 10 + c.missing) || (i >= 10 && i < 10 + lost_blocks);
      EXPECT_EQ(got[static_cast<std::size_t>(i) * 1600 + 800], silent ? 0.0f : value(i)) << what << ", block " << i;
    }
    EXPECT_EQ(rig.lines(), c.lines) << what;
    rig.stop();
  }
}

TEST(Loopback, NothingPlayingStillGrowsTheTrackHalfASecondBehind) {
  Rig rig;
  auto out = rig.default_output();
  rig.start_ok();
  rig.pass(100);  // 10 s
  const auto got = rig.drain();
  EXPECT_EQ(got.size(), 152'000u);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float s) { return s == 0.0f; }));
  rig.stop();
}

TEST(Loopback, NoticesAreOnlyDebugLinesWhileOtherErrorsEndTheCapture) {
  Rig rig;
  auto out = rig.default_output();
  rig.start_ok();
  ASSERT_TRUE(out->raise({lb::StreamError::Kind::Xrun, "buffer overrun"}));
  ASSERT_TRUE(out->raise({lb::StreamError::Kind::RealtimeRefused, "no real-time"}));
  EXPECT_FALSE(rig.handle->ended->load());
  ASSERT_TRUE(out->raise({lb::StreamError::Kind::Other, "device invalidated"}));
  EXPECT_TRUE(rig.handle->ended->load());
  std::vector<std::pair<base::log::Level, std::string>> seen;
  for (const auto& e : rig.log.sink().entries())
    if (e.target == log_target) seen.emplace_back(e.level, e.message);
  EXPECT_EQ(seen, (std::vector<std::pair<base::log::Level, std::string>>{
                      {base::log::Level::Debug, "Meeting: loopback stream notice (buffer overrun)"},
                      {base::log::Level::Debug, "Meeting: loopback stream notice (no real-time)"},
                      {base::log::Level::Warn, "Meeting: loopback stream error (device invalidated)"}}));
  rig.stop();
}

TEST(Loopback, ADefaultChangeIsSeenWithinTwoSeconds) {
  Rig rig;
  auto out = rig.default_output();
  rig.start_ok();
  // A check whose question fails (the process stopped past its deadline, a busy server) is no
  // change: the capture goes on, and the next check asks again.
  rig.host->fail_default_ids(true);
  rig.pass(20);
  EXPECT_FALSE(rig.handle->ended->load());
  rig.host->fail_default_ids(false);
  rig.pass(5);
  rig.host->set_default_ids({"headset", std::nullopt});
  rig.pass(14);
  EXPECT_FALSE(rig.handle->ended->load());
  rig.pass(1);  // the 20th pass
  EXPECT_TRUE(rig.handle->ended->load());
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"Meeting: the default output changed; loopback starts again"});
  // The capture goes on until the guard restarts it.
  rig.deliver(*out, std::vector<float>(160, 0.5f));
  EXPECT_FALSE(rig.drain().empty());
  rig.stop();
}

TEST(Loopback, TheStopSendsEveryQueuedSampleWithTheShorterSourcesPadded) {
  Rig rig;
  auto [a, b] = rig.two_default_outputs();
  rig.start_ok();
  rig.deliver(*a, std::vector<float>(1000, 0.5f));
  rig.deliver(*b, std::vector<float>(600, 0.25f));
  auto mixed = rig.drain();
  ASSERT_EQ(mixed.size(), 600u);
  EXPECT_EQ(mixed[0], 0.75f);
  rig.stop();
  // a's 400 samples ahead leave with b padded by zeros.
  EXPECT_EQ(rig.drain(), std::vector<float>(400, 0.5f));
  EXPECT_FALSE(a->streaming());
  EXPECT_FALSE(b->streaming());
}

TEST(Loopback, TheStopFillsEverySourceUpToTheStopInstant) {
  Rig rig;
  auto a = rig.two_default_outputs().first;
  rig.start_ok();
  rig.deliver(*a, std::vector<float>(1000, 0.5f));
  rig.pass(2);  // the flush's horizon is still at 0
  EXPECT_TRUE(rig.drain().empty());
  rig.stop();  // at 0.2 s: 3,200 samples due from each source
  const auto rest = rig.drain();
  ASSERT_EQ(rest.size(), 3200u);
  EXPECT_EQ(rest[999], 0.5f);
  EXPECT_EQ(rest[1000], 0.0f);
}

TEST(Loopback, ACaptureStartedAgainGoesOnFromTheTracksCountByItsInstants) {
  struct Case {
    const char* what;
    // The guard's silence after the first capture's stop at 1 s, up to this time; none: none.
    std::optional<base::Nanos> silence_to;
    std::size_t cut;  // from the front of the second capture's first block
  };
  const std::vector<Case> cases = {
      {"no silence sent: zeros up to its instant", std::nullopt, 0},
      {"silence up to before its instant: zeros for the rest", 1200ms, 0},
      {"silence past its instant: its front cut", 1550ms, 800},
  };
  for (const auto& c : cases) {
    Rig rig;
    auto out = rig.default_output();
    LoopbackEnv env = rig.env();
    env.origin = rig.clock.monotonic();
    env.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The first capture: 0.1 s heard at the start, stopped at 1 s.
    auto first = start_loopback(rig.sender, env);
    ASSERT_TRUE(first) << c.what;
    rig.clock.await_waits(loopback_thread_name, ++rig.waits);
    rig.deliver(*out, std::vector<float>(1600, 0.25f));
    rig.pass(10);
    stop_loopback(std::move(*first));
    EXPECT_EQ(env.sent->load(), 16'000u) << c.what;
    if (c.silence_to) send_silence_up_to(env, rig.sender, *env.origin + *c.silence_to);
    // The second, begun at 1 s: 0.1 s heard at 1.5 s, stopped at 1.6 s.
    auto second = start_loopback(rig.sender, env);
    ASSERT_TRUE(second) << c.what;
    rig.clock.await_waits(loopback_thread_name, ++rig.waits);
    rig.pass(6);
    const auto now = rig.clock.monotonic();
    ASSERT_TRUE(out->deliver_f32(std::vector<float>(1600, 0.5f), {now, *env.origin + 1500ms})) << c.what;
    stop_loopback(std::move(*second));
    const auto track = rig.drain();
    ASSERT_EQ(track.size(), 25'600u) << c.what;
    EXPECT_EQ(env.sent->load(), 25'600u) << c.what;
    const auto count = [&](std::size_t from, std::size_t to, float value) {
      return static_cast<std::size_t>(std::count(track.begin() + static_cast<std::ptrdiff_t>(from),
                                                 track.begin() + static_cast<std::ptrdiff_t>(to), value));
    };
    EXPECT_EQ(count(0, 1600, 0.25f), 1600u) << c.what;
    EXPECT_EQ(count(1600, 24'000 + c.cut, 0.0f), 22'400 + c.cut) << c.what;
    EXPECT_EQ(count(24'000 + c.cut, 25'600, 0.5f), 1600 - c.cut) << c.what;
  }
}

TEST(Loopback, SixteenBitSamplesAreScaledByTwoToTheMinusFifteen) {
  Rig rig;
  auto out = rig.endpoint("out", {1, 16000, lb::SampleFormat::i16()});
  rig.host->set_default_ids({"out", std::nullopt});
  rig.host->set_routed_default(out);
  rig.start_ok();
  const std::vector<std::int16_t> block = {16384, -32768};
  const auto now = rig.clock.monotonic();
  ASSERT_TRUE(out->deliver_i16(block, {now, now}));
  EXPECT_EQ(rig.drain(), (std::vector<float>{0.5f, -1.0f}));
  rig.stop();
}

}  // namespace
}  // namespace kvisl::mote::systemlyd
