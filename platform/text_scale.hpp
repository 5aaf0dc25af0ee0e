#pragma once
// The user's accessibility text size: the current user's "TextScaleFactor" under
// "Software\Microsoft\Accessibility", in per cent.
#include <string_view>

namespace platform {

inline constexpr std::string_view kAccessibilityKey = "Software\\Microsoft\\Accessibility";
inline constexpr std::string_view kTextScaleValue = "TextScaleFactor";

// The factor as a multiplier between 1.0 and 2.25; 1.0 when the key or value is missing or is
// not a 32-bit number. The key is opened afresh on every call.
double text_scale_factor();

}  // namespace platform
