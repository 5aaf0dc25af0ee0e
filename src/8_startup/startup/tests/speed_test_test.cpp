// The speed test over the real transcription manager and engine worker with a tone model, a real
// recording manager fed through its injected capture, and a clock that moves only by the test's
// feeding waits and the times the test gives each run.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/json.hpp"
#include "2_tools/polish/piece_wise.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"
#include "8_startup/startup/speed_test.hpp"
#include "8_startup/startup/tests/tool_streams.hpp"
#include "base/unicode.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using vimse::transcription_testing::TranscriptionFixture;

// ---- the pure parts

TEST(SpeedTestParts, TheMedianTakesTheMiddleOrTheMeanOfTheTwoMiddleValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // No values give no median, rather than zero.
  EXPECT_EQ(median_ms({}), std::nullopt);
  EXPECT_EQ(median_ms({7.5}), 7.5);
  EXPECT_EQ(median_ms({30, 10, 20}), 20);
  EXPECT_EQ(median_ms({40, 10}), 25);
  // Sorted, the values are 1, 2, 3, 4, and the two middle ones give (2 + 3) / 2 = 2.5.
  EXPECT_EQ(median_ms({4, 1, 3, 2}), 2.5);
  // In the total order a NaN sorts above every number, so it moves the median up by one place.
  EXPECT_EQ(median_ms({nan, 1, 2}), 2);
  // The total order puts -0.0 before 0.0, so the sorted values are -1, -0.0, 0.0 and the middle
  // one is the negative zero.
  EXPECT_EQ(median_ms({-0.0, 0.0, -1}), -0.0);
  // -0.0 and 0.0 compare equal, so the line above cannot tell them apart; the sign bit can.
  EXPECT_TRUE(std::signbit(*median_ms({-0.0, 0.0, -1})));
}

