// The simulation switches of KVISL_TRANSCRIBE_SIM.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine_fixture.hpp"

using namespace transcribe_test;
using transcribe::tools::encode_tones;

namespace {

// A log message copied into an owned string, so the test can still read it once the callback has
// returned.
struct Logged {
  uint32_t level;
  std::string message;
};
// Guards sim_logged: the callback appends under it, and the test counts under it.
std::mutex sim_log_mutex;
std::vector<Logged> sim_logged;

void capture_sim_log(uint32_t level, const char* message, void*) {
  std::lock_guard lock(sim_log_mutex);
  // A null message is stored as empty text, since building a std::string from a null pointer is
  // undefined.
  sim_logged.push_back({level, message ? message : ""});
}

// has_id keeps a null device id apart from an empty one, as both leave id empty.
struct DeviceOut {
  std::string name, kind;
  bool has_id;
  std::string id;
  uint32_t type;
};

// A device whose query fails is skipped, so the result can be shorter than
// transcribe_device_count() and its indexes then no longer match the engine's.
std::vector<DeviceOut> devices() {
  std::vector<DeviceOut> out;
  for (int32_t i = 0; i < transcribe_device_count(); ++i) {
    transcribe_device_info info{};
    transcribe_device_info_init(&info);
    if (transcribe_device_get_info(transcribe_device_get(i), &info) != TRANSCRIBE_OK) continue;
    out.push_back({info.name, info.kind, info.device_id != nullptr, info.device_id ? info.device_id : "",
                   info.device_type});
  }
  return out;
}

TEST(Sim, SimulatedGpuIsListedUnlessTheStartIsCpuOnly) {
  {
    Backends b("gpu;gpu_name=Radeon Test;gpu_id=pci-0000:03:00.0");
    const auto d = devices();
    // Fatal on a mismatch, because the lines below index d[1].
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].kind, "CPU");
    EXPECT_FALSE(d[0].has_id);
    EXPECT_EQ(d[1].name, "Radeon Test");
    EXPECT_EQ(d[1].id, "pci-0000:03:00.0");
    EXPECT_EQ(d[1].type, static_cast<uint32_t>(TRANSCRIBE_DEVICE_GPU));
    // The mask holds one bit per backend, at the position of the backend's enum value.
    EXPECT_TRUE(transcribe_allowed_backends() & (1u << TRANSCRIBE_BACKEND_VULKAN));

    auto model = must_load(KVISL_TONE_MODEL_PATH);
    EXPECT_STREQ(transcribe_model_backend(model.get()), "vulkan");
    EXPECT_EQ(transcribe_model_device(model.get()), transcribe_device_get(1));
    // With no backend named the load above took the simulated GPU; naming the CPU overrides that.
    auto on_cpu = must_load(KVISL_TONE_MODEL_PATH, TRANSCRIBE_BACKEND_CPU);
    EXPECT_STREQ(transcribe_model_backend(on_cpu.get()), "cpu");
  }
  {
    Backends b("gpu;gpu_type=igpu;gpu_id=", true);
    EXPECT_EQ(devices().size(), 1u);
    EXPECT_FALSE(transcribe_allowed_backends() & (1u << TRANSCRIBE_BACKEND_VULKAN));
    ModelPtr m;
    // An explicit request for a backend that is not allowed fails instead of falling back to the
    // CPU.
    EXPECT_EQ(load(KVISL_TONE_MODEL_PATH, m, TRANSCRIBE_BACKEND_VULKAN), TRANSCRIBE_ERR_BACKEND);
  }
  {
    // No bare "gpu" item here: gpu_type alone is enough to list the simulated device.
    Backends b("gpu_type=igpu;gpu_id=");
    const auto d = devices();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].type, static_cast<uint32_t>(TRANSCRIBE_DEVICE_IGPU));
    EXPECT_FALSE(d[1].has_id);
  }
}

