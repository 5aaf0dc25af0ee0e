#pragma once
// What the machine can run: one probe of the processor name, memory and cores, the model tier
// that follows from it, and the memory figure the polish feature reads on every dictation, kept
// from the first probe of the process.
#include <cstdint>
#include <optional>
#include <string>

#include "kvisl/product_settings/settings.hpp"

namespace platform {
class MachineInfoSource;
}

namespace vimse::model {

struct HardwareProbe {
  std::optional<std::string> cpu_name;        // trimmed; absent when unreadable or blank
  std::optional<std::uint32_t> memory_gb;     // GiB, halves rounded up; absent when unknown or 0
  std::optional<std::uint32_t> physical_cores;  // absent when unknown or 0

  friend bool operator==(const HardwareProbe&, const HardwareProbe&) = default;
};

// Never fails: an item that cannot be read is absent.
HardwareProbe probe_hardware(const platform::MachineInfoSource& source);
HardwareProbe probe_hardware();

// Medium for an "Apple " processor of a Pro, Max or Ultra kind or of generation M4 and later, with
// at least 16 GiB; small for everything else.
kvisl::ModelTier machine_tier(const HardwareProbe& probe);

// The memory_gb of a probe made on first use and kept for the life of the process.
std::optional<std::uint32_t> machine_memory_gb();

}  // namespace vimse::model
