// The page commands whose subsystem this build does not have: described from their declaration
// here, so the pages' bindings know them, and answered as unknown ("Command … not found"), which
// the pages read as a feature this build lacks. A subsystem that registers one of them removes its
// declaration here in the same change.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "settings/user_errors.hpp"

template <>
struct base::json::RecordDesc<vimse::KeyboardDiagnosticReport> {
  using T = vimse::KeyboardDiagnosticReport;
  static constexpr std::string_view name = "KeyboardDiagnosticReport";
  static constexpr std::string_view location = "src/secure_input:1:1";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("key_down", " Counts only: the identity of a key is never captured.")};
  static constexpr auto fields = std::make_tuple(
      field("secure_input_enabled", &T::secure_input_enabled), field("culprit_pid", &T::culprit_pid),
      field("culprit_name", &T::culprit_name), field("key_down", &T::key_down), field("key_up", &T::key_up),
      field("flags_changed", &T::flags_changed), field("mouse", &T::mouse), field("duration_ms", &T::duration_ms));
};

namespace vimse::commands {

void declare_unbuilt_commands(CommandTable& t) {
  // Settings, shortcuts and the application: the keyboard listener that counts events exists on
  // another platform only.
  t.declare<base::Result<KeyboardDiagnosticReport, std::string>(std::optional<std::uint32_t>)>(
      "run_keyboard_diagnostic",
      " Counts keyboard and mouse events for `duration_secs` seconds, clamped to 3 to 30, or for 10\n"
      " seconds when it is null, and returns the counts; key identities are never captured.",
      "duration_secs");
}

}  // namespace vimse::commands
