// The Linux machine facts over a hand-made /proc/cpuinfo and cpu topology tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/machine_probe.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

class LinuxMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("machine-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cpu");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  void cpu(int n, int package, int core) {
    const fs::path topology = dir_ / "cpu" / ("cpu" + std::to_string(n)) / "topology";
    write(topology / "physical_package_id", std::to_string(package) + "\n");
    write(topology / "core_id", std::to_string(core) + "\n");
  }
  LinuxMachineInfo source() const { return LinuxMachineInfo(dir_ / "cpuinfo", dir_ / "cpu"); }

  fs::path dir_;
};

TEST_F(LinuxMachine, ProcessorNameIsTheFirstModelNameLine) {
  write(dir_ / "cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 151\nmodel name\t:  Intel(R) Core(TM) i7-12700 \n"
        "processor\t: 1\nmodel name\t: Other\n");
  EXPECT_EQ(source().processor_name(), "  Intel(R) Core(TM) i7-12700 ");
  write(dir_ / "cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\n");
  EXPECT_EQ(source().processor_name(), std::nullopt);
  fs::remove(dir_ / "cpuinfo");
  EXPECT_EQ(source().processor_name(), std::nullopt);
}

TEST_F(LinuxMachine, CoresAreDistinctPackageAndCoreIds) {
  // Two packages of two cores each, every core with two threads; cpufreq is no processor.
  int n = 0;
  for (int package : {0, 1})
    for (int core : {0, 1})
      for (int thread = 0; thread < 2; ++thread) cpu(n++, package, core);
  fs::create_directories(dir_ / "cpu" / "cpufreq" / "topology");
  write(dir_ / "cpu" / "cpufreq" / "topology" / "core_id", "7\n");
  EXPECT_EQ(source().physical_core_count(), 4u);

  fs::remove_all(dir_ / "cpu");
  EXPECT_EQ(source().physical_core_count(), std::nullopt);
}

TEST(SystemMachine, ReportsMemoryOnThisMachine) {
  const auto memory = system_machine_info().total_memory_bytes();
  ASSERT_TRUE(memory);
  EXPECT_GT(*memory, 0u);
}

}  // namespace
}  // namespace platform
