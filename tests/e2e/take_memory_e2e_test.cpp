// By hand, not in CI: how fast a long take grows kvisla while it records. A tone-coded sentence,
// repeated for KVISL_BENCH_TAKE_SECONDS (default 120), plays into the simulated microphone under
// a held chord; the resident size of kvisla and of its engine worker is read every second, and the
// growth rate after the first ten seconds is printed beside the raw rate of the take's audio
// (16 kHz 32-bit floats: 62.5 KiB/s).
//
//   build/tests/e2e/e2e_tests --gtest_also_run_disabled_tests --gtest_filter='*TakeMemory*'
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/core.h>

#include "kvisla_run.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisla_e2e {
namespace {

// Resident size in KiB from /proc; 0 when the process is gone.
double resident_kib(int pid) {
  std::istringstream status(slurp(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  return 0;
}

// Least-squares slope of (seconds, KiB) in KiB per second.
double slope(const std::vector<std::pair<double, double>>& points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

TEST(TakeMemory, DISABLED_GrowthWhileALongTakeRecords) {
  const char* seconds_text = std::getenv("KVISL_BENCH_TAKE_SECONDS");
  const double take_seconds = seconds_text ? std::atof(seconds_text) : 120.0;
  const auto sentence = transcribe::tools::encode_tones("hei dette er en lang test av minnet", {.sample_rate = 48000});
  std::vector<float> take;
  while (static_cast<double>(take.size()) < take_seconds * 48000)
    take.insert(take.end(), sentence.samples.begin(), sentence.samples.end());

  KvislaRun run;
  const fs::path wav = run.root() / "take.wav";
  std::string error;
  ASSERT_TRUE(transcribe::tools::write_wav(wav.string(), take, 48000, transcribe::tools::WavFormat::Pcm16, &error))
      << error;
  std::ofstream(run.data_dir() / "settings_store.json")
      << R"({"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true}})";
  const auto failed = run.start({});
  ASSERT_FALSE(failed) << *failed;
  const auto unready = run.notepad_in_front();
  ASSERT_FALSE(unready) << *unready;

  ASSERT_EQ(run.post("/test/keys", chord_keys(true)).first, 200);
  ASSERT_TRUE(run.event("recording-state-event")) << run.current_log();
  ASSERT_EQ(run.post("/test/microphone", slurp(wav), "audio/wav").first, 200);
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::pair<double, double>> app, worker;
  for (;;) {
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (at > take_seconds) break;
    if (at >= 10) {
      app.emplace_back(at, resident_kib(run.pid()));
      const auto workers = run.workers();
      if (!workers.empty()) worker.emplace_back(at, resident_kib(workers.front()));
    }
    std::this_thread::sleep_for(1s);  // a sampling period, not a synchronisation
  }
  ASSERT_EQ(run.post("/test/keys", chord_keys(false)).first, 200);
  EXPECT_TRUE(run.event("transcription-complete-event", 600s)) << run.current_log();
  ASSERT_FALSE(app.empty());
  fmt::print("take of {:.0f} s: kvisla grew {:.1f} KiB/s ({:.0f} -> {:.0f} KiB), its worker {:.1f} KiB/s; "
             "the take's raw audio is 62.5 KiB/s\n",
             take_seconds, slope(app), app.front().second, app.back().second, worker.empty() ? 0.0 : slope(worker));
  // The live path's own account of the take.
  for (const auto& file : fs::recursive_directory_iterator(run.root()))
    if (file.path().extension() == ".log") {
      std::istringstream log(slurp(file.path()));
      for (std::string line; std::getline(log, line);)
        if (line.find("Live ") != std::string::npos || line.find("stream") != std::string::npos)
          fmt::print("{}\n", line.substr(0, 300));
    }
  EXPECT_EQ(run.terminate(), 0);
}

}  // namespace
}  // namespace kvisla_e2e
