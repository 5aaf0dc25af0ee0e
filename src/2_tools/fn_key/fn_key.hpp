#pragma once
// Whether a dictation shortcut is the fn key alone, for the main window's fn-key hint. The
// system's own fn-key setting exists on another platform only, so it is never read here.
#include <cstdint>
#include <optional>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace vimse {
struct AppSettings;
}

namespace kvisl {

struct FnKeyStatus {
  bool fn_is_shortcut = false;
  std::optional<std::int32_t> usage;  // what a press of fn does, as the system numbers it
  bool needs_hint = false;

  friend bool operator==(const FnKeyStatus&, const FnKeyStatus&) = default;
};

// Looks at the two dictation bindings: one whose text parses to the fn modifier alone, without a
// key, makes `fn_is_shortcut` true; a binding that does not parse counts as not fn.
FnKeyStatus fn_key_status(const vimse::AppSettings& settings);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::FnKeyStatus> {
  using T = kvisl::FnKeyStatus;
  static constexpr std::string_view name = "FnKeyStatus";
  static constexpr std::string_view location = "src/kvisl/fn_key:1:1";
  static constexpr std::string_view doc = " What the interface needs for the fn-key hint.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("fn_is_shortcut", " A binding of the transcribe action is fn alone."),
      vimse::bindings::member_doc("usage",
                                  " The system's fn-key usage value (`AppleFnUsageType`); null when it is\n"
                                  " unset, which means the emoji panel."),
      vimse::bindings::member_doc("needs_hint",
                                  " Show the hint: fn is the key, and the system's fn-key setting is not\n"
                                  " \"Ikke gjør noe\" (do nothing).")};
  static constexpr auto fields = field_list(field("fn_is_shortcut", &T::fn_is_shortcut), field("usage", &T::usage),
                                                 field("needs_hint", &T::needs_hint));
};