// A leading plus sign is accepted, while a minus, a space, a fraction or no digits at all gives
// nothing. The largest 64-bit value is still read, and one more than it is rejected rather than
// wrapped or clamped.
TEST(SpeedTestParts, TheWarmWaitIsAnUnsignedDecimalOrNothing) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> ms;
  };
  // A null pointer stands for the variable being unset, and is kept apart from an empty value in
  // the failure text.
  for (const Case& c : std::vector<Case>{{nullptr, std::nullopt},
                                         {"", std::nullopt},
                                         {"-1500", std::nullopt},
                                         {"abc", std::nullopt},
                                         {"+", std::nullopt},
                                         {" 15", std::nullopt},
                                         {"1.5", std::nullopt},
                                         {"18446744073709551616", std::nullopt},
                                         {"+1500", 1500},
                                         {"0", 0},
                                         {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()}})
    EXPECT_EQ(parse_warm_wait_ms(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

// An absent pace means real time. Zero, negative and NaN paces are raised to kMinPace, so a
// block's length can be divided by the pace and still give a finite wait.
TEST(SpeedTestParts, PaceFloorsAndDeadlinesSaturate) {
  EXPECT_EQ(feeding_pace(std::nullopt), 1.0);
  EXPECT_EQ(feeding_pace(2.0), 2.0);
  EXPECT_EQ(feeding_pace(0.0), kMinPace);
  EXPECT_EQ(feeding_pace(-3.0), kMinPace);
  EXPECT_EQ(feeding_pace(std::numeric_limits<double>::quiet_NaN()), kMinPace);

  // That many milliseconds does not fit in a signed 64-bit count of nanoseconds, which ends at
  // about 292 years. The wait must stay very long and yet leave room to be added to the present
  // time.
  const auto huge = saturating_wait(std::numeric_limits<std::uint64_t>::max());
  EXPECT_GT(huge, std::chrono::hours(24 * 365 * 100));
  const base::Instant now = base::system_clock().monotonic();
  EXPECT_GT((now + huge).since_origin.count(), 0) << "no overflow";
  EXPECT_EQ(saturating_wait(1500), 1500ms);

  const base::Instant start{10s};
  // A block is due when its last sample would have been spoken, so index 0 is due after one block
  // length and index 9 after ten: 10 x 32 ms = 320 ms.
  EXPECT_EQ(block_due(start, 0, 0.032), start + 32ms);
  EXPECT_EQ(block_due(start, 9, 0.032), start + 320ms);
  const base::Instant end{std::chrono::nanoseconds::max()};
  // A huge index, a huge block length and a start just before the end of the clock's range are all
  // held at the last representable instant instead of overflowing.
  EXPECT_EQ(block_due(start, std::numeric_limits<std::uint64_t>::max(), 3.2), end);
  EXPECT_EQ(block_due(start, 0, 1e300), end);
  EXPECT_EQ(block_due(base::Instant{std::chrono::nanoseconds::max() - 1ns}, 0, 1.0), end);
}

// ---- the whole test

// Moves only when slept on, or when the test says so.
class StepClock final : public base::Clock {
 public:
  base::Instant monotonic() const override { return base::Instant{std::chrono::nanoseconds(now_.load())}; }
  base::Instant boot_time() const override { return monotonic(); }
  // Wall time still comes from the system; the tests measure with the monotonic time alone.
  base::WallTime wall() const override { return base::system_clock().wall(); }
  // A sleep returns at once and moves the time on by its length, so seconds of feeding cost no
  // real time. Zero and negative lengths are ignored, so a sleep cannot turn the clock back.
  void sleep_for(base::Nanos d) const override {
    if (d > 0ns) now_ += d.count();
  }
  // Jumps to the deadline instead of blocking, then asks the predicate once more. The lock stays
  // held throughout, so no other thread can change what it guards during the call. A deadline
  // already passed leaves the time as it is.
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    if (pred()) return true;
    if (deadline > monotonic()) now_.store(deadline.since_origin.count());
    return pred();
  }
  void advance(base::Nanos d) { now_ += d.count(); }

 private:
  // mutable because the clock's waiting methods are const, and atomic so that threads may read the
  // time while another moves it.
  mutable std::atomic<std::int64_t> now_{1'000'000'000};
};

// Voiced when a sample of the frame reaches 0.05 in magnitude; frames of a chosen length.
class PeakDetector final : public vimse::audio_toolkit::VadDetector {
 public:
  // The length is taken as given, zero included, which the test of a zero frame length relies on.
  explicit PeakDetector(std::size_t frame) : frame_(frame) {}
  base::Result<vimse::audio_toolkit::VadFrame, std::string> push_frame(std::span<const float> frame) override {
    float peak = 0;
    for (float s : frame) peak = std::max(peak, std::fabs(s));
    return peak >= 0.05f ? vimse::audio_toolkit::VadFrame::speech(frame) : vimse::audio_toolkit::VadFrame::noise();
  }
  std::size_t frame_size() const override { return frame_; }
  void reset() override {}

 private:
  std::size_t frame_;
};


// What one call of run left behind. code keeps -1 until the speed test has returned its own.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  // The parsed report; null when stdout holds none.
  base::json::Value report;
  // Clock time from the case's start to each run's key-up.
  std::vector<base::Nanos> key_up_at;
  // The samples the first run's take was given.
  std::vector<float> first_take;
};

std::vector<std::string> keys_of(const base::json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.as_object()) keys.push_back(m.key);
  return keys;
}

// Joins a real transcription manager with a tone model to a recording manager that is made on
// demand. host() lends these to the speed test, and run() drives one whole test and collects its
// Outcome. The clock, the recording manager and the server counters live on between calls of run
// within one test.
class SpeedTest : public TranscriptionFixture {
 protected:
  void SetUp() override {
    // Must come first: the settings and the folder used below belong to the base fixture.
    TranscriptionFixture::SetUp();
    vimse::model::ModelMap map;
    map.emplace(kModel, tone_model(kModel));
    start_manager(std::move(map));
    // With voice detection off the take is kept whole, silence included, so kept_s can be worked
    // out from the number of blocks. The detector still sets the block length.
    update([](vimse::AppSettings& s) { s.vad_enabled = false; });
    // The test's folder exists only from here on.
    tone_wav_ = dir_ / "hei.wav";
    write(tone_wav_, audio_);
  }
  void TearDown() override {
    // Released before the base fixture is torn down, because the recording manager holds a plain
    // pointer to settings_.
    recording_.reset();
    TranscriptionFixture::TearDown();
  }

