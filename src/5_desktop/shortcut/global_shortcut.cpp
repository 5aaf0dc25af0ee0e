/*
 * Validates shortcut texts, registers and removes them with the framework's service, and forwards
 * their events to handle_shortcut. Registration and removal both turn the user's text into a
 * parsed shortcut and render it again, and that rendered form is the key the service sees. The
 * handler given to the service keeps the parsed shortcut and compares each event with it. Errors
 * are returned as text, and most are logged as well.
 */
#include "5_desktop/shortcut/global_shortcut.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "shell/application.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "5_desktop/shortcut/handler.hpp"

namespace vimse {

namespace {
constexpr std::string_view kGlobalShortcutLogTarget = "vimse_app_lib::shortcut::global_shortcut";
// Entries must be lower case, as they are compared with lower-cased parts. A size above the number
// of words would add empty entries, and an empty part would then pass as a modifier.
constexpr std::array<std::string_view, 11> kModifierWords = {"alt",   "cmd",     "win",     "ctrl",
                                                             "meta",  "shift",   "super",   "option",
                                                             "control", "command", "windows"};

// The result can be null, so callers test it before use.
std::shared_ptr<shell::GlobalShortcuts> shortcuts_of(shell::App& app) {
  return shell::service<shell::GlobalShortcuts>(app);
}

constexpr std::string_view kNoService = "the global-shortcut service is not available";
}  // namespace

// The specific checks come before the parser so that the user gets the clearer message.
// "Ctrl+Shift" fails for want of a main key, and "Ctrl+Fn" fails as soon as its second part is
// read.
base::Result<void, std::string> validate_global_shortcut(std::string_view shortcut) {
  if (base::ascii_trim(shortcut).empty()) return base::err(std::string("Shortcut cannot be empty"));
  bool has_main_key = false;
  std::size_t start = 0;
  for (;;) {
    // For "Ctrl + A" the first plus is at 5 and gives "ctrl"; the search resumes at 6 and gives
    // "a", which is no modifier and so counts as the main key. With no further plus the loop ends
    // after that part.
    const std::size_t plus = shortcut.find('+', start);
    const std::string part = base::ascii_lower(
        base::ascii_trim(shortcut.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (part == "fn" || part == "function")
      return base::err(std::string("The Fn key is not supported by the global-shortcut keyboard implementation"));
    if (std::find(kModifierWords.begin(), kModifierWords.end(), part) == kModifierWords.end()) has_main_key = true;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!has_main_key)
    return base::err(std::string(
        "A global shortcut needs a main key (a letter, a number, a function key or the like) besides the modifiers"));
  if (auto parsed = shell::parse_shortcut(shortcut); !parsed)
    return base::err(fmt::format("Failed to parse shortcut '{}': {}", shortcut, parsed.error()));
  return {};
}

base::Result<void, std::string> register_global_shortcut(shell::App& app, const ShortcutBinding& binding) {
  const std::string& text = binding.current_binding;
  if (auto valid = validate_global_shortcut(text); !valid) {
    base::log::warn(kGlobalShortcutLogTarget, "Invalid shortcut '{}': {}", text, valid.error());
    return valid;
  }
  auto parsed = shell::parse_shortcut(text);
  if (!parsed) {
    std::string error = fmt::format("Failed to parse shortcut '{}': {}", text, parsed.error());
    base::log::error(kGlobalShortcutLogTarget, "Registration parse error: {}", error);
    return base::err(std::move(error));
  }
  auto shortcuts = shortcuts_of(app);
  if (!shortcuts) return base::err(std::string(kNoService));
  // Two spellings that parse to the same shortcut render alike, so the duplicate check below
  // catches them although the texts differ.
  const std::string accelerator = shell::render_shortcut(*parsed);
  if (shortcuts->is_registered(accelerator)) {
    std::string error = fmt::format("Shortcut '{}' is already in use", text);
    base::log::warn(kGlobalShortcutLogTarget, "Duplicate shortcut: {}", error);
    return base::err(std::move(error));
  }
  // The id and the parsed shortcut are copied into the handler, but the app is held by reference
  // and must outlive the registration.
  auto handler = [&app, id = binding.id, held = *parsed](std::string_view fired, shell::ShortcutState state) {
    global_shortcut_handler(app, id, held, fired, state);
  };
  if (auto registered = shortcuts->register_shortcut(accelerator, std::move(handler)); !registered) {
    std::string error = fmt::format("Couldn't register shortcut '{}': {}", text, registered.error());
    base::log::error(kGlobalShortcutLogTarget, "Registration error: {}", error);
    return base::err(std::move(error));
  }
  return {};
}

base::Result<void, std::string> unregister_global_shortcut(shell::App& app, const ShortcutBinding& binding) {
  const std::string& text = binding.current_binding;
  // Skips the validation that registration does; a text only has to parse to be removed.
  auto parsed = shell::parse_shortcut(text);
  if (!parsed) {
    std::string error = fmt::format("Failed to parse shortcut '{}' for unregistration: {}", text, parsed.error());
    base::log::error(kGlobalShortcutLogTarget, "Unregistration parse error: {}", error);
    return base::err(std::move(error));
  }
  auto shortcuts = shortcuts_of(app);
  if (!shortcuts) return base::err(std::string(kNoService));
  // Rendering must match the one used at registration, or the service would be asked for a
  // different key.
  if (auto done = shortcuts->unregister(shell::render_shortcut(*parsed)); !done) {
    std::string error = fmt::format("Failed to unregister shortcut '{}': {}", text, done.error());
    base::log::error(kGlobalShortcutLogTarget, "{}", error);
    return base::err(std::move(error));
  }
  return {};
}

void global_shortcut_handler(shell::App& app, const std::string& binding_id, const shell::ParsedShortcut& held,
                             std::string_view fired, shell::ShortcutState state) {
  auto parsed = shell::parse_shortcut(fired);
  // Parsed values are compared, not texts, so the service may spell the shortcut differently. A
  // text that does not parse is dropped without a log line.
  if (!parsed || *parsed != held) return;
  const std::string text = shell::render_shortcut(*parsed);
  const bool pressed = state == shell::ShortcutState::Pressed;
  base::log::debug(kGlobalShortcutLogTarget, "Shortcut '{}' ({}) {}", binding_id, text, pressed ? "Pressed" : "Released");
  // Passes the rendered text on, which can differ from what the user typed in the settings.
  handle_shortcut(app, binding_id, text, pressed);
}

}  // namespace vimse
