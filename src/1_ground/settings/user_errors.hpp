#pragma once
// What the user is told when a dictation or a shortcut change fails: one short sentence in
// Norwegian (bokmål) or English. The internal error texts stay in the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "1_ground/secure_input/status.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {

// True when app_language, lower-cased, begins with "nb", "no" or "nn".
bool ui_language_is_norwegian(const AppSettings& settings);

// The line shown for a failed dictation with this error text.
std::string dictation_failure_line(const AppSettings& settings, std::string_view error_text);

// The text shown when new shortcut keys are refused with this registration error. The English
// texts begin in lower case: the page puts them after its own lead-in.
std::string shortcut_error_text(std::string_view error_text, const AppSettings& settings);

inline constexpr std::string_view kKeyboardDiagnosticUnsupported =
    "The keyboard diagnostic is only supported on macOS";

// The page command. Only the macOS build can listen this way; here it fails at once with
// kKeyboardDiagnosticUnsupported, whatever the duration.
base::Result<secure_input::KeyboardDiagnosticReport, std::string> run_keyboard_diagnostic(std::optional<std::uint32_t> duration_secs);

}  // namespace vimse
