// The two-track capture against a PulseAudio server of the test's own: a tone into the microphone
// (kvisl_feed, whose monitor is the default source) and another into the default output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "backend/pulse_backend.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "loopback/pulse_loopback.hpp"
#include "testing/collecting_sink.hpp"
#include "platform/testing/pulse_server.hpp"
#include "platform/testing/run_command.hpp"
#include "platform/testing/wav_tone.hpp"

namespace kvisl::mote {
namespace {

namespace lb = vimse_capture::loopback;

std::string run(const std::string& command) { return platform::testing::run_command(command + " 2>&1").out; }

// sox's RMS amplitude of a stretch of the file.
double rms(const std::filesystem::path& file, double from_s, double length_s) {
  const std::string out = run("sox '" + file.string() + "' -n trim " + std::to_string(from_s) + " " +
                              std::to_string(length_s) + " stat");
  std::smatch m;
  static const std::regex line(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))");
  if (!std::regex_search(out, m, line)) return -1.0;
  return std::stod(m[1]);
}

double db(double v) { return 20.0 * std::log10(v); }

// Where the first sound of the file starts, in seconds: its length less that of the file with its
// leading silence cut off by sox.
double tone_onset(const std::filesystem::path& file) {
  const std::filesystem::path cut = file.parent_path() / (file.stem().string() + "-onset.wav");
  run("sox '" + file.string() + "' '" + cut.string() + "' silence 1 0.02 1%");
  const double whole = std::strtod(run("soxi -D '" + file.string() + "'").c_str(), nullptr);
  const double rest = std::strtod(run("soxi -D '" + cut.string() + "'").c_str(), nullptr);
  std::filesystem::remove(cut);
  return whole - rest;
}

// Where the file's last sound ends, in seconds: its length with the trailing silence cut off.
double tone_end(const std::filesystem::path& file) {
  const std::filesystem::path cut = file.parent_path() / (file.stem().string() + "-end.wav");
  run("sox '" + file.string() + "' '" + cut.string() + "' reverse silence 1 0.02 1% reverse");
  const double rest = std::strtod(run("soxi -D '" + cut.string() + "'").c_str(), nullptr);
  std::filesystem::remove(cut);
  return rest;
}

// Checks that ffprobe and soxi read the track as a 16 kHz mono 16-bit WAV; gives soxi's length.
double track_length(const std::filesystem::path& file) {
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                file.string() + "'"),
            "pcm_s16le,16000,1\n")
      << file;
  EXPECT_EQ(run("soxi -r '" + file.string() + "'"), "16000\n") << file;
  EXPECT_EQ(run("soxi -c '" + file.string() + "'"), "1\n") << file;
  EXPECT_EQ(run("soxi -b '" + file.string() + "'"), "16\n") << file;
  return std::strtod(run("soxi -D '" + file.string() + "'").c_str(), nullptr);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = platform::testing::PulseServer::missing_program()) GTEST_SKIP() << *missing << " is missing";
    for (const char* p : {"sox", "soxi", "ffprobe"})
      if (!platform::testing::find_program(p)) GTEST_SKIP() << p << " is missing";
    ASSERT_TRUE(server_.start());
    auto held = server_.hold_latency("kvisl_feed");
    ASSERT_TRUE(held) << held.error();
    folder_ = server_.dir() / "meeting";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { server_.stop(); }

  std::filesystem::path tone(const std::string& name, double hz, double seconds) {
    const auto path = server_.dir() / name;
    platform::testing::write_tone_wav(path, {48000, 1, hz, 0.5, 0.0, seconds, 0.0});
    return path;
  }

  static CaptureEnv pulse_env() {
    CaptureEnv env;
    env.backend = std::make_shared<vimse_capture::PulseBackend>();
    env.host = std::make_shared<lb::PulseLoopbackHost>();
    env.mute = MicMuteInputs{nullptr, nullptr, nullptr, {}};
    return env;
  }

  platform::testing::PulseServer server_;
  std::filesystem::path folder_;
};

