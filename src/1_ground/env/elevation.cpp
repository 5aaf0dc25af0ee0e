/*
 * Compares Windows integrity levels, read through the platform's foreground facts, to tell whether
 * another process outranks this one.
 */
#include "1_ground/env/elevation.hpp"

#include "platform/foreground.hpp"

namespace vimse {

std::optional<std::uint32_t> process_integrity_level(std::uint32_t process_id) {
  auto level = platform::foreground_facts()->process_integrity_level(process_id);
  if (!level) return std::nullopt;
  return *level;
}

bool process_more_elevated(std::uint32_t process_id) {
  const std::uint32_t own_id = platform::current_process_id();
  if (process_id == own_id) return false;
  const auto own = process_integrity_level(own_id);
  if (!own) return false;
  // The comparison is strict: against an unreadable process, an own level of 0x2000 gives true and
  // 0x3000 gives false.
  const std::uint32_t other = process_integrity_level(process_id).value_or(platform::kHighIntegrity);
  return *own < other;
}

}  // namespace vimse
