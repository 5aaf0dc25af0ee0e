#include "hotkey.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace vimse_keys {
namespace {

constexpr std::array<std::string_view, KEY_COUNT> kDisplayNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "PlayPause", "Stop", "PrevTrack", "NextTrack",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Space", "Return", "Tab", "Escape", "Delete", "ForwardDelete", "Insert", "Pause", "Home", "End", "PageUp",
    "PageDown", "Left", "Right", "Up", "Down",
    "-", "=", "[", "]", "\\", ";", "'", ",", ".", "/", "`", "§", "¥", "JisUnderscore", "Eisu", "Kana",
    "Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4", "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9",
    "KeypadDecimal", "KeypadMultiply", "KeypadPlus", "KeypadClear", "KeypadDivide", "KeypadEnter", "KeypadMinus",
    "KeypadEquals", "KeypadComma",
    "CapsLock", "ScrollLock", "NumLock", "PrintScreen", "ContextMenu", "Dictation",
    "MouseLeft", "MouseRight", "MouseMiddle", "MouseX1", "MouseX2",
};

struct ModifierName {
  std::string_view name;
  Modifiers bits;
};

constexpr ModifierName kModifierNames[] = {
    {"cmd", Modifiers::WIN}, {"win", Modifiers::WIN}, {"meta", Modifiers::WIN}, {"super", Modifiers::WIN},
    {"command", Modifiers::WIN}, {"windows", Modifiers::WIN},
    {"lcmd", Modifiers::WIN_LEFT}, {"cmdleft", Modifiers::WIN_LEFT}, {"cmd_left", Modifiers::WIN_LEFT},
    {"winleft", Modifiers::WIN_LEFT}, {"win_left", Modifiers::WIN_LEFT}, {"metaleft", Modifiers::WIN_LEFT},
    {"meta_left", Modifiers::WIN_LEFT}, {"superleft", Modifiers::WIN_LEFT}, {"super_left", Modifiers::WIN_LEFT},
    {"lcommand", Modifiers::WIN_LEFT}, {"commandleft", Modifiers::WIN_LEFT}, {"command_left", Modifiers::WIN_LEFT},
    {"windowsleft", Modifiers::WIN_LEFT}, {"windows_left", Modifiers::WIN_LEFT},
    {"rcmd", Modifiers::WIN_RIGHT}, {"cmdright", Modifiers::WIN_RIGHT}, {"cmd_right", Modifiers::WIN_RIGHT},
    {"winright", Modifiers::WIN_RIGHT}, {"win_right", Modifiers::WIN_RIGHT}, {"metaright", Modifiers::WIN_RIGHT},
    {"meta_right", Modifiers::WIN_RIGHT}, {"superright", Modifiers::WIN_RIGHT}, {"super_right", Modifiers::WIN_RIGHT},
    {"rcommand", Modifiers::WIN_RIGHT}, {"commandright", Modifiers::WIN_RIGHT},
    {"command_right", Modifiers::WIN_RIGHT}, {"windowsright", Modifiers::WIN_RIGHT},
    {"windows_right", Modifiers::WIN_RIGHT},
    {"shift", Modifiers::SHIFT},
    {"lshift", Modifiers::SHIFT_LEFT}, {"shiftleft", Modifiers::SHIFT_LEFT}, {"shift_left", Modifiers::SHIFT_LEFT},
    {"rshift", Modifiers::SHIFT_RIGHT}, {"shiftright", Modifiers::SHIFT_RIGHT},
    {"shift_right", Modifiers::SHIFT_RIGHT},
    {"ctrl", Modifiers::CTRL}, {"control", Modifiers::CTRL},
    {"lctrl", Modifiers::CTRL_LEFT}, {"ctrlleft", Modifiers::CTRL_LEFT}, {"ctrl_left", Modifiers::CTRL_LEFT},
    {"lcontrol", Modifiers::CTRL_LEFT}, {"controlleft", Modifiers::CTRL_LEFT}, {"control_left", Modifiers::CTRL_LEFT},
    {"rctrl", Modifiers::CTRL_RIGHT}, {"ctrlright", Modifiers::CTRL_RIGHT}, {"ctrl_right", Modifiers::CTRL_RIGHT},
    {"rcontrol", Modifiers::CTRL_RIGHT}, {"controlright", Modifiers::CTRL_RIGHT},
    {"control_right", Modifiers::CTRL_RIGHT},
    {"alt", Modifiers::ALT}, {"opt", Modifiers::ALT}, {"option", Modifiers::ALT},
    {"lalt", Modifiers::ALT_LEFT}, {"lopt", Modifiers::ALT_LEFT}, {"altleft", Modifiers::ALT_LEFT},
    {"alt_left", Modifiers::ALT_LEFT}, {"optleft", Modifiers::ALT_LEFT}, {"opt_left", Modifiers::ALT_LEFT},
    {"loption", Modifiers::ALT_LEFT}, {"optionleft", Modifiers::ALT_LEFT}, {"option_left", Modifiers::ALT_LEFT},
    {"ralt", Modifiers::ALT_RIGHT}, {"ropt", Modifiers::ALT_RIGHT}, {"altgr", Modifiers::ALT_RIGHT},
    {"altright", Modifiers::ALT_RIGHT}, {"alt_right", Modifiers::ALT_RIGHT}, {"optright", Modifiers::ALT_RIGHT},
    {"opt_right", Modifiers::ALT_RIGHT}, {"roption", Modifiers::ALT_RIGHT}, {"optionright", Modifiers::ALT_RIGHT},
    {"option_right", Modifiers::ALT_RIGHT},
    {"fn", Modifiers::FN}, {"function", Modifiers::FN},
};

