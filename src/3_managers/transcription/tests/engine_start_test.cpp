// The engine start: the GPU devices offered to the settings page, the accelerator choices with
// and without ARM64 emulation, and the start-up log of the compute devices.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "manager_fixture.hpp"

namespace vimse::transcription_testing {
namespace {

// Every device gets the same kind text, so the expectations below can depend only on type, name,
// description, memory and key.
DeviceInfo device(std::string name, std::string description, DeviceType type, std::uint64_t memory, std::string key) {
  DeviceInfo d;
  d.name = std::move(name);
  d.description = std::move(description);
  d.kind = "kind";
  d.device_type = type;
  d.memory_total = memory;
  d.key = std::move(key);
  return d;
}

TEST(GpuDeviceOptions, OfferOnlyGpusUnderTheirBestName) {
  // One device of each type. "GPU0" has no description, so its name must be offered instead, while
  // "iGPU" has one that wins over its name. The 5 bytes above 1 MiB show that the size is rounded
  // down.
  const std::vector<DeviceInfo> devices = {
      device("CPU", "Host", DeviceType::Cpu, 1ull << 34, "c"),
      device("GPU0", "", DeviceType::Gpu, 1610612736, "g"),
      device("iGPU", "Integrated graphics", DeviceType::Igpu, (1ull << 20) + 5, "i"),
      device("NPU", "Accelerator", DeviceType::Accel, 1ull << 30, "a"),
      device("?", "", DeviceType::Unknown, 0, "u"),
  };
  // Sizes are whole MiB: 1610612736 / 1048576 = 1536, and (1048576 + 5) / 1048576 gives 1. The
  // order of the input is kept.
  EXPECT_EQ(gpu_device_options(devices),
            (std::vector<GpuDeviceOption>{{"g", "GPU0", 1536}, {"i", "Integrated graphics", 1}}));
  AvailableAccelerators a{{"auto", "cpu", "gpu"}, {{"g", "GPU0", 1536}}};
  // The text is compared whole, so a renamed or reordered field fails here.
  EXPECT_EQ(base::json::to_string(a),
            R"({"transcribe":["auto","cpu","gpu"],"gpu_devices":[{"id":"g","name":"GPU0","total_vram_mb":1536}]})");
}

class EngineStart : public TranscriptionFixture {};

TEST_F(EngineStart, ListsTheDevicesOnceAndOffersTheGpu) {
  base::log::ScopedCapture logs;
  start_manager({}, test::real_workers("gpu"));
  init_transcribe_engine(*tm_);
  EXPECT_TRUE(logs.contains("engine_binding initialized with 2 compute device(s): ["));
  EXPECT_FALSE(logs.contains("emulation"));
  const auto choices = available_accelerators(*tm_);
  EXPECT_EQ(choices.transcribe, (std::vector<std::string>{"auto", "cpu", "gpu"}));
  ASSERT_EQ(choices.gpu_devices.size(), 1u);
  EXPECT_EQ(choices.gpu_devices[0].name, "Simulated GPU");
  EXPECT_EQ(choices.gpu_devices[0].total_vram_mb, 8192u);
  // The list is known now: no further worker starts for it.
  const auto started = [&] {
    // The log is read again at each call, so counts taken before and after a step can be compared.
    const auto lines = logs.messages(kSupervisorLogTarget);
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("Started transcription worker") != l.npos; });
  };
  // One worker start covers both the listing at init and the question for the accelerators after
  // it.
  EXPECT_EQ(started(), 1);
  start_engine_at_start(tm_);
  EXPECT_EQ(started(), 1);
}

TEST_F(EngineStart, OffersOnlyTheCpuUnderEmulation) {
  base::log::ScopedCapture logs;
  // The override comes before the manager is started, because the three supervisors are checked
  // right after the start, before the engine is initialised.
  set_arm64_emulation_for_tests(true);
  EXPECT_TRUE(running_under_arm64_emulation());
  start_manager({}, test::real_workers("gpu"));
  EXPECT_FALSE(tm_->engine().supervisor->gpu_allowed);
  EXPECT_FALSE(tm_->marks_engine().supervisor->gpu_allowed);
  EXPECT_FALSE(tm_->hearing_engine().supervisor->gpu_allowed);
  init_transcribe_engine(*tm_);
  EXPECT_TRUE(logs.contains("Windows x64 build is running under emulation on an ARM64 host; disabling"));
  const auto choices = available_accelerators(*tm_);
  // Even "auto" is gone: with the GPU ruled out, the CPU is the one choice left.
  EXPECT_EQ(choices.transcribe, std::vector<std::string>{"cpu"});
  EXPECT_TRUE(choices.gpu_devices.empty());
  // The checks above are EXPECTs, which go on after a failure, so a failed check still reaches
  // this reset and the override does not leak into later tests.
  set_arm64_emulation_for_tests(std::nullopt);
  EXPECT_FALSE(running_under_arm64_emulation());
}

TEST_F(EngineStart, WarnsWhenTheDevicesCannotBeListed) {
  base::log::ScopedCapture logs;
  WorkerLaunch launch;
  // No program exists at this path, so no worker can start and the listing has to fail.
  launch.program = "/nonexistent/kvisla";
  start_manager({}, launch);
  init_transcribe_engine(*tm_);
  EXPECT_TRUE(
      logs.contains("engine_binding compute devices are unavailable: compute devices could not be listed "
                    "(see the log for why)"));
  // A failed listing shows up as an empty list of GPUs, not as an error to the caller.
  EXPECT_TRUE(available_accelerators(*tm_).gpu_devices.empty());
}

}  // namespace
}  // namespace vimse::transcription_testing
