// The two-track capture against a PulseAudio server of the test's own: a tone into the microphone
// (kvisl_feed, whose monitor is the default source) and another into the default output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "backend/pulse_backend.hpp"
#include "kvisl/mote/capture/setup.hpp"
#include "loopback/pulse_loopback.hpp"
#include "testing/pulse_server.hpp"
#include "testing/wav_tone.hpp"

namespace kvisl::mote {
namespace {

namespace lb = vimse_capture::loopback;

// Runs through the shell with stderr folded into stdout, because sox prints its stat report on
// stderr. The exit status is dropped and a failed popen gives an empty string, so callers judge a
// command by its text alone.
std::string run(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// sox's RMS amplitude of a stretch of the file.
double rms(const std::filesystem::path& file, double from_s, double length_s) {
  // Trim takes a start and a length, not an end: 12.0 and 6.0 measure seconds 12 to 18. With -n
  // sox writes no audio and only the report comes back.
  const std::string out = run("sox '" + file.string() + "' -n trim " + std::to_string(from_s) + " " +
                              std::to_string(length_s) + " stat");
  std::smatch m;
  static const std::regex line(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))");
  if (!std::regex_search(out, m, line)) return -1.0;
  return std::stod(m[1]);
}

// Amplitude to decibels relative to full scale: 1.0 gives 0 and 0.3536 gives about -9.03. A
// tolerance of 1 dB is a factor of about 1.12 in amplitude.
double db(double v) { return 20.0 * std::log10(v); }

// Gives each test a server and meeting folder of its own, since gtest builds a new fixture object
// per test.
class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp before the server starts and keeps the test body from running.
    // TearDown still runs, so stop() is also called on a server that was never started.
    if (auto missing = platform::testing::PulseServer::missing_program()) GTEST_SKIP() << *missing << " is missing";
    for (const char* p : {"sox", "soxi", "ffprobe"})
      if (!platform::testing::find_program(p)) GTEST_SKIP() << p << " is missing";
    ASSERT_TRUE(server_.start());
    folder_ = server_.dir() / "meeting";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { server_.stop(); }

  std::filesystem::path tone(const std::string& name, double hz, double seconds) {
    const auto path = server_.dir() / name;
    // The 0.5 is the tone's peak, which the expected RMS of 0.5/√2 in the first test depends on.
    platform::testing::write_tone_wav(path, {48000, 1, hz, 0.5, 0.0, seconds, 0.0});
    return path;
  }

  platform::testing::PulseServer server_;
  std::filesystem::path folder_;
};

TEST_F(PulseCapture, BothTracksHoldTheirToneAlignedWithTheWallClock) {
  CaptureEnv env;
  env.backend = std::make_shared<vimse_capture::PulseBackend>();
  env.host = std::make_shared<lb::PulseLoopbackHost>();
  env.mute = MicMuteInputs{nullptr, nullptr, nullptr, {}};
  // The microphone tone outlasts the output tone by about 11 s, so the system track must go from
  // tone to silence while the microphone is still sounding.
  const auto mic_tone = tone("mic.wav", 440, 21);
  const auto out_tone = tone("out.wav", 1000, 10);
  // The virtual microphone delivers only while something plays into its sink: the feed runs
  // first, and the capture starts once the server has its stream.
  auto feed = MUST(server_.run("paplay", {"-d", "kvisl_feed", mic_tone.string()}));
  // Each turn starts a pactl process, which paces the polling without a sleep. The bound turns a
  // stream that never appears into a failure instead of a hang.
  for (int tries = 0; run("pactl list short sink-inputs").empty(); ++tries) ASSERT_LT(tries, 10'000);
  // Taken before the set-up, so wall_s also includes the time to start and stop the capture; the 1
  // s tolerances below have to absorb it.
  const auto began = std::chrono::steady_clock::now();
  auto capture = set_up_meeting_capture(folder_, std::nullopt, env);
  ASSERT_TRUE(capture) << capture.error().text;
  EXPECT_TRUE((*capture)->systemlyd);
  auto out = MUST(server_.run("paplay", {"-d", "kvisl_out", out_tone.string()}));
  ASSERT_TRUE(out->wait());
  ASSERT_TRUE(feed->wait());
  const double audio_s = finish_meeting_tracks(**capture);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  const auto mic = folder_ / "mikrofon.wav";
  const auto system = folder_ / "system.wav";
  double lengths[2];
  int i = 0;
  for (const auto& file : {mic, system}) {
    // ffprobe prints the three fields on one csv line, and p=0 leaves out the section name. As
    // stderr is merged in, an error message also breaks the equality.
    EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                  file.string() + "'"),
              "pcm_s16le,16000,1\n")
        << file;
    EXPECT_EQ(run("soxi -r '" + file.string() + "'"), "16000\n");
    EXPECT_EQ(run("soxi -c '" + file.string() + "'"), "1\n");
    EXPECT_EQ(run("soxi -b '" + file.string() + "'"), "16\n");
    // The loop order fixes the indexes: 0 is the microphone track, 1 the system track. stod stops
    // at the newline soxi prints.
    lengths[i++] = std::stod(run("soxi -D '" + file.string() + "'"));
  }
  // The system track is filled to the wall clock. The test server's virtual microphone holds
  // about 2 s in its own buffers, which the stop does not wait for.
  EXPECT_NEAR(lengths[1], wall_s, 1.0);
  EXPECT_NEAR(audio_s, wall_s, 1.0);
  EXPECT_NEAR(lengths[0], lengths[1], 2.5);

