#pragma once
// The microphone permission, from the privacy consent store in the registry: the machine's
// switch, the user's switch and the user's switch for desktop apps.
#include <optional>
#include <string>
#include <string_view>

#include "backend.hpp"
#include "platform/registry.hpp"

namespace vimse_capture {

inline constexpr std::string_view microphone_consent_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
inline constexpr std::string_view microphone_consent_desktop_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone\\NonPackaged";

// The text of the value "Value" under the key: a REG_SZ value that fits a buffer of 32 bytes
// (at most 15 characters and the terminating zero), else none.
std::optional<std::string> read_consent_value(platform::RootKey root, std::string_view key);

// Denied when any present value is exactly "Deny"; Granted when all three are exactly "Allow";
// Unknown otherwise. Never fails.
vimse_recorder::MicrophonePermission read_microphone_consent();

}  // namespace vimse_capture