  void update(const std::function<void(vimse::AppSettings&)>& change) {
    settings_->update([&](vimse::AppSettings& s) {
      change(s);
      return true;
    });
  }
  // ASSERT_TRUE returns from this helper alone, so after a failed write the calling test carries
  // on with the failure recorded.
  static void write(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::string error;
    ASSERT_TRUE(transcribe::tools::write_wav(path.string(), samples, 16000, transcribe::tools::WavFormat::Pcm16,
                                             &error))
        << error;
  }

  std::shared_ptr<vimse::audio::AudioRecordingManager> new_recording_manager() {
    vimse::audio::RecordingManagerEnv env;
    env.settings = settings_.get();
    // The detector reads frame_ when it is created, not when the manager is. A test that changes
    // frame_ therefore drops or replaces recording_, so that no detector of the old length is used
    // again.
    env.create_vad = [this](vimse::VadBackend) -> base::Result<vimse::audio_toolkit::ManagerVad, std::string> {
      // The frame counts are worked out from at least 1, while the detector below still reports
      // the real frame_. That lets a length of 0 get as far as the speed test's own check.
      const auto f = vimse::audio_toolkit::smoothed_vad_frames(std::max<std::size_t>(frame_, 1));
      return vimse::audio_toolkit::ManagerVad{
          std::make_unique<vimse::audio_toolkit::SmoothedVad>(std::make_unique<PeakDetector>(frame_),
                                                              f.prefill_frames, f.hangover_frames, f.onset_frames),
          f.prefill_frames, f.long_span_frames};
    };
    // Held weakly so that the recording manager does not keep the transcription manager alive;
    // blocks that come after it has gone are dropped. The live ones go to the stream worker as in
    // a dictation.
    std::weak_ptr<vimse::TranscriptionManager> weak = tm_;
    return vimse::audio::new_audio_recording_manager(std::move(env), [weak](std::span<const float> block) {
      if (auto tm = weak.lock()) tm->push_live_samples(block);
    });
  }

  // The callbacks capture the fixture and read its members when called, so changes to recording_
  // or creation_error_ between runs take effect without further wiring. warm_wait_ is the
  // exception: it is copied when the host is made.
  SpeedTestHost host() {
    SpeedTestHost h;
    h.read_settings = [this] { return tm_->read_settings(); };
    h.transcription_manager = [this] { return tm_; };
    h.recording_manager = [this] { return recording_; };
    // A manager already in recording_ is used as it is; the test of a busy manager depends on
    // that. A set creation_error_ makes the attempt fail and leaves recording_ unchanged.
    h.create_recording_manager = [this]() -> base::Result<void, std::string> {
      if (creation_error_) return base::err(*creation_error_);
      recording_ = new_recording_manager();
      return {};
    };
    h.take_services = std::make_shared<const vimse::TakeServices>(vimse::transcription_testing::take_services());
    h.ensure_polish_server_started = [this] { ++server_starts_; };
    // Notes the limit it was given and reports a warm server at once, so the tests can check the
    // length without waiting.
    h.wait_for_polish_server = [this](std::chrono::nanoseconds limit) {
      server_waits_.push_back(limit);
      return true;
    };
    h.warm_wait_ms = warm_wait_;
    h.clock = &clock_;
    return h;
  }

