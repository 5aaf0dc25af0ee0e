/*
 * Reads the text size from the registry and turns it into a bounded multiplier, falling back to
 * 1.0.
 */
#include "platform/text_scale.hpp"

#include <algorithm>

#include "platform/registry.hpp"

namespace platform {

double text_scale_factor() {
  auto key = registry()->open_key(RootKey::CurrentUser, kAccessibilityKey);
  if (!key) return 1.0;
  auto value = key.value()->get_value(kTextScaleValue);
  if (!value) return 1.0;
  const auto type = value.value().type;
  if (type != RegistryValue::Type::Dword && type != RegistryValue::Type::DwordBigEndian) return 1.0;
  if (value.value().number > 0xFFFFFFFFu) return 1.0;
  // 150 gives 1.5; 50 is raised to 1.0 and 300 lowered to 2.25.
  return std::clamp(static_cast<double>(value.value().number) / 100.0, 1.0, 2.25);
}

}  // namespace platform
