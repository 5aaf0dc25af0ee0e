#pragma once
// The library's errors with their display texts. The hotkey parser produces only EmptyHotkey,
// InvalidHotkeyFormat and UnknownKey; the permission and event-source kinds belong to platforms
// whose listener needs them.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

namespace vimse_keys {

struct HotkeyId;

enum class KeysErrorKind : std::uint8_t {
  Io,
  AccessibilityDenied,
  EventTapFailed,
  RunLoopSourceFailed,
  HotkeyNotFound,
  AlreadyRegistered,
  EventLoopNotRunning,
  Timeout,
  RecordingFailed,
  Platform,
  EmptyHotkey,
  InvalidHotkeyFormat,
  UnknownKey,
  UnknownModifier,
  MutexPoisoned,
};

struct KeysError {
  KeysErrorKind kind = KeysErrorKind::Platform;
  // The variant's value: a text, an I/O error's display, or a hotkey id's debug form.
  std::string value;

  static KeysError of(KeysErrorKind kind, std::string value = {}) { return KeysError{kind, std::move(value)}; }
  static KeysError io(const std::error_code& error);
  static KeysError hotkey_not_found(HotkeyId id);

  // "Unknown key: foo", "Hotkey with id HotkeyId(3) not found", ...
  std::string text() const;
  friend bool operator==(const KeysError&, const KeysError&) = default;
};

}  // namespace vimse_keys

template <>
struct fmt::formatter<vimse_keys::KeysError> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const vimse_keys::KeysError& e, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", e.text());
  }
};