  // One whole test on `wav`; each run takes the next of `run_times` (the last again when there are
  // more runs) after the real text path; run `fail_run` fails instead.
  Outcome run(std::vector<std::string> args, const std::filesystem::path& wav, std::vector<base::Nanos> run_times = {},
              std::uint64_t fail_run = 0, std::optional<std::string> text = {}) {
    vimse::CliArgs cli;
    cli.speed_test = true;
    cli.transcribe_file = wav;
    cli.model = kModel;
    // Fills the parsed arguments by hand, and a switch it does not know fails the test instead of
    // being skipped. strtod turns 1e999 into infinity, so the non-finite pace reaches the speed
    // test itself.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--json") cli.json = true;
      else if (args[i] == "--debug-pieces") cli.debug_pieces = true;
      else if (args[i] == "--repeat") cli.repeat = std::stoull(args[++i]);
      else if (args[i] == "--speed-pace") cli.speed_pace = std::strtod(args[++i].c_str(), nullptr);
      else if (args[i] == "--model") cli.model = args[++i];
      else ADD_FAILURE() << args[i];
    }
    Outcome o;
    // The clock keeps running from one call to the next, so key-up times are taken relative to
    // this start.
    const base::Instant began = clock_.monotonic();
    SpeedTestHost h = host();
    std::uint64_t k = 0;
    // Stands in for the last step of a run: notes the key-up, passes the samples through the real
    // text path, and then puts in the failure, duration or text the test asked for.
    h.transcribe = [&](const std::shared_ptr<vimse::TranscriptionManager>& tm, std::vector<float> samples,
                       const vimse::TakeServices& services) -> base::Result<vimse::TakeTranscript, std::string> {
      // Runs count from 1, so the default fail_run of 0 matches none.
      ++k;
      // Read before any transcription, so it holds the feeding time of this run and whatever the
      // earlier runs took.
      o.key_up_at.push_back(clock_.monotonic() - began);
      // Copied before the samples are moved into the text path below.
      if (k == 1) o.first_take = samples;
      auto result = vimse::audio::transcribe_take(tm, std::move(samples), services, vimse::AppKind::Annet);
      if (k == fail_run) return base::err(std::string("boom"));
      // The text path does not move this clock, so the measured time is exactly the one given
      // here. With {10ms, 40ms}, a third run would take 40 ms again.
      if (!run_times.empty()) clock_.advance(run_times[std::min<std::size_t>(k - 1, run_times.size() - 1)]);
      if (result && text) result->text = *text;
      return result;
    };
    vimse::test::ToolStreams captured;
    o.code = run_speed_test(h, cli, wav, captured.output());
    o.out = captured.out();
    o.err = captured.err();
    // Refused and failed runs print nothing to stdout, and their report stays null.
    if (!o.out.empty()) {
      EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
      auto parsed = base::json::parse(std::string_view(o.out).substr(0, o.out.size() - 1));
      EXPECT_TRUE(parsed) << o.out;
      if (parsed) o.report = std::move(*parsed);
    }
    return o;
  }

  // The first run's record.
  static const base::json::Value& first_run(const Outcome& o) { return o.report.find("runs")->as_array().at(0); }

  inline static const std::string kModel = "kvisl-speed-tone";
  StepClock clock_;
  std::shared_ptr<vimse::audio::AudioRecordingManager> recording_;
  std::optional<std::string> creation_error_;
  // At 16,000 samples a second, 512 samples are a block of 32 ms.
  std::size_t frame_ = 512;
  // Empty means the wait variable is unset, which differs from set to an empty string.
  std::optional<std::string> warm_wait_;
  int server_starts_ = 0;
  std::vector<std::chrono::nanoseconds> server_waits_;
  std::filesystem::path tone_wav_;
};