TEST(Sim, GpuFailsItsLoadOrItsRunsWhileTheCpuWorks) {
  const auto audio = encode_tones("hei");
  {
    Backends b("gpu;gpu_load=fail");
    ModelPtr m;
    // A default load that picks the failing GPU reports the error and does not retry on the CPU.
    EXPECT_EQ(load(KVISL_TONE_MODEL_PATH, m), TRANSCRIBE_ERR_BACKEND);
    EXPECT_EQ(load(KVISL_TONE_MODEL_PATH, m, TRANSCRIBE_BACKEND_CPU), TRANSCRIBE_OK);
  }
  {
    // Unlike gpu_load, this lets the GPU model and its session be created; the error comes only
    // from the run.
    Backends b("gpu;gpu_run=fail");
    auto gpu = must_load(KVISL_TONE_MODEL_PATH);
    auto cpu = must_load(KVISL_TONE_MODEL_PATH, TRANSCRIBE_BACKEND_CPU);
    EXPECT_EQ(run(must_session(gpu.get()).get(), audio.samples).status, TRANSCRIBE_ERR_BACKEND);
    EXPECT_EQ(run(must_session(cpu.get()).get(), audio.samples).text, "hei");
  }
}

TEST(Sim, ChosenCallFailsOnItsNthUseWithAPartialResult) {
  // Items read call:nth:status, and a + after the number means that use and every later one. Runs
  // 1 and 3 succeed, run 2 is truncated to two of its four words, and runs 4 and 5 fail.
  Backends b("fail=run:2:18;fail=run:4+:8;fail=device_get_info:1:8");
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto s = must_session(model.get());
  const auto audio = encode_tones("en to tre fire");
  EXPECT_EQ(run(s.get(), audio.samples).text, "en to tre fire");
  const RunOut truncated = run(s.get(), audio.samples);
  EXPECT_EQ(truncated.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_EQ(truncated.text, "en to");
  EXPECT_EQ(run(s.get(), audio.samples).status, TRANSCRIBE_OK);
  EXPECT_EQ(run(s.get(), audio.samples).status, TRANSCRIBE_ERR_BACKEND);
  EXPECT_EQ(run(s.get(), audio.samples).status, TRANSCRIBE_ERR_BACKEND);
  // A failed run leaves no words from an earlier run in the session.
  EXPECT_EQ(transcribe_n_words(s.get()), 0);
  // The first device query fails, the second succeeds.
  EXPECT_EQ(devices().size(), 0u);
  EXPECT_EQ(devices().size(), 1u);
}

TEST(Sim, WordKnobsApplyToTheModelsTheirScopeNames) {
  // An item with @ applies only to the model it names; ts_tokens has no scope, so both raw texts
  // carry time marks.
  Backends b("drop_every@marks=2;repeat@marks=2;ts_tokens;keep_words@tone-test.gguf=3");
  auto plain = must_load(KVISL_TONE_MODEL_PATH);
  auto marks = must_load(KVISL_TONE_MARKS_MODEL_PATH);
  const auto audio = encode_tones("en to tre fire fem. seks sju");
  const RunOut p = run(must_session(plain.get()).get(), audio.samples);
  EXPECT_EQ(p.text, "en to tre");
  char end[32];
  // The closing mark is the end of the third word, the last one kept, in seconds with two
  // decimals, not the end of the audio.
  std::snprintf(end, sizeof end, "<|%.2f|>", static_cast<double>(ms(audio.words[2].end)) / 1000.0);
  EXPECT_EQ(p.raw_text, std::string("<|0.30|>en to tre") + end);
  const RunOut m = run(must_session(marks.get()).get(), audio.samples);
  // Every second word dropped, then the last (up to) four words twice more.
  EXPECT_EQ(m.text, "en tre fem. sju en tre fem. sju en tre fem. sju");
  // rfind at position 0 is a prefix test; it stops at the opening of the mark after "fem.",
  // leaving that time unchecked.
  EXPECT_EQ(m.raw_text.rfind("<|0.30|>en tre fem.<|", 0), 0u) << m.raw_text;
}

TEST(Sim, ALateStartLeavesOutTheFirstWordsOnly) {
  Backends b("drop_lead@tone-test.gguf=2");
  auto plain = must_load(KVISL_TONE_MODEL_PATH);
  const auto audio = encode_tones("en to tre");
  EXPECT_EQ(run(must_session(plain.get()).get(), audio.samples).text, "tre");
  // Dropping two words from a take of two leaves an empty text.
  EXPECT_EQ(run(must_session(plain.get()).get(), encode_tones("en to").samples).text, "");
}

TEST(Sim, NativeOutputGoesToStdoutAndStderrWithoutTheText) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Backends b("print=both");
    auto model = must_load(KVISL_TONE_MODEL_PATH);
    run(must_session(model.get()).get(), encode_tones("hemmelig").samples);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("transcribe native: run"), std::string::npos);
  EXPECT_NE(err.find("transcribe native: backends ready"), std::string::npos);
  EXPECT_EQ(out.find("hemmelig"), std::string::npos);
  EXPECT_EQ(err.find("hemmelig"), std::string::npos);
}

