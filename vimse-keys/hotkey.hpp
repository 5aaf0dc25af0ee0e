#pragma once
// The hotkey model: held modifiers, the keys and mouse buttons a shortcut can name, the text form
// of a shortcut («ctrl+space», «shift+alt_right+f5») and the rule by which a held modifier state
// satisfies a shortcut.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "keys_error.hpp"
#include "base/result.hpp"

namespace vimse_keys {

// A set of modifier keys. A plain name of the text form («ctrl») holds both bits of its family,
// which means either side.
struct Modifiers {
  std::uint32_t bits = 0;

  static const Modifiers WIN_LEFT;
  static const Modifiers SHIFT_LEFT;
  static const Modifiers CTRL_LEFT;
  static const Modifiers ALT_LEFT;
  static const Modifiers FN;
  static const Modifiers WIN_RIGHT;
  static const Modifiers SHIFT_RIGHT;
  static const Modifiers CTRL_RIGHT;
  static const Modifiers ALT_RIGHT;
  // Either side.
  static const Modifiers WIN;
  static const Modifiers SHIFT;
  static const Modifiers CTRL;
  static const Modifiers ALT;
  // The eight sided modifiers that can be read back from the system: every bit but Fn.
  static const Modifiers SIDED;
  // Left and right Win and Alt: what opens the Start menu or a window's menu when pressed alone.
  static const Modifiers ALT_OR_WIN;

  constexpr bool empty() const { return bits == 0; }
  // Every bit of `other` is held.
  constexpr bool contains(Modifiers other) const { return (bits & other.bits) == other.bits; }
  // Some bit of `other` is held.
  constexpr bool intersects(Modifiers other) const { return (bits & other.bits) != 0; }

  friend constexpr Modifiers operator|(Modifiers a, Modifiers b) { return {a.bits | b.bits}; }
  friend constexpr Modifiers operator&(Modifiers a, Modifiers b) { return {a.bits & b.bits}; }
  friend constexpr Modifiers operator-(Modifiers a, Modifiers b) { return {a.bits & ~b.bits}; }
  constexpr Modifiers& operator|=(Modifiers o) { return bits |= o.bits, *this; }
  constexpr Modifiers& operator&=(Modifiers o) { return bits &= o.bits, *this; }
  constexpr Modifiers& operator-=(Modifiers o) { return bits &= ~o.bits, *this; }
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

inline constexpr Modifiers Modifiers::WIN_LEFT{0x001};
inline constexpr Modifiers Modifiers::SHIFT_LEFT{0x002};
inline constexpr Modifiers Modifiers::CTRL_LEFT{0x004};
inline constexpr Modifiers Modifiers::ALT_LEFT{0x008};
inline constexpr Modifiers Modifiers::FN{0x010};
inline constexpr Modifiers Modifiers::WIN_RIGHT{0x020};
inline constexpr Modifiers Modifiers::SHIFT_RIGHT{0x040};
inline constexpr Modifiers Modifiers::CTRL_RIGHT{0x080};
inline constexpr Modifiers Modifiers::ALT_RIGHT{0x100};
inline constexpr Modifiers Modifiers::WIN{0x021};
inline constexpr Modifiers Modifiers::SHIFT{0x042};
inline constexpr Modifiers Modifiers::CTRL{0x084};
inline constexpr Modifiers Modifiers::ALT{0x108};
inline constexpr Modifiers Modifiers::SIDED{0x1EF};
inline constexpr Modifiers Modifiers::ALT_OR_WIN{0x129};

// The keys and mouse buttons, in this order: a key's value is its index in the key table that
// the shortcut manager reads (Space 64, Return 65, KeypadEnter 111, MouseLeft 121, ...).
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  PlayPause, Stop, PrevTrack, NextTrack,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Space, Return, Tab, Escape,
  Delete,  // the backspace key
  ForwardDelete, Insert, Pause, Home, End, PageUp, PageDown, Left, Right, Up, Down,
  Minus, Equal, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash,
  Grave, Section, Yen, JisUnderscore, Eisu, Kana,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadDecimal, KeypadMultiply, KeypadPlus, KeypadClear, KeypadDivide, KeypadEnter, KeypadMinus,
  KeypadEquals, KeypadComma,
  CapsLock, ScrollLock, NumLock, PrintScreen, ContextMenu, Dictation,
  MouseLeft, MouseRight, MouseMiddle, MouseX1, MouseX2,
};

inline constexpr std::size_t KEY_COUNT = 126;
static_assert(static_cast<std::size_t>(Key::MouseX2) + 1 == KEY_COUNT);

// "A", "0", "PlayPause", "-", "`", "§", "MouseX2", ...
std::string_view display_name(Key key);

struct Hotkey {
  Modifiers modifiers;
  std::optional<Key> key;
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// Identifies a registered hotkey.
struct HotkeyId {
  std::uint32_t value = 0;
  friend auto operator<=>(const HotkeyId&, const HotkeyId&) = default;
};
// "HotkeyId(7)".
std::string debug_text(HotkeyId id);

// The text form: parts joined by "+", modifier names and at most one key name, compared without case.
base::Result<Hotkey, KeysError> parse_hotkey(std::string_view text);

// Whether a held modifier state satisfies a hotkey's modifiers: per family (Win, Shift, Ctrl, Alt)
// a family the hotkey does not name must not be held, a named side must be held, a plain name is
// met by either side; Fn must be the same in both.
bool modifiers_match(Modifiers hotkey, Modifiers held);

}  // namespace vimse_keys

template <>
struct std::hash<vimse_keys::Hotkey> {
  std::size_t operator()(const vimse_keys::Hotkey& h) const noexcept {
    const std::size_t key = h.key ? static_cast<std::size_t>(*h.key) + 1 : 0;
    return (static_cast<std::size_t>(h.modifiers.bits) << 8) ^ key;
  }
};

template <>
struct fmt::formatter<vimse_keys::Key> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(vimse_keys::Key key, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", vimse_keys::display_name(key));
  }
};
