/*
 * Translates a Windows virtual key, with its scan code and extended flag, into a Key. Punctuation
 * is tried by physical place first; the rest, and punctuation with an unlisted scan code, goes by
 * virtual key. Codes without an entry give nothing, and keyboard_hook_proc then passes the input
 * on.
 */
#include "listener/key_table.hpp"

#include "platform/keyboard_hook.hpp"

namespace vimse_keys {
namespace {

using namespace platform;

// The first range also takes in the plus, comma, minus and period codes, which lie between
// VK_OEM_1 and VK_OEM_3.
bool is_oem_code(std::uint32_t vk) {
  return (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_8) || vk == VK_OEM_102;
}

// Punctuation keys by their place, so that a layout that moves the characters keeps the names.
std::optional<Key> key_by_scan_code(std::uint32_t scan_code) {
  switch (scan_code) {
    case 12: return Key::Minus;
    case 13: return Key::Equal;
    case 26: return Key::LeftBracket;
    case 27: return Key::RightBracket;
    case 39: return Key::Semicolon;
    case 40: return Key::Quote;
    case 41: return Key::Grave;
    case 43: return Key::Backslash;
    case 51: return Key::Comma;
    case 52: return Key::Period;
    case 53: return Key::Slash;
    case 86: return Key::Section;
    default: return std::nullopt;
  }
}

// Needs the enumerators of a run to stay consecutive in Key: VK_F5 is 4 past VK_F1, and F1 is 40,
// so the result is 44, F5.
Key offset(Key first, std::uint32_t by) { return static_cast<Key>(static_cast<std::uint32_t>(first) + by); }

}  // namespace

std::optional<Key> key_from_virtual_key(std::uint32_t vk, std::uint32_t scan_code, bool extended) {
  // On a German layout the key right of P sends VK_OEM_1 with scan code 26 and becomes
  // LeftBracket, not Semicolon. Extended keys are left out because they reuse scan codes: 53 is
  // also the keypad's divide key.
  if (!extended && is_oem_code(vk))
    if (auto key = key_by_scan_code(scan_code)) return key;

  // Letters follow the layout, not the place: the key that types A on a French keyboard is Key::A.
  if (vk >= 'A' && vk <= 'Z') return offset(Key::A, vk - 'A');
  if (vk >= '0' && vk <= '9') return offset(Key::Digit0, vk - '0');
  if (vk >= VK_F1 && vk <= VK_F24) return offset(Key::F1, vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return offset(Key::Keypad0, vk - VK_NUMPAD0);
  // With Num Lock off the keypad digits send navigation codes, so keypad 7 arrives as VK_HOME and
  // becomes Home.
  switch (vk) {
    case VK_MULTIPLY: return Key::KeypadMultiply;
    case VK_ADD: return Key::KeypadPlus;
    case VK_SUBTRACT: return Key::KeypadMinus;
    case VK_DECIMAL: return Key::KeypadDecimal;
    case VK_DIVIDE: return Key::KeypadDivide;
    case VK_CLEAR: return Key::KeypadClear;
    // Both Enter keys share one virtual key; only the extended flag tells them apart.
    case VK_RETURN: return extended ? Key::KeypadEnter : Key::Return;
    // Ctrl+Pause arrives as VK_CANCEL, so both codes name the same key.
    case VK_CANCEL:
    case VK_PAUSE: return Key::Pause;
    case VK_BACK: return Key::Delete;
    case VK_DELETE: return Key::ForwardDelete;
    case VK_TAB: return Key::Tab;
    case VK_ESCAPE: return Key::Escape;
    case VK_SPACE: return Key::Space;
    case VK_INSERT: return Key::Insert;
    case VK_CAPITAL: return Key::CapsLock;
    case VK_NUMLOCK: return Key::NumLock;
    case VK_SCROLL: return Key::ScrollLock;
    case VK_PRIOR: return Key::PageUp;
    case VK_NEXT: return Key::PageDown;
    case VK_HOME: return Key::Home;
    case VK_END: return Key::End;
    case VK_LEFT: return Key::Left;
    case VK_RIGHT: return Key::Right;
    case VK_UP: return Key::Up;
    case VK_DOWN: return Key::Down;
    case VK_SNAPSHOT: return Key::PrintScreen;
    case VK_APPS: return Key::ContextMenu;
    case VK_MEDIA_PLAY_PAUSE: return Key::PlayPause;
    case VK_MEDIA_STOP: return Key::Stop;
    case VK_MEDIA_PREV_TRACK: return Key::PrevTrack;
    case VK_MEDIA_NEXT_TRACK: return Key::NextTrack;
    // Fallback for punctuation whose scan code is not in the table, such as 0; names follow the US
    // layout.
    case VK_OEM_1: return Key::Semicolon;
    case VK_OEM_PLUS: return Key::Equal;
    case VK_OEM_COMMA: return Key::Comma;
    case VK_OEM_MINUS: return Key::Minus;
    case VK_OEM_PERIOD: return Key::Period;
    case VK_OEM_2: return Key::Slash;
    case VK_OEM_3:
    case VK_OEM_8: return Key::Grave;
    case VK_OEM_4: return Key::LeftBracket;
    case VK_OEM_5: return Key::Backslash;
    case VK_OEM_6: return Key::RightBracket;
    case VK_OEM_7: return Key::Quote;
    case VK_OEM_102: return Key::Section;
    default: return std::nullopt;
  }
}

}  // namespace vimse_keys