TEST(Sim, VersionAndSlowRunsAndUnreadableItems) {
  // Cleared before the callback is installed, so nothing else can be appending yet and no lock is
  // taken.
  sim_logged.clear();
  transcribe_log_set(capture_sim_log, nullptr);
  {
    // Two items are unreadable, the value explode and the name bogus, which gives the two warnings
    // counted below; the others still take effect.
    Backends b("version=0.4.1;rtf=0.25;gpu_run=explode;bogus");
    EXPECT_STREQ(transcribe_version(), "0.4.1");
    auto model = must_load(KVISL_TONE_MODEL_PATH);
    // Taken after the load, so only the run is timed: 16000 samples are one second of audio, and
    // 0.25 of that is 250 ms.
    const auto t0 = std::chrono::steady_clock::now();
    run(must_session(model.get()).get(), std::vector<float>(16000, 0.0f));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  }
  // The simulated version ends with the scope of Backends.
  EXPECT_STREQ(transcribe_version(), "0.4.0");
  transcribe_log_set(nullptr, nullptr);
  std::lock_guard lock(sim_log_mutex);
  int warnings = 0;
  for (const auto& l : sim_logged) {
    if (l.level == TRANSCRIBE_LOG_WARN && l.message.find("KVISL_TRANSCRIBE_SIM") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 2);
}

TEST(Sim, AHeldRunAnswersOnceItsFileIsGone) {
  TempDir dir;
  const std::string gate = dir.file("hold");
  // The temporary stream closes at the end of this statement, so the file exists before the run
  // looks for it.
  std::ofstream(gate).put('x');
  Backends b(("hold=" + gate).c_str());
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto session = must_session(model.get());
  std::atomic<bool> answered{false};
  std::thread runner([&] {
    run(session.get(), std::vector<float>(16000, 0.0f));
    answered = true;
  });
  // A held run does nothing to await: a pause for a run that is not held to answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Not a fatal assertion: returning here would destroy a thread that is still joinable, which
  // terminates the process.
  EXPECT_FALSE(answered.load()) << "held while the file is there";
  // Must come before the join, which would otherwise wait on a run that is still held.
  std::filesystem::remove(gate);
  runner.join();
  EXPECT_TRUE(answered.load());
}

TEST(SimDeathTest, RunCrashesTheProcessOnItsNthCall) {
  // This style starts the test binary afresh for the child instead of only forking, so the child
  // does not inherit a process that already had threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Backends b("crash_run=2");
        auto model = must_load(KVISL_TONE_MODEL_PATH);
        auto s = must_session(model.get());
        const std::vector<float> x(1600, 0.0f);
        run(s.get(), x);
        run(s.get(), x);
      },
      "");
}

}  // namespace
