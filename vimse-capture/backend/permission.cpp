/*
 * Reads the three microphone consent values from the registry and folds them into one permission.
 * A key or value that cannot be read becomes an empty optional instead of an error, and so can
 * lead to Unknown but not to Denied.
 */
#include "backend/permission.hpp"

#include <array>

#include "base/unicode.hpp"

namespace vimse_capture {
namespace {

// The buffer the value is read into, in bytes.
constexpr std::size_t consent_buffer_bytes = 32;

}  // namespace

std::optional<std::string> read_consent_value(platform::RootKey root, std::string_view key) {
  auto opened = platform::registry()->open_key(root, key);
  if (!opened) return std::nullopt;
  auto value = (*opened)->get_value("Value");
  if (!value || value->type != platform::RegistryValue::Type::Sz) return std::nullopt;
  // The reader hands out a terminated text: a zero is added when the stored data has none.
  std::u16string units = value->text;
  // With the zero in place, "Deny" is 5 units or 10 bytes, and the length below comes out as 4.
  // Just one zero is cut off; a further one would stay in the text and make the exact comparisons
  // fail.
  if (units.empty() || units.back() != u'\0') units.push_back(u'\0');
  const std::size_t bytes = units.size() * 2;
  if (bytes > consent_buffer_bytes) return std::nullopt;
  const std::size_t length = bytes < 2 ? 0 : bytes / 2 - 1;
  return base::unicode::from_utf16_lossy(std::u16string_view(units).substr(0, length));
}

vimse_recorder::MicrophonePermission read_microphone_consent() {
  using vimse_recorder::MicrophonePermission;
  const std::array<std::optional<std::string>, 3> values{
      read_consent_value(platform::RootKey::LocalMachine, microphone_consent_key),
      read_consent_value(platform::RootKey::CurrentUser, microphone_consent_key),
      read_consent_value(platform::RootKey::CurrentUser, microphone_consent_desktop_key),
  };
  // Needs a pass of its own before the check for missing values: with none, "Allow", "Deny" a
  // single loop would stop at the first and answer Unknown.
  for (const auto& v : values)
    if (v && *v == "Deny") return MicrophonePermission::Denied;
  for (const auto& v : values)
    if (!v || *v != "Allow") return MicrophonePermission::Unknown;
  return MicrophonePermission::Granted;
}

}  // namespace vimse_capture
