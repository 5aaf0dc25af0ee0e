// The PulseAudio output against a server of the test's own: what it plays is read back from the
// output sink's monitor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "platform/pulse_output.hpp"
#include "platform/testing/pulse_server.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::PulseServer;

class PulseOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = PulseServer::missing_program())
      GTEST_SKIP() << *missing << " is not installed: the PulseAudio tests are skipped";
    auto started = server.start();
    ASSERT_TRUE(started) << started.error();
  }
  void TearDown() override { server.stop(); }

  PulseServer server;
  std::shared_ptr<AudioOutput> output = make_pulse_audio_output();
};

TEST_F(PulseOutput, ListsTheSinksAndTheDefaultAndSwitchesTheDefaultsMute) {
  auto devices = output->list_devices();
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].id, "kvisl_feed");
  EXPECT_EQ((*devices)[1].id, "kvisl_out");
  for (const auto& d : *devices) {
    ASSERT_TRUE(d.name.has_value());
    EXPECT_FALSE(d.name->empty());
  }
  auto def = output->default_device();
  ASSERT_TRUE(def) << def.error();
  EXPECT_EQ(*def, (*devices)[1]);

  EXPECT_EQ(output->output_muted(), false);
  output->set_output_muted(true);
  EXPECT_EQ(output->output_muted(), true);
  output->set_output_muted(false);
  EXPECT_EQ(output->output_muted(), false);
}

// Mono float samples that parec has written so far.
std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Where the loud stretches of a recording lie, in samples ("from-to" each), so that a failed span
// shows whether the tone came with a gap or twice.
std::string loud_runs(const std::vector<float>& heard) {
  std::string out;
  std::size_t i = 0;
  while (i < heard.size()) {
    while (i < heard.size() && std::fabs(heard[i]) <= 0.2f) ++i;
    if (i == heard.size()) break;
    const std::size_t from = i;
    std::size_t quiet = 0;
    // A sine crosses zero every 24 samples at 1 kHz: a run ends after 96 quiet samples.
    while (i < heard.size() && quiet < 96) {
      quiet = std::fabs(heard[i]) > 0.2f ? 0 : quiet + 1;
      ++i;
    }
    out += std::to_string(from) + "-" + std::to_string(i - quiet) + " ";
  }
  return out;
}

TEST_F(PulseOutput, ASoundPlaysToItsEndAtTheVolumeSet) {
  // The witness is a pipe sink, which writes what it renders, once and in order, to its reader at
  // the system clock's pace. A null sink's monitor is none: a rewind renders again what the monitor
  // has already sent, so a stretch of the sound came twice there (154 ms of it on two loaded cores)
  // and its first milliseconds could go missing.
  const auto fifo = server.dir() / "out.fifo";
  const auto capture = server.dir() / "out.raw";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reader = server.run("sh", {"-c", "exec cat \"$0\" > \"$1\"", fifo.string(), capture.string()});
  ASSERT_TRUE(reader) << reader.error();
  auto loaded = server.run("pactl", {"load-module", "module-pipe-sink", "file=" + fifo.string(), "sink_name=kvisl_pipe",
                                     "format=float32le", "rate=48000", "channels=1", "use_system_clock_for_timing=yes"});
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE((*loaded)->wait());
  // The sink renders all the time: data in the file means it has begun.
  const auto began = std::chrono::steady_clock::now();
  while (read_floats(capture).size() < 4800) {
    ASSERT_LT(std::chrono::steady_clock::now() - began, 60s) << "the pipe sink wrote nothing";
    ::usleep(10'000);
  }

  Sound sound;
  sound.sample_rate = 48000;
  sound.channels = 1;
  for (int i = 0; i < 14400; ++i)
    sound.samples.push_back(static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0)));
  auto played = output->play(OutputDevice{"kvisl_pipe", std::nullopt}, sound, 0.5f);
  ASSERT_TRUE(played) << played.error();

  // Drained means played: the tone is in the file once silence follows it.
  std::vector<float> heard;
  const auto waited = std::chrono::steady_clock::now();
  for (;;) {
    heard = read_floats(capture);
    const auto last = std::find_if(heard.rbegin(), heard.rend(), [](float s) { return std::fabs(s) > 0.2f; });
    if (last != heard.rend() && last - heard.rbegin() > 4800) break;
    ASSERT_LT(std::chrono::steady_clock::now() - waited, 60s) << "the tone never reached the sink";
    ::usleep(10'000);
  }
  (*reader)->terminate();
  (void)(*reader)->wait();

  const auto first = std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.2f; });
  const auto last = std::find_if(heard.rbegin(), heard.rend(), [](float s) { return std::fabs(s) > 0.2f; });
  const std::size_t begin = static_cast<std::size_t>(first - heard.begin());
  const std::size_t end = heard.size() - static_cast<std::size_t>(last - heard.rbegin());
  // Every sample once, nothing added or lost: the loud stretch is the 14,400 samples less the
  // quarter of a cycle (12 samples) at each end where the sine stays under half its peak.
  EXPECT_LE(end - begin, 14400u) << loud_runs(heard);
  EXPECT_GE(end - begin, 14400u - 48u) << loud_runs(heard);
  float peak = 0;
  for (std::size_t i = begin; i < end; ++i) peak = std::max(peak, std::fabs(heard[i]));
  // 0.8 at half volume.
  EXPECT_NEAR(peak, 0.4, 0.01);
}

TEST_F(PulseOutput, ASinkThatDoesNotExistFailsWithTheServersText) {
  Sound sound;
  sound.sample_rate = 16000;
  sound.channels = 1;
  sound.samples.assign(1600, 0.1f);
  auto played = output->play(OutputDevice{"nowhere", std::nullopt}, sound, 1.0f);
  ASSERT_FALSE(played);
  EXPECT_TRUE(played.error().starts_with("PulseAudio: ")) << played.error();

  server.kill_server();
  auto listed = output->list_devices();
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("PulseAudio: ")) << listed.error();
  EXPECT_EQ(output->output_muted(), std::nullopt);
}

}  // namespace
}  // namespace platform