struct KeyName {
  std::string_view name;
  Key key;
};

constexpr KeyName kKeyNames[] = {
    {"enter", Key::Return}, {"return", Key::Return},
    {"space", Key::Space}, {"tab", Key::Tab},
    {"esc", Key::Escape}, {"escape", Key::Escape},
    {"delete", Key::Delete}, {"backspace", Key::Delete},
    {"del", Key::ForwardDelete}, {"forwarddelete", Key::ForwardDelete},
    {"ins", Key::Insert}, {"insert", Key::Insert},
    {"pause", Key::Pause}, {"break", Key::Pause},
    {"home", Key::Home}, {"end", Key::End}, {"pageup", Key::PageUp}, {"pagedown", Key::PageDown},
    {"left", Key::Left}, {"leftarrow", Key::Left}, {"right", Key::Right}, {"rightarrow", Key::Right},
    {"up", Key::Up}, {"uparrow", Key::Up}, {"down", Key::Down}, {"downarrow", Key::Down},
    {"playpause", Key::PlayPause}, {"stop", Key::Stop}, {"prevtrack", Key::PrevTrack},
    {"nexttrack", Key::NextTrack},
    {"-", Key::Minus}, {"minus", Key::Minus},
    {"=", Key::Equal}, {"equal", Key::Equal}, {"equals", Key::Equal},
    {"[", Key::LeftBracket}, {"leftbracket", Key::LeftBracket},
    {"]", Key::RightBracket}, {"rightbracket", Key::RightBracket},
    {"\\", Key::Backslash}, {"backslash", Key::Backslash},
    {";", Key::Semicolon}, {"semicolon", Key::Semicolon},
    {"'", Key::Quote}, {"quote", Key::Quote},
    {",", Key::Comma}, {"comma", Key::Comma},
    {".", Key::Period}, {"period", Key::Period},
    {"/", Key::Slash}, {"slash", Key::Slash},
    {"`", Key::Grave}, {"grave", Key::Grave}, {"backtick", Key::Grave},
    {"§", Key::Section}, {"section", Key::Section},
    {"¥", Key::Yen}, {"yen", Key::Yen}, {"jisyen", Key::Yen},
    {"jisunderscore", Key::JisUnderscore},
    {"eisu", Key::Eisu}, {"jiseisu", Key::Eisu},
    {"kana", Key::Kana}, {"jiskana", Key::Kana},
    {"keypad.", Key::KeypadDecimal}, {"keypaddecimal", Key::KeypadDecimal},
    {"keypad*", Key::KeypadMultiply}, {"keypadmultiply", Key::KeypadMultiply},
    {"keypad+", Key::KeypadPlus}, {"keypadplus", Key::KeypadPlus},
    {"keypad/", Key::KeypadDivide}, {"keypaddivide", Key::KeypadDivide},
    {"keypad-", Key::KeypadMinus}, {"keypadminus", Key::KeypadMinus},
    {"keypad=", Key::KeypadEquals}, {"keypadequals", Key::KeypadEquals},
    {"keypad,", Key::KeypadComma}, {"keypadcomma", Key::KeypadComma},
    {"keypadclear", Key::KeypadClear}, {"keypadenter", Key::KeypadEnter},
    {"caps", Key::CapsLock}, {"capslock", Key::CapsLock},
    {"scroll", Key::ScrollLock}, {"scrolllock", Key::ScrollLock},
    {"numlock", Key::NumLock},
    {"prtsc", Key::PrintScreen}, {"sysrq", Key::PrintScreen}, {"printscreen", Key::PrintScreen},
    {"apps", Key::ContextMenu}, {"menu", Key::ContextMenu}, {"application", Key::ContextMenu},
    {"contextmenu", Key::ContextMenu},
    {"globe", Key::Dictation}, {"voice", Key::Dictation}, {"dictation", Key::Dictation},
    {"lmb", Key::MouseLeft}, {"mouse1", Key::MouseLeft}, {"leftclick", Key::MouseLeft},
    {"mouseleft", Key::MouseLeft},
    {"rmb", Key::MouseRight}, {"mouse2", Key::MouseRight}, {"rightclick", Key::MouseRight},
    {"mouseright", Key::MouseRight},
    {"mmb", Key::MouseMiddle}, {"mouse3", Key::MouseMiddle}, {"middleclick", Key::MouseMiddle},
    {"mousemiddle", Key::MouseMiddle},
    {"back", Key::MouseX1}, {"mouse4", Key::MouseX1}, {"xbutton1", Key::MouseX1}, {"mousex1", Key::MouseX1},
    {"forward", Key::MouseX2}, {"mouse5", Key::MouseX2}, {"xbutton2", Key::MouseX2}, {"mousex2", Key::MouseX2},
};

