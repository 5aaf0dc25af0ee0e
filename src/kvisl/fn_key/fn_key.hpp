#pragma once
// Whether a dictation shortcut is the fn key alone, for the main window's fn-key hint. The
// system's own fn-key setting exists on another platform only, so it is never read here.
#include <cstdint>
#include <optional>

#include "json.hpp"

namespace vimse {
struct AppSettings;
}

namespace kvisl {

struct FnKeyStatus {
  bool fn_is_shortcut = false;
  std::optional<std::int64_t> usage;  // what a press of fn does, as the system numbers it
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
  static constexpr std::string_view location = "src/kvisl/fn_key/fn_key:14:8";
  static constexpr auto fields = std::make_tuple(field("fn_is_shortcut", &T::fn_is_shortcut), field("usage", &T::usage),
                                                 field("needs_hint", &T::needs_hint));
};
