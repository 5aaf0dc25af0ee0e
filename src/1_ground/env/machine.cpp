/*
 * Gathers processor name, memory and core count from a machine information source into one record,
 * leaving out what cannot be read. The source is a parameter, so the same code runs over the
 * system's own or a substitute.
 */
#include "1_ground/env/machine.hpp"

#include <algorithm>
#include <limits>

#include "platform/machine_probe.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

constexpr std::uint64_t kHalfGib = 536870912;
constexpr std::uint64_t kGib = 1073741824;

}  // namespace

HardwareProbe probe_hardware(const platform::MachineInfoSource& source) {
  HardwareProbe probe;
  if (auto name = source.processor_name()) {
    const std::string_view trimmed = base::unicode::trim(*name);
    if (!trimmed.empty()) probe.cpu_name = std::string(trimmed);
  }
  if (auto total = source.total_memory_bytes(); total && *total > 0) {
    // Whole GiB and remainder are rounded apart: 15.5 GiB gives 15 + 1 = 16, and 15.4 GiB gives 15
    // + 0 = 15.
    const std::uint64_t gib = (*total / kGib) + ((*total % kGib) + kHalfGib) / kGib;  // no overflow near 2^64
    probe.memory_gb = static_cast<std::uint32_t>(std::min<std::uint64_t>(gib, std::numeric_limits<std::uint32_t>::max()));
  }
  if (auto cores = source.physical_core_count(); cores && *cores > 0) probe.physical_cores = *cores;
  return probe;
}

HardwareProbe probe_hardware() { return probe_hardware(platform::system_machine_info()); }

std::optional<std::uint32_t> machine_memory_gb() {
  // The first call's answer stays, an absent one included; initialization of a local static is
  // thread-safe.
  static const std::optional<std::uint32_t> memory = probe_hardware().memory_gb;
  return memory;
}

}  // namespace vimse