Key key_at(int base, int offset) { return static_cast<Key>(base + offset); }

// Letters, digits, F-keys and keypad digits follow a pattern; the rest are in the table.
std::optional<Key> key_by_name(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return key_at(int(Key::A), name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return key_at(int(Key::Digit0), name[0] - '0');
  if (name.size() == 4 && name.starts_with("num") && name[3] >= '0' && name[3] <= '9')
    return key_at(int(Key::Digit0), name[3] - '0');
  if (name.size() == 7 && name.starts_with("keypad") && name[6] >= '0' && name[6] <= '9')
    return key_at(int(Key::Keypad0), name[6] - '0');
  if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
    int n = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      n = n * 10 + (name[2] - '0');
    }
    if (n >= 1 && n <= 24) return key_at(int(Key::F1), n - 1);
    return std::nullopt;
  }
  for (const auto& entry : kKeyNames)
    if (entry.name == name) return entry.key;
  return std::nullopt;
}

std::optional<Modifiers> modifier_by_name(std::string_view name) {
  for (const auto& entry : kModifierNames)
    if (entry.name == name) return entry.bits;
  return std::nullopt;
}

}  // namespace

std::string_view display_name(Key key) {
  const auto index = static_cast<std::size_t>(key);
  return index < kDisplayNames.size() ? kDisplayNames[index] : std::string_view{};
}

std::string debug_text(HotkeyId id) { return fmt::format("HotkeyId({})", id.value); }

base::Result<Hotkey, KeysError> parse_hotkey(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) return base::err(KeysError::of(KeysErrorKind::EmptyHotkey));

  Hotkey hotkey;
  std::size_t start = 0;
  while (start <= trimmed.size()) {
    const std::size_t plus = trimmed.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? trimmed.size() : plus;
    const std::string_view part = trimmed.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;

    // Modifier names are matched before trimming, key names after: «ctrl + space» names the key «ctrl».
    if (auto bits = modifier_by_name(base::unicode::to_lower(part))) {
      hotkey.modifiers |= *bits;
      continue;
    }
    if (hotkey.key)
      return base::err(KeysError::of(KeysErrorKind::InvalidHotkeyFormat,
                                     fmt::format("Multiple keys specified: already have a key, found '{}'", part)));
    const std::string_view name = base::unicode::trim(part);
    auto key = key_by_name(base::unicode::to_lower(name));
    if (!key) return base::err(KeysError::of(KeysErrorKind::UnknownKey, std::string(name)));
    hotkey.key = *key;
  }
  if (hotkey.modifiers.empty() && !hotkey.key) return base::err(KeysError::of(KeysErrorKind::EmptyHotkey));
  return hotkey;
}

bool modifiers_match(Modifiers hotkey, Modifiers held) {
  constexpr std::pair<Modifiers, Modifiers> families[] = {
      {Modifiers::WIN_LEFT, Modifiers::WIN_RIGHT},
      {Modifiers::SHIFT_LEFT, Modifiers::SHIFT_RIGHT},
      {Modifiers::CTRL_LEFT, Modifiers::CTRL_RIGHT},
      {Modifiers::ALT_LEFT, Modifiers::ALT_RIGHT},
  };
  for (const auto& [left, right] : families) {
    const bool wants_left = hotkey.contains(left);
    const bool wants_right = hotkey.contains(right);
    const bool holds_left = held.contains(left);
    const bool holds_right = held.contains(right);
    if (wants_left && wants_right) {
      if (!holds_left && !holds_right) return false;
    } else if (wants_left) {
      if (!holds_left) return false;
    } else if (wants_right) {
      if (!holds_right) return false;
    } else if (holds_left || holds_right) {
      return false;
    }
  }
  return hotkey.contains(Modifiers::FN) == held.contains(Modifiers::FN);
}

}  // namespace vimse_keys