TEST_F(SpeedTest, TheReportIsOneLineInByteOrderWithTheTakesWordsAndTheMiddleTime) {
  base::log::ScopedCapture logs;
  const Outcome o = run({"--repeat", "3", "--json"}, tone_wav_, {30ms, 10ms, 20ms});
  ASSERT_EQ(o.code, 0) << o.err;
  // The warning would show that a run began while the previous run's stream was still open.
  EXPECT_FALSE(logs.contains("start_stream called while a stream worker is already active"))
      << "every run is heard live, as a dictation is";
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(keys_of(o.report), (std::vector<std::string>{"bound_backend", "key_up_to_text_ms", "load_ms", "model",
                                                         "p50_ms", "pace", "pair", "runs"}));
  EXPECT_EQ(o.report.find("model")->as_string(), kModel);
  EXPECT_EQ(o.report.find("bound_backend")->as_string(), "cpu");
  EXPECT_FALSE(o.report.find("pair")->as_bool());
  EXPECT_EQ(o.report.find("pace")->as_f64(), 1.0);
  // The times stay in run order as 30, 10, 20, but the median is taken from the sorted values.
  EXPECT_EQ(o.report.find("p50_ms")->as_f64(), 20.0);
  std::vector<double> times;
  for (const auto& t : o.report.find("key_up_to_text_ms")->as_array()) times.push_back(t.as_f64());
  EXPECT_EQ(times, (std::vector<double>{30.0, 10.0, 20.0}));
  const auto& runs = o.report.find("runs")->as_array();
  ASSERT_EQ(runs.size(), 3u);
  for (const auto& r : runs) {
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"audio_s", "kept_s", "key_up_to_text_ms", "raw", "synthetic",
                                                    "text", "words", "words_per_kept_s"}));
    EXPECT_EQ(r.find("raw")->as_string(), "hei verden");
    EXPECT_TRUE(r.find("synthetic")->as_bool());
    EXPECT_EQ(r.find("words")->as_u64(), 2u);
    // audio_s is the length of the file before the last block is padded, whereas kept_s counts the
    // padded take.
    EXPECT_EQ(r.find("audio_s")->as_f64(), static_cast<double>(audio_.size()) / 16000.0);
    EXPECT_DOUBLE_EQ(r.find("words_per_kept_s")->as_f64(), 2.0 / r.find("kept_s")->as_f64());
  }

  const Outcome plain = run({}, tone_wav_);
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(plain.report.find("runs")->as_array().size(), 1u);
  // Without --json the words are still counted, but the raw and final texts are left out.
  EXPECT_EQ(keys_of(plain.report.find("runs")->as_array()[0]),
            (std::vector<std::string>{"audio_s", "kept_s", "key_up_to_text_ms", "synthetic", "words",
                                      "words_per_kept_s"}));

  const Outcome pieces = run({"--debug-pieces"}, tone_wav_);
  ASSERT_EQ(pieces.code, 0) << pieces.err;
  const auto& run = pieces.report.find("runs")->as_array()[0];
  EXPECT_TRUE(run.find("pieces")->is_array());
  // --debug-pieces adds the pieces without bringing in the raw text, which belongs to --json.
  EXPECT_EQ(run.find("raw"), nullptr);
}

