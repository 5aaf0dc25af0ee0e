/*
 * Tests the loopback capture at two levels. The first tests call the alignment, downmix and mixing
 * functions on plain values; the others run the whole capture thread through Rig, on a simulated
 * host and a clock stepped by hand. There a test sets up endpoints and default ids, starts the
 * capture, delivers blocks or runs passes, then drains the sample channel and reads the captured
 * log. Since time moves only when a test moves it, sample counts can be compared exactly.
 */
#include "kvisl/mote/systemlyd/loopback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "log.hpp"
#include "loopback/sim_loopback.hpp"
#include "testing/step_clock.hpp"

namespace kvisl::mote::systemlyd {
namespace {

using namespace std::chrono_literals;
namespace lb = vimse_capture::loopback;

constexpr base::Nanos kSample{62'500};

TEST(AlignSource, FillsOnlyGapsOfAtLeast801SamplesAndSkipsGapsOverFiveSeconds) {
  struct Case {
    const char* what;
    std::uint64_t emitted;
    base::Nanos last_end;
    base::Nanos end;
    std::uint64_t n;
    std::uint64_t zeros;
  };
  // The due count is the end time at 16,000 samples a second. At 1 s, 15,360 emitted leaves 640
  // missing, too few to fill, while 15,040 leaves 960, which are all filled.
  const std::vector<Case> cases = {
      {"a second of nothing", 0, 0s, 1s, 0, 16'000},
      {"40 ms short", 15'360, 900ms, 1s, 0, 0},
      {"60 ms short", 15'040, 900ms, 1s, 0, 960},
      {"new samples count against the due", 15'000, 900ms, 1s, 1'000, 0},
      {"a 6 s gap is not filled", 16'000, 1s, 7s, 0, 0},
      {"a gap of exactly 5 s is filled", 16'000, 1s, 6s, 0, 80'000},
  };
  for (const auto& c : cases) {
    LoopbackSource source;
    source.emitted = c.emitted;
    source.last_end = c.last_end;
    EXPECT_EQ(align_source(source, c.end, c.n), c.zeros) << c.what;
    // New samples and zeros both count as emitted, so the next call measures from the track's real
    // length.
    EXPECT_EQ(source.emitted, c.emitted + c.n + c.zeros) << c.what;
  }
  // After a skipped gap the fill counts from after it.
  LoopbackSource slept;
  slept.emitted = 16'000;
  slept.last_end = 1s;
  ASSERT_EQ(align_source(slept, 7s, 0), 0u);
  EXPECT_EQ(slept.skipped, 6s);
  // The 6 skipped seconds are taken off the time, so at 8 s only 2 s are due: 32,000 samples less
  // the 16,000 emitted.
  EXPECT_EQ(align_source(slept, 8s, 0), 16'000u);
}

TEST(Downmix, FortyEightKilohertzStereoAveragesThreeFramesOfTwoChannels) {
  Downmixer d(2, 48000);
  EXPECT_EQ(d.ratio, 3.0);
  // Frames (0,2) (4,6) (8,10) average to 5; the next three to 17.
  const std::vector<float> in = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 99};  // a trailing partial frame
  EXPECT_EQ(downmix_block(d, in), (std::vector<float>{5.0f, 17.0f}));
  // Six whole frames make exactly two outputs, so nothing is pending; the lone 99 is half a stereo
  // frame and did not count as one.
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
    // The mean of n consecutive ramp values from start is start + (n - 1) / 2, solved here for n.
    // From start 0, a mean of 0.5 means two frames and a mean of 1 means three.
    const auto taken = static_cast<int>(std::lround(2.0 * (mean - static_cast<double>(start)) + 1.0));
    ASSERT_TRUE(taken == 2 || taken == 3) << "at frame " << start;
    (taken == 2 ? twos : threes)++;
    // Following the frames taken also catches a lost one: the next mean would be too high and give
    // a count the assertion refuses.
    start += static_cast<std::size_t>(taken);
  }
  EXPECT_GT(twos, 0);
  EXPECT_GT(threes, 0);
}

TEST(MixSources, SumsTheShortestQueueAndClampsOnlyAMixOfSeveral) {
  std::vector<LoopbackSource> one(1);
  one[0].queue = {1.5f, -2.0f};
  EXPECT_EQ(mix_sources(one), (std::vector<float>{1.5f, -2.0f}));

  std::vector<LoopbackSource> two(2);
  two[0].queue = {0.75f, 0.5f, 0.25f};
  two[1].queue = {0.75f, -0.25f};
  // Both queues have two samples to give: 0.75 + 0.75 is clamped from 1.5 to 1, and 0.5 - 0.25
  // gives 0.25. The first queue's third sample has no partner yet and stays.
  EXPECT_EQ(mix_sources(two), (std::vector<float>{1.0f, 0.25f}));
  EXPECT_EQ(two[0].queue.size(), 1u);
  // The second queue is now empty, so nothing can be mixed although the first still holds a
  // sample.
  EXPECT_TRUE(mix_sources(two).empty());
}

// A loopback on the simulated host and a clock that moves only when the test says.
struct Rig {
  platform::testing::StepClock clock;
  std::shared_ptr<lb::SimLoopbackHost> host = std::make_shared<lb::SimLoopbackHost>();
  base::Receiver<SampleBlock> received;
  SampleSender sender;
  std::optional<LoopbackHandle> handle;
  // The running total of the loop's waits; await_waits is given this total, not the number of new
  // waits.
  int waits = 0;
  base::log::ScopedCapture log;

  Rig() {
    auto [tx, rx] = base::make_channel<SampleBlock>();
    sender = std::move(tx);
    received = std::move(rx);
  }
  // The environment points at this Rig's clock, so the Rig must outlive a capture that runs on it;
  // hence the stop() at the end of a run.
  LoopbackEnv env() { return LoopbackEnv{host, &clock, {}}; }
  // The default format is the track's own, 16 kHz mono float, so a delivered block keeps its
  // sample count and the expected numbers need no resampling.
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
  base::Result<LoopbackHandle, std::int32_t> start() { return start_loopback(sender, env()); }
  // ASSERT_TRUE needs a function that returns void. Tests that expect an error call start()
  // themselves.
  void start_ok() {
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    handle = std::move(*started);
    clock.await_waits(loopback_thread_name, ++waits);
  }
  // One 100 ms pass of the loop.
  void pass(int n = 1) {
    // Each step is followed by the loop's next wait, so one pass is finished before the clock
    // moves again.
    for (int i = 0; i < n; ++i) {
      clock.advance(100ms);
      clock.await_waits(loopback_thread_name, ++waits);
    }
  }
  // Takes what is already on the channel without blocking, and joins the blocks, so a test sees
  // samples and not block borders.
  std::vector<float> drain() {
    std::vector<float> out;
    while (auto b = received.try_recv()) out.insert(out.end(), b->begin(), b->end());
    return out;
  }
  void deliver(lb::SimEndpoint& e, std::vector<float> samples) {
    // Both instants are the same, so the block has no latency and ends at the clock's present
    // time.
    const auto now = clock.monotonic();
    ASSERT_TRUE(e.deliver_f32(samples, {now, now}));
  }
  void stop() {
    if (handle) stop_loopback(std::move(*handle));
    // Moving from the handle leaves the optional engaged; the reset is what makes a second stop()
    // do nothing.
    handle.reset();
  }
  std::vector<std::string> lines() { return log.messages(log_target); }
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
  // With a second source for the same endpoint, the block would have waited for a partner and come
  // out clamped to 1.
  ASSERT_EQ(got.size(), 1600u);
  EXPECT_EQ(got.front(), 1.5f);
  rig.stop();
  EXPECT_TRUE(rig.lines().empty());
}

TEST(Loopback, NoMatchingIdCapturesTheRoutedDefault) {
  // The first round leaves the default ids unset. The second names an id that no endpoint has and
  // makes the listing fail too, which adds a log line ahead of the fallback's.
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
  // a's block waits for b, which only gets silence; the flush fills b half a second behind.
  rig.deliver(*a, std::vector<float>(1600, 0.25f));
  EXPECT_TRUE(rig.drain().empty());
  rig.pass(7);  // 0.7 s: b is filled to 0.2 s
  const auto got = rig.drain();
  // The horizon reaches 0.1 s on the sixth pass and 0.2 s on the seventh. By then b has 3,200
  // zeros, and a has its 1,600 samples plus 1,600 zeros.
  ASSERT_EQ(got.size(), 3200u);
  EXPECT_EQ(got[0], 0.25f);
  EXPECT_EQ(got[1599], 0.25f);
  EXPECT_EQ(got[1600], 0.0f);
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
  // The first endpoint fails with format_not_handled in every case, so no_format or did_not_start
  // can come only from the second.
  for (const auto& c : cases) {
    Rig rig;
    lb::SimEndpointSetup first;
    first.id = "a";
    first.config.format = lb::SampleFormat::other("s24le");
    rig.host->add_endpoint(first);
    rig.host->add_endpoint(c.second);
    rig.host->set_default_ids({"a", "b"});
    // A routed default is at hand, yet the start must fail: the fallback is for ids that match no
    // endpoint, not for endpoints that fail to open.
    rig.host->set_routed_default(rig.endpoint("@routed"));
    auto started = rig.start();
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error(), c.code) << c.what;
    EXPECT_EQ(rig.lines().back(), c.line) << c.what;
  }
  // A host with no endpoints and no routed default has nothing to fall back on.
  Rig none;
  auto started = none.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), no_default_output);
}

TEST(Loopback, NothingPlayingStillGrowsTheTrackHalfASecondBehind) {
  Rig rig;
  auto out = rig.default_output();
  rig.start_ok();
  rig.pass(100);  // 10 s
  const auto got = rig.drain();
  // After 10 s the flush has filled up to 9.5 s, and 9.5 times 16,000 is 152,000.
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
  // The entries are read directly because the level matters here, which lines() leaves out.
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
  rig.pass(5);
  rig.host->set_default_ids({"headset", std::nullopt});
  // Passes 6 to 19 see the new id but do not act on it, because the defaults are compared on the
  // 20th pass.
  rig.pass(14);
  EXPECT_FALSE(rig.handle->ended->load());
  rig.pass(1);  // the 20th pass
  EXPECT_TRUE(rig.handle->ended->load());
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"Meeting: the default output changed; loopback starts again"});
  // The capture goes on until the guard restarts it.
  rig.pass(1);
  EXPECT_FALSE(rig.drain().empty());
  rig.stop();
}

TEST(Loopback, TheStopSendsEveryQueuedSampleWithTheShorterSourcesPadded) {
  Rig rig;
  auto a = rig.endpoint("a");
  auto b = rig.endpoint("b");
  rig.host->set_default_ids({"a", "b"});
  rig.host->set_routed_default(a);
  rig.start_ok();
  rig.deliver(*a, std::vector<float>(1000, 0.5f));
  rig.deliver(*b, std::vector<float>(600, 0.25f));
  auto mixed = rig.drain();
  // Only the 600 samples that both sources have can be mixed, each 0.5 + 0.25.
  ASSERT_EQ(mixed.size(), 600u);
  EXPECT_EQ(mixed[0], 0.75f);
  // The clock has not moved, so no time fill is due; the zeros for b come from padding to the
  // longest queue.
  rig.stop();
  // a's 400 samples ahead leave with b padded by zeros.
  EXPECT_EQ(rig.drain(), std::vector<float>(400, 0.5f));
  EXPECT_FALSE(a->streaming());
  EXPECT_FALSE(b->streaming());
}

TEST(Loopback, TheStopFillsEverySourceUpToTheStopInstant) {
  Rig rig;
  auto a = rig.endpoint("a");
  auto b = rig.endpoint("b");
  rig.host->set_default_ids({"a", "b"});
  rig.host->set_routed_default(a);
  rig.start_ok();
  rig.deliver(*a, std::vector<float>(1000, 0.5f));
  rig.pass(2);  // the flush's horizon is still at 0
  EXPECT_TRUE(rig.drain().empty());
  rig.stop();  // at 0.2 s: 3,200 samples due from each source
  const auto rest = rig.drain();
  // Here the fill goes by time: a gets 2,200 zeros behind its 1,000 samples and b gets 3,200, so
  // index 1000 is the first sample that is silent in both.
  ASSERT_EQ(rest.size(), 3200u);
  EXPECT_EQ(rest[999], 0.5f);
  EXPECT_EQ(rest[1000], 0.0f);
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
  // 16384 / 32768 is 0.5 and -32768 / 32768 is -1; both are exact in a float, so they can be
  // compared for equality.
  EXPECT_EQ(rig.drain(), (std::vector<float>{0.5f, -1.0f}));
  rig.stop();
}

}  // namespace
}  // namespace kvisl::mote::systemlyd
