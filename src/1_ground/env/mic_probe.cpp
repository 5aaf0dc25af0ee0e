/*
 * Works out whether Windows lets this program use the microphone, by reading three consent values
 * from the registry and folding them into one verdict. The package identity decides which key
 * holds the third value. A failed read becomes unknown instead of an error, so a status is
 * returned even when nothing could be read. The registry and identity are parameters, with an
 * overload that supplies the process's own.
 */
#include "1_ground/env/mic_probe.hpp"

#include <vector>

#include "base/ascii.hpp"
#include "platform/package_identity.hpp"
#include "platform/registry.hpp"
#include "base/unicode.hpp"

namespace vimse {

std::string_view permission_access_debug(PermissionAccess access) {
  switch (access) {
    case PermissionAccess::allowed: return "Allowed";
    case PermissionAccess::denied: return "Denied";
    case PermissionAccess::unknown: return "Unknown";
  }
  return "Unknown";
}

PermissionAccess read_consent_value(platform::Registry& registry, platform::RootKey root, std::string_view subkey) {
  auto key = registry.open_key(root, subkey);
  if (!key) return PermissionAccess::unknown;
  // The key handle closes when it goes out of scope, whatever the read gave.
  auto value = (*key)->get_value("Value");
  if (!value) return PermissionAccess::unknown;
  auto text = platform::registry_value_text(*value);
  if (!text) return PermissionAccess::unknown;
  if (base::ascii_equal_ignoring_case(*text, "allow")) return PermissionAccess::allowed;
  if (base::ascii_equal_ignoring_case(*text, "deny")) return PermissionAccess::denied;
  return PermissionAccess::unknown;
}

std::string desktop_consent_key(const platform::PackageIdentity& identity) {
  const std::string non_packaged = std::string(kMicrophoneConsentKey) + "\\NonPackaged";
  std::uint32_t length = 0;
  // The first call passes no buffer and only asks for the length; its return code is not needed,
  // since a length still at 0 means there is no package name.
  identity.current_package_family_name(&length, nullptr);
  if (length == 0) return non_packaged;
  std::vector<char16_t> buffer(length, u'\0');
  // A failure on the second call falls back to the plain program's key as well, so the buffer is
  // read only after success.
  if (identity.current_package_family_name(&length, buffer.data()) != platform::kErrorSuccess) return non_packaged;
  std::u16string_view name(buffer.data(), buffer.size());
  // The reported length counts the terminating NUL. Left in, it would become part of the registry
  // path and the key would not be found.
  if (auto nul = name.find(u'\0'); nul != std::u16string_view::npos) name = name.substr(0, nul);
  // A name that is not valid UTF-16 (a lone surrogate) is not a usable key.
  const auto utf8 = base::unicode::from_utf16(name);
  if (!utf8) return non_packaged;
  return std::string(kMicrophoneConsentKey) + "\\" + *utf8;
}

PermissionAccess overall_access(PermissionAccess device, PermissionAccess apps, PermissionAccess desktop) {
  // Two passes are needed because denied outranks unknown wherever it stands: unknown, allowed,
  // denied gives denied, while unknown, allowed, allowed gives unknown.
  const PermissionAccess all[] = {device, apps, desktop};
  for (auto a : all)
    if (a == PermissionAccess::denied) return PermissionAccess::denied;
  for (auto a : all)
    if (a == PermissionAccess::unknown) return PermissionAccess::unknown;
  return PermissionAccess::allowed;
}

WindowsMicrophonePermissionStatus microphone_permission_status(platform::Registry& registry,
                                                               const platform::PackageIdentity& identity) {
  WindowsMicrophonePermissionStatus s;
  // The device switch lives in the machine's hive and the user's in their own, under the same
  // subkey; only the root tells them apart.
  s.device_access = read_consent_value(registry, platform::RootKey::LocalMachine, kMicrophoneConsentKey);
  s.app_access = read_consent_value(registry, platform::RootKey::CurrentUser, kMicrophoneConsentKey);
  s.desktop_app_access = read_consent_value(registry, platform::RootKey::CurrentUser, desktop_consent_key(identity));
  s.overall_access = overall_access(s.device_access, s.app_access, s.desktop_app_access);
  // Set even when all three switches are unknown, so microphone_denied then rests on the overall
  // verdict alone.
  s.supported = true;
  return s;
}

WindowsMicrophonePermissionStatus microphone_permission_status() {
  auto registry = platform::registry();
  auto identity = platform::package_identity();
  return microphone_permission_status(*registry, *identity);
}

}  // namespace vimse