TEST_F(SpeedTest, RunsPaceFramesAndWordsFollowTheCommandLine) {
  const std::filesystem::path three_s = dir_ / "three.wav", one_block = dir_ / "one.wav", ragged = dir_ / "ragged.wav";
  std::vector<float> tones = audio_;
  // Silence fills the tones up to 48,000 samples, which is exactly 3.0 s.
  tones.resize(48000, 0.0f);
  write(three_s, tones);
  // 300 samples are less than one block, so this take is fed as a single padded block.
  write(one_block, std::vector<float>(audio_.begin(), audio_.begin() + 300));
  // The tones are shorter than 20,000 samples: the ragged take is the padded ones' start.
  write(ragged, std::vector<float>(tones.begin(), tones.begin() + 20000));

  // --repeat absent, 0 and 3.
  for (const auto& [args, runs] : std::vector<std::pair<std::vector<std::string>, std::size_t>>{
           {{}, 1}, {{"--repeat", "0"}, 1}, {{"--repeat", "3"}, 3}}) {
    // A repeat of 0 still makes one run, so the report has a first run to show.
    const Outcome o = run(args, tone_wav_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.report.find("runs")->as_array().size(), runs);
    EXPECT_EQ(o.report.find("key_up_to_text_ms")->as_array().size(), runs);
  }

  // Two runs give the mean.
  const Outcome two = run({"--repeat", "2"}, tone_wav_, {10ms, 40ms});
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.report.find("p50_ms")->as_f64(), 25.0);

  // 48,000 samples: 3.0 s of audio, fed in 3 s at pace 1 and in 1.5 s at pace 2.
  const Outcome real_time = run({}, three_s);
  const Outcome twice = run({"--speed-pace", "2"}, three_s);
  ASSERT_EQ(real_time.code, 0) << real_time.err;
  ASSERT_EQ(twice.code, 0) << twice.err;
  EXPECT_EQ(first_run(real_time).find("audio_s")->as_f64(), 3.0);
  EXPECT_EQ(twice.report.find("pace")->as_f64(), 2.0);
  const double fed_1 = std::chrono::duration<double>(real_time.key_up_at.at(0)).count();
  const double fed_2 = std::chrono::duration<double>(twice.key_up_at.at(0)).count();
  // 48,000 samples make 94 blocks once the last is filled, so feeding takes 94 x 0.032 = 3.008 s;
  // the margin allows for that padding.
  EXPECT_NEAR(fed_1, 3.0, 0.3);
  EXPECT_NEAR(fed_2, fed_1 / 2, fed_1 / 2 * 0.1);

  // Pace 0: fed at 0.01 (one 512-sample block takes 3.2 s), reported as given.
  const Outcome slowest = run({"--speed-pace", "0"}, one_block);
  ASSERT_EQ(slowest.code, 0) << slowest.err;
  EXPECT_EQ(slowest.report.find("pace")->as_f64(), 0.0);
  // Both searches must stop at the same place, which shows that the first pace field is written as
  // 0.0 and not as 0.
  EXPECT_EQ(slowest.out.find("\"pace\":0.0,"), slowest.out.find("\"pace\":")) << slowest.out;
  EXPECT_NEAR(std::chrono::duration<double>(slowest.key_up_at.at(0)).count(), 3.2, 1e-6);

  // A short last block is padded to the frame length with silence, not with the block before:
  // 20,000 samples are 40 blocks of 512.
  const std::filesystem::path loud = dir_ / "loud.wav";
  // A constant loud signal has no zeros of its own, so any zero in the take must be padding.
  write(loud, std::vector<float>(20000, 0.5f));
  const Outcome padded = run({}, loud);
  ASSERT_EQ(padded.code, 0) << padded.err;
  // 20,000 / 512 is a little over 39, so 40 blocks are fed: 20,480 samples, or 1.28 s.
  EXPECT_EQ(first_run(padded).find("kept_s")->as_f64(), 40 * 512 / 16000.0);
  ASSERT_EQ(padded.first_take.size(), 40u * 512u);
  EXPECT_NE(padded.first_take[19999], 0.0f);
  // All 480 samples after the last real one must be exactly zero.
  EXPECT_EQ(std::count(padded.first_take.begin() + 20000, padded.first_take.end(), 0.0f), 40 * 512 - 20000);
  frame_ = 480;
  // Dropping the manager makes the next run create one whose detector has the new frame length.
  recording_.reset();
  const Outcome other_frame = run({}, ragged);
  ASSERT_EQ(other_frame.code, 0) << other_frame.err;
  // 20,000 / 480 is about 41.7, so 42 blocks give 20,160 samples, or 1.26 s. The block length thus
  // follows the detector and is not fixed at 512.
  EXPECT_EQ(first_run(other_frame).find("kept_s")->as_f64(), 42 * 480 / 16000.0);

  // Two words among spaces and a final line break.
  const Outcome words = run({"--json"}, tone_wav_, {}, 0, std::string("   to   ord  \n"));
  ASSERT_EQ(words.code, 0) << words.err;
  EXPECT_EQ(first_run(words).find("words")->as_u64(), 2u);
}

TEST_F(SpeedTest, TheWarmWaitRunsOnlyForAnUnsignedValue) {
  // Values that are not unsigned numbers are passed over without a message, and the run goes ahead
  // without starting the server.
  for (const char* skipped : {"-1500", "", "letters"}) {
    warm_wait_ = skipped;
    const Outcome o = run({}, tone_wav_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "") << skipped;
  }
  EXPECT_EQ(server_starts_, 0);
  EXPECT_TRUE(server_waits_.empty());

  warm_wait_ = "+1500";
  const Outcome waited = run({}, tone_wav_);
  ASSERT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(waited.err, "finpuss server warm: true\n");
  EXPECT_EQ(server_starts_, 1);
  // The server is started once and waited for once, with the parsed value taken as milliseconds.
  EXPECT_EQ(server_waits_, (std::vector<std::chrono::nanoseconds>{1500ms}));

  warm_wait_ = "18446744073709551615";
  const Outcome huge = run({}, tone_wav_);
  ASSERT_EQ(huge.code, 0) << huge.err;
  ASSERT_EQ(server_waits_.size(), 2u);
  // The list has grown over both waiting runs, so index 1 is this one. The limit handed on is the
  // saturated wait, not the raw number.
  EXPECT_EQ(server_waits_[1], saturating_wait(std::numeric_limits<std::uint64_t>::max()));
}

