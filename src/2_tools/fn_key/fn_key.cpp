/*
 * Walks the two dictation bindings and reports whether one of them is the fn modifier with no key
 * beside it; the first match ends the walk, and the status's other members keep their defaults.
 */
#include "2_tools/fn_key/fn_key.hpp"

#include <array>
#include <string_view>

#include "hotkey.hpp"
#include "1_ground/settings/settings.hpp"

namespace kvisl {

FnKeyStatus fn_key_status(const vimse::AppSettings& settings) {
  FnKeyStatus status;
  for (std::string_view id : std::array<std::string_view, 2>{"transcribe", "transcribe_with_post_process"}) {
    auto binding = settings.bindings.find(std::string(id));
    if (binding == settings.bindings.end()) continue;
    auto parsed = vimse_keys::parse_hotkey(binding->second.current_binding);
    if (parsed && parsed->modifiers == vimse_keys::Modifiers::FN && !parsed->key) {
      status.fn_is_shortcut = true;
      break;
    }
  }
  return status;
}

}  // namespace kvisl