TEST_F(PulseCapture, BothTracksHoldTheirToneAlignedWithTheWallClock) {
  // The output too renders at a device's short latency from the start: a null sink still in the
  // 2 s block it rendered before the loopback came put the player's first second early in the
  // track, and holes after it, which no device does.
  auto held = server_.hold_latency("kvisl_out");
  ASSERT_TRUE(held) << held.error();
  const auto mic_tone = tone("mic.wav", 440, 21);
  const auto out_tone = tone("out.wav", 1000, 10);
  // The feed runs first, and the capture starts once the server has its stream, so that the
  // microphone track holds the tone from its first block.
  auto feed = MUST(server_.run("paplay", {"-d", "kvisl_feed", mic_tone.string()}));
  for (int tries = 0; run("pactl list short sink-inputs").empty(); ++tries) ASSERT_LT(tries, 10'000);
  const auto began = std::chrono::steady_clock::now();
  auto capture = set_up_meeting_capture(folder_, std::nullopt, pulse_env());
  ASSERT_TRUE(capture) << capture.error().text;
  EXPECT_TRUE((*capture)->systemlyd);
  const double launched_s = seconds_since(began);
  auto out = MUST(server_.run("paplay", {"-d", "kvisl_out", out_tone.string()}));
  ASSERT_TRUE(out->wait());
  // The player ends once its last sample has played: the tone is over by then.
  const double played_s = seconds_since(began);
  ASSERT_TRUE(feed->wait());
  const double audio_s = finish_meeting_tracks(**capture);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  const auto mic = folder_ / "mikrofon.wav";
  const auto system = folder_ / "system.wav";
  const double lengths[2] = {track_length(mic), track_length(system)};
  EXPECT_NEAR(lengths[0], wall_s, 1.0);
  EXPECT_NEAR(lengths[1], wall_s, 1.0);
  EXPECT_NEAR(lengths[0], lengths[1], 1.0);
  EXPECT_NEAR(audio_s, wall_s, 1.0);

  // The output's tone starts once its player gets going, which a loaded machine may delay, and it
  // is over when the player ends: in a track that keeps the wall clock its ten seconds lie whole
  // between the two. A tenth of a second before the start and a quarter after the end cover the
  // loopback's 20 ms blocks, its latency estimate and the player's own exit.
  const double onset = tone_onset(system);
  const double end = tone_end(system);
  const std::string seen = fmt::format("the tone from {:.3f} s to {:.3f} s, its player from {:.3f} s to {:.3f} s",
                                       onset, end, launched_s, played_s);
  EXPECT_GT(onset, launched_s - 0.1) << seen;
  EXPECT_LT(end, played_s + 0.25) << "the system track lags the wall clock: " << seen;
  EXPECT_NEAR(end - onset, 10.0, 0.1) << seen;
  const double tone_rms = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(db(rms(system, onset + 0.5, 9.0)), db(tone_rms), 1.0);
  EXPECT_LT(rms(system, end + 0.5, 4.0), 0.001);
  EXPECT_NEAR(db(rms(mic, 1.0, 18.0)), db(tone_rms), 1.0);
}

TEST_F(PulseCapture, ANewDefaultOutputIsFollowedWithinSeconds) {
  ASSERT_TRUE(MUST(server_.run("pactl", {"load-module", "module-null-sink", "sink_name=kvisl_third"}))->wait());
  auto held = server_.hold_latency("kvisl_third");
  ASSERT_TRUE(held) << held.error();
  auto watch = vimse_recorder::testing::LogWatch::install("vimse_app_lib::kvisl::mote");
  const auto began = std::chrono::steady_clock::now();
  auto capture = set_up_meeting_capture(folder_, std::nullopt, pulse_env());
  ASSERT_TRUE(capture) << capture.error().text;
  ASSERT_TRUE((*capture)->systemlyd);
  // Two seconds of the old default, which plays nothing; the new one already plays its tone when
  // it becomes the default.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto third = MUST(server_.run("paplay", {"-d", "kvisl_third", tone("third.wav", 1000, 10).string()}));
  const double played_at = seconds_since(began);
  ASSERT_TRUE(MUST(server_.run("pactl", {"set-default-sink", "kvisl_third"}))->wait());
  const auto switched = std::chrono::steady_clock::now();
  // The change is seen by the next check, which comes every 2 s, plus the check's own call to the
  // server on a busy machine; the guard's next pass and the restart follow within 2 s.
  EXPECT_TRUE(watch->wait_for("Meeting: the default output changed; loopback starts again", 1, 2500));
  EXPECT_TRUE(watch->wait_for("Meeting: the system audio is back", 1,
                              4500 - static_cast<int>(seconds_since(switched) * 1000)));
  const double back_at = seconds_since(began);
  ASSERT_TRUE(third->wait());
  finish_meeting_tracks(**capture);
  watch->uninstall();

  EXPECT_EQ((*capture)->teller->system_omstartet.load(), 1u);
  EXPECT_FALSE((*capture)->teller->system_borte.load());
  const auto system = folder_ / "system.wav";
  track_length(system);
  // The track keeps the wall clock's time within its half-second horizon.
  EXPECT_LT(rms(system, 0.5, played_at - 1.0), 0.001);
  const double from = back_at + 0.5;
  const double to = played_at + 10.0 - 0.5;
  ASSERT_GT(to - from, 2.0);
  EXPECT_NEAR(db(rms(system, from, to - from)), db(0.5 / std::sqrt(2.0)), 1.0);
}

TEST_F(PulseCapture, AServerThatDiesLeavesBothTracksReadable) {
  auto watch = vimse_recorder::testing::LogWatch::install("vimse_app_lib::kvisl::mote");
  auto capture = set_up_meeting_capture(folder_, std::nullopt, pulse_env());
  ASSERT_TRUE(capture) << capture.error().text;
  ASSERT_TRUE((*capture)->systemlyd);
  // Some audio on both tracks before the crash.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  server_.kill_server();
  EXPECT_TRUE(watch->wait_for("Meeting: the microphone failed (", 1, 15000));
  EXPECT_TRUE(watch->wait_for("Meeting: the system audio stopped; starting it again", 1, 15000));
  EXPECT_TRUE(watch->wait_for("Meeting: the system audio did not start again (-3)", 1, 15000));
  EXPECT_TRUE((*capture)->teller->system_borte.load());
  const double audio_s = finish_meeting_tracks(**capture);
  watch->uninstall();

  EXPECT_GT(audio_s, 1.5);
  EXPECT_GT(track_length(folder_ / "mikrofon.wav"), 1.5);
  EXPECT_GT(track_length(folder_ / "system.wav"), 1.5);
}

TEST_F(PulseCapture, AFloatSinkAtFortyEightKilohertzTakesTheFloatPath) {
  auto loaded = MUST(server_.run(
      "pactl", {"load-module", "module-null-sink", "sink_name=kvisl_float", "format=float32le", "rate=48000"}));
  ASSERT_TRUE(loaded->wait());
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
  EXPECT_EQ(lb::default_output_ids(host).value_or(lb::DefaultOutputIds{}).console, "kvisl_float");

  auto [tx, rx] = base::make_channel<systemlyd::SampleBlock>();
  auto loopback = systemlyd::start_loopback(tx, {std::make_shared<lb::PulseLoopbackHost>(), &base::system_clock(), {}});
  ASSERT_TRUE(loopback) << loopback.error();
  tx = systemlyd::SampleSender();
  auto play = MUST(server_.run("paplay", {"-d", "kvisl_float", tone("f.wav", 1000, 2).string()}));
  ASSERT_TRUE(play->wait());
  systemlyd::stop_loopback(std::move(*loopback));
  std::size_t loud = 0;
  std::size_t total = 0;
  while (auto block = rx.recv()) {
    total += block->size();
    for (float s : *block) loud += std::fabs(s) > 0.1f;
  }
  EXPECT_GT(total, 16000u);
  EXPECT_GT(loud, 8000u);
}

}  // namespace
}  // namespace kvisl::mote
