/*
 * Turns library failures into KeysError values and those values into display text. Both factories
 * flatten their argument to a string at once, so the error keeps neither the std::error_code nor
 * the HotkeyId; text() later sets that string behind a prefix chosen by kind.
 */
#include "keys_error.hpp"

#include <fmt/format.h>

#include "base/debug_fmt.hpp"
#include "hotkey.hpp"

namespace vimse_keys {

KeysError KeysError::io(const std::error_code& error) { return of(KeysErrorKind::Io, base::io_error_text(error)); }

KeysError KeysError::hotkey_not_found(HotkeyId id) { return of(KeysErrorKind::HotkeyNotFound, debug_text(id)); }

// Kinds without a placeholder ignore value, so anything stored there for Timeout, say, is not
// shown. The switch has no default, which lets a compiler warn when a new enumerator has no text
// here.
std::string KeysError::text() const {
  switch (kind) {
    case KeysErrorKind::Io: return fmt::format("IO error: {}", value);
    case KeysErrorKind::AccessibilityDenied:
      return "Accessibility permission not granted. Please enable it in System Settings > Privacy & Security > "
             "Accessibility";
    case KeysErrorKind::EventTapFailed: return fmt::format("Failed to create event tap: {}", value);
    case KeysErrorKind::RunLoopSourceFailed: return "Failed to create run loop source";
    case KeysErrorKind::HotkeyNotFound: return fmt::format("Hotkey with id {} not found", value);
    case KeysErrorKind::AlreadyRegistered: return fmt::format("Hotkey already registered: {}", value);
    case KeysErrorKind::EventLoopNotRunning: return "Event loop not running";
    case KeysErrorKind::Timeout: return "Operation timed out";
    case KeysErrorKind::RecordingFailed: return "Failed to start recording";
    case KeysErrorKind::Platform: return fmt::format("Platform error: {}", value);
    case KeysErrorKind::EmptyHotkey: return "Hotkey cannot be empty (must have at least a key or modifiers)";
    case KeysErrorKind::InvalidHotkeyFormat: return fmt::format("Invalid hotkey format: {}", value);
    case KeysErrorKind::UnknownKey: return fmt::format("Unknown key: {}", value);
    case KeysErrorKind::UnknownModifier: return fmt::format("Unknown modifier: {}", value);
    case KeysErrorKind::MutexPoisoned: return "Internal error: Mutex poisoned";
  }
  // Reached only when kind holds a number that is none of the enumerators; the result is then an
  // empty string.
  return {};
}

}  // namespace vimse_keys