TEST_F(SpeedTest, RefusalsAndFailuresEndWithTheirLineAndCode) {
  const std::filesystem::path missing = dir_ / "missing.wav";
  // Refusals come before any model load.
  {
    const Outcome endless = run({"--speed-pace", "1e999"}, tone_wav_);
    EXPECT_EQ(endless.code, 2);
    EXPECT_EQ(endless.err, "error: --speed-pace must be a finite number\n");
    const Outcome unreadable = run({}, missing);
    EXPECT_EQ(unreadable.code, 2);
    // rfind with position 0 matches at the start alone, so this is a prefix check; the system's
    // reason follows it.
    EXPECT_EQ(unreadable.err.rfind("error: failed to read " + missing.string() + ": ", 0), 0u) << unreadable.err;
    update([](vimse::AppSettings& s) { s.always_on_microphone = true; });
    const Outcome always_on = run({}, tone_wav_);
    // Turned off again before any check, because the setting would make the remaining cases refuse
    // for the wrong reason.
    update([](vimse::AppSettings& s) { s.always_on_microphone = false; });
    EXPECT_EQ(always_on.code, 2);
    EXPECT_EQ(always_on.err, "error: --speed-test refuses to run with the always-on microphone setting\n");
    for (const Outcome* o : {&endless, &unreadable, &always_on}) EXPECT_EQ(o->out, "");
    // This has to be checked before the cases below, since they load models and create recording
    // managers.
    EXPECT_EQ(tm_->current_model_id(), std::nullopt) << "no model was loaded";
    EXPECT_EQ(recording_, nullptr);
  }

  const Outcome unknown = run({"--model", "no-such-model"}, tone_wav_);
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err.rfind("error: load_model('no-such-model') failed: ", 0), 0u) << unknown.err;

  // Reached after the model has loaded. recording_ is still null here, which is why the host is
  // asked to create one and can fail.
  creation_error_ = "no microphone layer";
  const Outcome uncreated = run({}, tone_wav_);
  EXPECT_EQ(uncreated.code, 1);
  EXPECT_EQ(uncreated.err, "error: recording manager: no microphone layer\n");
  creation_error_.reset();

  // The first of the three runs succeeds, yet nothing reaches stdout: the report is printed as a
  // whole or not at all.
  const Outcome second = run({"--repeat", "3", "--json"}, tone_wav_, {}, 2);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "error: speed test run 2: transcription failed: boom\n");

  recording_ = new_recording_manager();
  {
    // The state is set by hand to a take in progress. The block releases the lock before the run,
    // which has to take it itself to find the manager busy.
    auto state = recording_->take_state.lock();
    state->kind = vimse::audio::TakeState::Kind::Recording;
    state->binding_id = "transcribe";
  }
  const Outcome busy = run({}, tone_wav_);
  EXPECT_EQ(busy.code, 1);
  EXPECT_EQ(busy.err, "error: speed test run 1: injected capture: Already recording\n");
  *recording_->take_state.lock() = vimse::audio::TakeState{};

  frame_ = 0;
  // Replaced so that its detector is created with the zero length. A block of no samples would not
  // move the feeding forward, so the run has to end with an error.
  recording_ = new_recording_manager();
  const Outcome no_frame = run({}, tone_wav_);
  EXPECT_EQ(no_frame.code, 1);
  EXPECT_EQ(no_frame.err, "error: speed test run 1: injected capture: the voice-activity detector's frame length is 0\n");
  // The error comes after the take was begun, so the failing path must also end it or the manager
  // would stay busy.
  EXPECT_FALSE(recording_->take_live.load()) << "the abandoned take was ended";

  for (const Outcome* o : {&unknown, &uncreated, &second, &busy, &no_frame}) EXPECT_EQ(o->out, "") << o->err;
}

}  // namespace
}  // namespace kvisl
