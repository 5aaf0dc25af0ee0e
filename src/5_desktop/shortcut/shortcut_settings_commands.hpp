#pragma once
// The settings that take more than storing a value: the keyboard back end (every binding moves
// from one to the other at run time), the voice activity detector of the live recording manager,
// and the address of the one post-processing provider whose address the user may edit.
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings.hpp"

namespace shell {
class App;
}

namespace vimse {

struct ImplementationChangeResult {
  bool success = true;
  // Bindings reset to their default keys because the new back end cannot carry theirs.
  std::vector<std::string> reset_bindings;
  // Bindings for which no key could be registered with the new back end (their default included).
  std::vector<std::string> failed_bindings;
  friend bool operator==(const ImplementationChangeResult&, const ImplementationChangeResult&) = default;
};

inline constexpr std::string_view kBaseUrlRefused =
    "The address must be an https address (plain http only to this computer) without a user name or password";

base::Result<ImplementationChangeResult, std::string> change_keyboard_implementation(shell::App& app,
                                                                                     std::string_view implementation);
// Runs the recording manager's detector change on the blocking pool and stores the setting once
// it succeeded.
base::Task<base::Result<void, std::string>> change_vad_backend(shell::App& app, VadBackend backend);
// An absolute https address, or plain http to a loopback host, with no user information; the
// empty text (no provider) too. The address receives the transcripts and the API key.
bool is_allowed_post_process_address(std::string_view url);
base::Result<void, std::string> change_post_process_base_url(shell::App& app, std::string_view provider_id,
                                                             std::string_view base_url);

}  // namespace vimse

template <>
struct base::json::RecordDesc<vimse::ImplementationChangeResult> {
  using T = vimse::ImplementationChangeResult;
  static constexpr std::string_view name = "ImplementationChangeResult";
  static constexpr std::string_view location = "src/shortcut:1:1";
  static constexpr std::string_view doc =
      " The result of changing the keyboard implementation: the answer of\n"
      " `change_keyboard_implementation_setting`.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "reset_bindings",
      " The ids of the bindings that were reset to their defaults because the new\n implementation cannot serve them.")};
  // The bindings that could not be registered reach the page in the settings-changed event only.
  static constexpr auto fields =
      field_list(field("success", &T::success), field("reset_bindings", &T::reset_bindings));
};
