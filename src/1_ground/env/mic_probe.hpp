#pragma once
// The microphone permission probe: the three consent switches that can keep a desktop program
// from the microphone (the device's, the user's applications', and desktop applications' or this
// package's), read from the registry's capability consent store, with an overall verdict. It only
// reads: no setting changes, no microphone opens. Every call reads afresh.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace platform {
class Registry;
class PackageIdentity;
enum class RootKey : std::uint8_t;
}  // namespace platform

namespace vimse {

enum class PermissionAccess : std::uint8_t { allowed, denied, unknown };
// "Allowed", "Denied", "Unknown".
std::string_view permission_access_debug(PermissionAccess access);

struct WindowsMicrophonePermissionStatus {
  bool supported = false;
  PermissionAccess overall_access = PermissionAccess::unknown;
  PermissionAccess device_access = PermissionAccess::unknown;
  PermissionAccess app_access = PermissionAccess::unknown;
  PermissionAccess desktop_app_access = PermissionAccess::unknown;
  friend bool operator==(const WindowsMicrophonePermissionStatus&, const WindowsMicrophonePermissionStatus&) = default;
};

// The consent store's key of the microphone (89 characters).
inline constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// One switch: the value "Value" of the key as text, "allow" or "deny" in any ASCII case; anything
// else, or a key or value that cannot be read, is unknown. The key is closed on every path.
PermissionAccess read_consent_value(platform::Registry& registry, platform::RootKey root, std::string_view subkey);

// The desktop key: the consent key and "\NonPackaged" for a plain program, or the consent key,
// a backslash and the package family name for a packaged one.
std::string desktop_consent_key(const platform::PackageIdentity& identity);

// denied when any switch is denied, else unknown when any is unknown, else allowed.
PermissionAccess overall_access(PermissionAccess device, PermissionAccess apps, PermissionAccess desktop);

WindowsMicrophonePermissionStatus microphone_permission_status(platform::Registry& registry,
                                                               const platform::PackageIdentity& identity);
// Over the process's registry and package identity.
WindowsMicrophonePermissionStatus microphone_permission_status();

// What the setup step counts as a blocked microphone.
inline bool microphone_denied(const WindowsMicrophonePermissionStatus& s) {
  return s.supported && s.overall_access == PermissionAccess::denied;
}

}  // namespace vimse

template <>
struct base::json::EnumDesc<vimse::PermissionAccess> {
  static constexpr std::string_view name = "PermissionAccess";
  static constexpr std::string_view location = "src/commands/audio:44:69";
  static constexpr std::array variants = {
      variant(vimse::PermissionAccess::allowed, "allowed"),
      variant(vimse::PermissionAccess::denied, "denied"),
      variant(vimse::PermissionAccess::unknown, "unknown"),
  };
};

template <>
struct base::json::RecordDesc<vimse::WindowsMicrophonePermissionStatus> {
  using T = vimse::WindowsMicrophonePermissionStatus;
  static constexpr std::string_view name = "WindowsMicrophonePermissionStatus";
  static constexpr std::string_view location = "src/commands/audio:52:48";
  static constexpr auto fields =
      field_list(field("supported", &T::supported), field("overall_access", &T::overall_access),
                      field("device_access", &T::device_access), field("app_access", &T::app_access),
                      field("desktop_app_access", &T::desktop_app_access));
};
