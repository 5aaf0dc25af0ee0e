#include "env/machine.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/machine_probe.hpp"
#include "base/unicode.hpp"

namespace vimse::model {

namespace {

constexpr std::uint64_t kHalfGib = 536870912;
constexpr std::uint64_t kGib = 1073741824;

// Split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t word_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = base::unicode::is_white_space(base::unicode::next_char(text, pos));
    if (space && word_start != std::string_view::npos) {
      out.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
  return out;
}

// An unsigned 32-bit decimal with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_capable_apple_chip(std::string_view name) {
  const auto list = words(name);
  for (std::string_view w : list)
    if (w == "Pro" || w == "Max" || w == "Ultra") return true;
  for (std::string_view w : list) {
    if (w.empty() || w.front() != 'M') continue;
    const auto generation = parse_u32(w.substr(1));
    return generation && *generation >= 4;
  }
  return false;
}

}  // namespace

HardwareProbe probe_hardware(const platform::MachineInfoSource& source) {
  HardwareProbe probe;
  if (auto name = source.processor_name()) {
    const std::string_view trimmed = base::unicode::trim(*name);
    if (!trimmed.empty()) probe.cpu_name = std::string(trimmed);
  }
  if (auto total = source.total_memory_bytes(); total && *total > 0) {
    const std::uint64_t gib = (*total / kGib) + ((*total % kGib) + kHalfGib) / kGib;  // no overflow near 2^64
    probe.memory_gb = static_cast<std::uint32_t>(std::min<std::uint64_t>(gib, std::numeric_limits<std::uint32_t>::max()));
  }
  if (auto cores = source.physical_core_count(); cores && *cores > 0) probe.physical_cores = *cores;
  return probe;
}

HardwareProbe probe_hardware() { return probe_hardware(platform::system_machine_info()); }

kvisl::ModelTier machine_tier(const HardwareProbe& probe) {
  const bool apple = probe.cpu_name && probe.cpu_name->starts_with("Apple ");
  if (apple && is_capable_apple_chip(*probe.cpu_name) && probe.memory_gb && *probe.memory_gb >= 16)
    return kvisl::ModelTier::Medium;
  return kvisl::ModelTier::Small;
}

std::optional<std::uint32_t> machine_memory_gb() {
  static const std::optional<std::uint32_t> memory = probe_hardware().memory_gb;
  return memory;
}

}  // namespace vimse::model
