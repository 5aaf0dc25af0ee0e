/*
 * Holds two plain value records, a live status and the result of a counting run, together with the
 * tables that give them a JSON form. There is no logic here: a default-constructed record is the
 * resting value, with switches off, optionals and lists empty and counts at zero. The descriptors
 * follow the structs because they take pointers to members, which needs the complete types.
 */
#pragma once
// The system's secure keyboard input as the pages see it: how it affects the shortcuts, and what a
// short count of keyboard and mouse events found. Secure keyboard input exists on another platform
// only, so here every reading is the resting value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace vimse::secure_input {

// The three lists hold binding ids. The defaulted comparison goes member by member and compares
// lists in order, so the same ids in another order count as a different status.
struct SecureInputStatus {
  bool enabled = false;
  bool sustained = false;
  // The process id and the name are separate optionals, so one can be present without the other
  // and a reader has to check each.
  std::optional<std::int32_t> culprit_pid;
  std::optional<std::string> culprit_name;
  bool fallback_active = false;
  std::vector<std::string> covered_bindings;
  std::vector<std::string> degraded_bindings;
  std::vector<std::string> uncovered_bindings;
  bool recorder_blocked = false;
  friend bool operator==(const SecureInputStatus&, const SecureInputStatus&) = default;
};

// Counts only: a key's identity is never captured.
struct KeyboardDiagnosticReport {
  bool secure_input_enabled = false;
  std::optional<std::int32_t> culprit_pid;
  std::optional<std::string> culprit_name;
  std::uint32_t key_down = 0;
  std::uint32_t key_up = 0;
  // On macOS a modifier key reports a change of flags instead of a key down or key up, so
  // modifiers need a count of their own.
  std::uint32_t flags_changed = 0;
  std::uint32_t mouse = 0;
  // The counts mean something only against this span: 10 key events in 5000 ms is two per second.
  std::uint32_t duration_ms = 0;
  friend bool operator==(const KeyboardDiagnosticReport&, const KeyboardDiagnosticReport&) = default;
};

}  // namespace vimse::secure_input

// Written at global scope with the qualified name, since a specialisation must be declared in a
// namespace that encloses the template. It sets neither default_all nor all_written, so it does
// not ask for the leniency that TextSettings has.
template <>
struct base::json::RecordDesc<vimse::secure_input::SecureInputStatus> {
  using T = vimse::secure_input::SecureInputStatus;
  static constexpr std::string_view name = "SecureInputStatus";
  static constexpr std::string_view location = "src/secure_input:1:1";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("enabled", " Secure keyboard input is on now (a live reading)."),
      vimse::bindings::member_doc("sustained",
                                  " It has been on long enough to count as stuck, not just a password field\n"
                                  " that has focus for a moment."),
      vimse::bindings::member_doc("fallback_active", " The fallback shortcut registrations are active."),
      vimse::bindings::member_doc("covered_bindings",
                                  " The ids of the bindings registered again on the fallback with the same\n"
                                  " meaning."),
      vimse::bindings::member_doc("degraded_bindings",
                                  " The ids of side-specific bindings (a left or right modifier) widened to\n"
                                  " match either side while on the fallback."),
      vimse::bindings::member_doc("uncovered_bindings",
                                  " The ids of the bindings that cannot fire at all (for example fn with a\n"
                                  " key, or a failed registration)."),
      vimse::bindings::member_doc("recorder_blocked",
                                  " The user tried to record a shortcut while secure input was on. It counts\n"
                                  " as an impact on the user even when every binding is covered, so that the\n"
                                  " page shows its warning and explains why recording was refused."),
  };
  // A new member of the struct reaches the JSON once it is listed here.
  static constexpr auto fields = field_list(
      field("enabled", &T::enabled), field("sustained", &T::sustained), field("culprit_pid", &T::culprit_pid),
      field("culprit_name", &T::culprit_name), field("fallback_active", &T::fallback_active),
      field("covered_bindings", &T::covered_bindings), field("degraded_bindings", &T::degraded_bindings),
      field("uncovered_bindings", &T::uncovered_bindings), field("recorder_blocked", &T::recorder_blocked));
};

template <>
struct base::json::RecordDesc<vimse::secure_input::KeyboardDiagnosticReport> {
  using T = vimse::secure_input::KeyboardDiagnosticReport;
  static constexpr std::string_view name = "KeyboardDiagnosticReport";
  static constexpr std::string_view location = "src/secure_input:1:1";
  // The text hangs on key_down but holds equally for key_up, flags_changed and mouse, which are
  // plain counters too.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("key_down", " Counts only: the identity of a key is never captured.")};
  static constexpr auto fields = field_list(
      field("secure_input_enabled", &T::secure_input_enabled), field("culprit_pid", &T::culprit_pid),
      field("culprit_name", &T::culprit_name), field("key_down", &T::key_down), field("key_up", &T::key_up),
      field("flags_changed", &T::flags_changed), field("mouse", &T::mouse), field("duration_ms", &T::duration_ms));
};
