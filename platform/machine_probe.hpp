#pragma once
// The machine facts the model manager sizes its default model by: the processor's name, the
// physical memory and the number of physical cores. The Linux source reads /proc/cpuinfo, asks
// sysinfo(2) and counts the distinct core ids under /sys; tests hand in fixed facts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class MachineInfoSource {
 public:
  virtual ~MachineInfoSource() = default;
  // The processor's name as the system reports it (untrimmed); none when it cannot be read.
  virtual std::optional<std::string> processor_name() const = 0;
  // Total physical memory in bytes; none when the query fails.
  virtual std::optional<std::uint64_t> total_memory_bytes() const = 0;
  // Physical processor cores; none when the query fails.
  virtual std::optional<std::uint32_t> physical_core_count() const = 0;
};

class LinuxMachineInfo final : public MachineInfoSource {
 public:
  // The folders are parameters so that tests can point them at a hand-made tree.
  explicit LinuxMachineInfo(std::filesystem::path cpuinfo = "/proc/cpuinfo",
                            std::filesystem::path cpu_dir = "/sys/devices/system/cpu")
      : cpuinfo_(std::move(cpuinfo)), cpu_dir_(std::move(cpu_dir)) {}

  // The value of the first "model name" line.
  std::optional<std::string> processor_name() const override;
  // sysinfo(2): total RAM times its unit.
  std::optional<std::uint64_t> total_memory_bytes() const override;
  // Distinct (physical_package_id, core_id) pairs of the cpuN/topology folders.
  std::optional<std::uint32_t> physical_core_count() const override;

 private:
  std::filesystem::path cpuinfo_;
  std::filesystem::path cpu_dir_;
};

// Facts given up front, for tests.
class FixedMachineInfo final : public MachineInfoSource {
 public:
  std::optional<std::string> name;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint32_t> cores;

  std::optional<std::string> processor_name() const override { return name; }
  std::optional<std::uint64_t> total_memory_bytes() const override { return memory_bytes; }
  std::optional<std::uint32_t> physical_core_count() const override { return cores; }
};

// This machine's source.
const MachineInfoSource& system_machine_info();

}  // namespace platform