  // A sine's RMS is its peak divided by √2, here about 0.354.
  const double tone_rms = 0.5 / std::sqrt(2.0);
  // Seconds 1 to 9 leave a margin at both ends of the 10 s tone, so start-up delay does not dilute
  // the mean.
  EXPECT_NEAR(db(rms(system, 1.0, 8.0)), db(tone_rms), 1.0);
  // The window opens about 2 s after the tone's end; 0.001 is -60 dB, against about -9 dB for the
  // tone.
  EXPECT_LT(rms(system, 12.0, 6.0), 0.001);
  EXPECT_NEAR(db(rms(mic, 1.0, 18.0)), db(tone_rms), 1.0);
}

TEST_F(PulseCapture, AFloatSinkAtFortyEightKilohertzTakesTheFloatPath) {
  auto loaded = MUST(server_.run(
      "pactl", {"load-module", "module-null-sink", "sink_name=kvisl_float", "format=float32le", "rate=48000"}));
  ASSERT_TRUE(loaded->wait());
  // The default must have moved before the loopback starts below, because no endpoint is named to
  // it.
  auto defaulted = MUST(server_.run("pactl", {"set-default-sink", "kvisl_float"}));
  ASSERT_TRUE(defaulted->wait());
  lb::PulseLoopbackHost host;
  bool found = false;
  for (const auto& e : MUST(host.endpoints()))
    if (e->id() == "kvisl_float") {
      const auto config = MUST(e->default_config());
      EXPECT_EQ(config.format.kind, lb::SampleFormat::Kind::F32);
      EXPECT_EQ(config.sample_rate, 48000u);
      found = true;
    }
  ASSERT_TRUE(found);
  EXPECT_EQ(lb::default_output_ids(host).console, "kvisl_float");

  auto [tx, rx] = base::make_channel<systemlyd::SampleBlock>();
  auto loopback = systemlyd::start_loopback(tx, {std::make_shared<lb::PulseLoopbackHost>(), &base::system_clock(), {}});
  ASSERT_TRUE(loopback) << loopback.error();
  // Drops the test's own sender. While it lived, the channel would stay open and the recv loop
  // below would wait forever after the last block.
  tx = systemlyd::SampleSender();
  auto play = MUST(server_.run("paplay", {"-d", "kvisl_float", tone("f.wav", 1000, 2).string()}));
  ASSERT_TRUE(play->wait());
  systemlyd::stop_loopback(std::move(*loopback));
  std::size_t loud = 0;
  std::size_t total = 0;
  while (auto block = rx.recv()) {
    total += block->size();
    // The comparison adds 0 or 1. A sine of peak 0.5 exceeds 0.1 in about 87% of its samples, so
    // this count tells the tone from silence.
    for (float s : *block) loud += std::fabs(s) > 0.1f;
  }
  EXPECT_GT(total, 16000u);
  EXPECT_GT(loud, 8000u);
}

}  // namespace
}  // namespace kvisl::mote
