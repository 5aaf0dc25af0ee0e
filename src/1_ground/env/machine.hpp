#pragma once
// What the machine is: one probe of the processor name, memory and cores, and the memory figure
// the polish feature reads on every dictation, kept from the first probe of the process. The
// model tier that follows from a probe is the model manager's (3_managers/model/selection.hpp).
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class MachineInfoSource;
}

namespace vimse {

struct HardwareProbe {
  std::optional<std::string> cpu_name;        // trimmed; absent when unreadable or blank
  std::optional<std::uint32_t> memory_gb;     // GiB, halves rounded up; absent when unknown or 0
  std::optional<std::uint32_t> physical_cores;  // absent when unknown or 0

  friend bool operator==(const HardwareProbe&, const HardwareProbe&) = default;
};

// Never fails: an item that cannot be read is absent.
HardwareProbe probe_hardware(const platform::MachineInfoSource& source);
HardwareProbe probe_hardware();

// The memory_gb of a probe made on first use and kept for the life of the process.
std::optional<std::uint32_t> machine_memory_gb();

}  // namespace vimse
