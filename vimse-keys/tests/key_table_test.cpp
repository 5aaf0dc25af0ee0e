// The key a keyboard event names, from its virtual-key code, scan code and extended flag.
#include <gtest/gtest.h>

#include "platform/keyboard_hook.hpp"
#include "listener/key_table.hpp"

namespace vimse_keys {
namespace {

using namespace platform;

// A punctuation code with a known scan code and no extended flag is decided by its place:
// VK_OEM_PLUS at scan code 12 is Minus, because that place is the minus key of a US keyboard. With
// the extended flag set, the same pair falls back to the code and gives Equal.
TEST(KeyFromVirtualKey, Table) {
  const struct {
    // Letters and digits have their upper-case ASCII character as their virtual-key code, so they
    // are written as characters here.
    std::uint32_t vk;
    // Zero means that no place is given, and then the code alone decides. The row with 'A' at scan
    // code 12 shows the opposite limit: a place that means Minus does not override a letter.
    std::uint32_t scan;
    // For Return this flag is the whole difference: with the same code and scan code 28, it turns
    // the main key into the keypad's Enter.
    bool extended;
    // None is expected for codes that name no key. VK_LSHIFT is among them because modifiers are
    // reported as modifier bits instead, and so is 0xE8, the code of the listener's own menu mask.
    std::optional<Key> key;
  } cases[] = {
      {'A', 30, false, Key::A},
      {'Z', 44, false, Key::Z},
      {'0', 11, false, Key::Digit0},
      {'9', 10, false, Key::Digit9},
      {VK_F1, 59, false, Key::F1},
      {VK_F24, 0, false, Key::F24},
      {VK_NUMPAD0, 82, false, Key::Keypad0},
      {VK_NUMPAD9, 73, false, Key::Keypad9},
      {VK_MULTIPLY, 0, false, Key::KeypadMultiply},
      {VK_ADD, 0, false, Key::KeypadPlus},
      {VK_SUBTRACT, 0, false, Key::KeypadMinus},
      {VK_DECIMAL, 0, false, Key::KeypadDecimal},
      {VK_DIVIDE, 0, true, Key::KeypadDivide},
      {VK_CLEAR, 0, false, Key::KeypadClear},
      {VK_RETURN, 28, false, Key::Return},
      {VK_RETURN, 28, true, Key::KeypadEnter},
      {VK_CANCEL, 0, true, Key::Pause},
      {VK_PAUSE, 0, false, Key::Pause},
      {VK_BACK, 14, false, Key::Delete},
      {VK_DELETE, 83, true, Key::ForwardDelete},
      {VK_TAB, 15, false, Key::Tab},
      {VK_ESCAPE, 1, false, Key::Escape},
      {VK_SPACE, 57, false, Key::Space},
      {VK_INSERT, 82, true, Key::Insert},
      {VK_CAPITAL, 58, false, Key::CapsLock},
      {VK_NUMLOCK, 69, true, Key::NumLock},
      {VK_SCROLL, 70, false, Key::ScrollLock},
      {VK_PRIOR, 0, true, Key::PageUp},
      {VK_NEXT, 0, true, Key::PageDown},
      {VK_HOME, 0, true, Key::Home},
      {VK_END, 0, true, Key::End},
      {VK_LEFT, 0, true, Key::Left},
      {VK_RIGHT, 0, true, Key::Right},
      {VK_UP, 0, true, Key::Up},
      {VK_DOWN, 0, true, Key::Down},
      {VK_SNAPSHOT, 0, true, Key::PrintScreen},
      {VK_APPS, 0, true, Key::ContextMenu},
      {VK_MEDIA_PLAY_PAUSE, 0, true, Key::PlayPause},
      {VK_MEDIA_STOP, 0, true, Key::Stop},
      {VK_MEDIA_PREV_TRACK, 0, true, Key::PrevTrack},
      {VK_MEDIA_NEXT_TRACK, 0, true, Key::NextTrack},
      // Punctuation by its place on the keyboard, whatever the layout put on it.
      {VK_OEM_PLUS, 12, false, Key::Minus},
      {VK_OEM_4, 13, false, Key::Equal},
      {VK_OEM_6, 26, false, Key::LeftBracket},
      {VK_OEM_1, 27, false, Key::RightBracket},
      {VK_OEM_3, 39, false, Key::Semicolon},
      {VK_OEM_7, 40, false, Key::Quote},
      {VK_OEM_5, 41, false, Key::Grave},
      {VK_OEM_2, 43, false, Key::Backslash},
      {VK_OEM_COMMA, 51, false, Key::Comma},
      {VK_OEM_PERIOD, 52, false, Key::Period},
      {VK_OEM_MINUS, 53, false, Key::Slash},
      {VK_OEM_102, 86, false, Key::Section},
      // An unknown place, or the extended flag, leaves it to the code.
      {VK_OEM_1, 0, false, Key::Semicolon},
      {VK_OEM_PLUS, 12, true, Key::Equal},
      {VK_OEM_COMMA, 99, false, Key::Comma},
      {VK_OEM_MINUS, 0, false, Key::Minus},
      {VK_OEM_PERIOD, 0, false, Key::Period},
      {VK_OEM_2, 0, false, Key::Slash},
      {VK_OEM_3, 0, false, Key::Grave},
      {VK_OEM_8, 0, false, Key::Grave},
      {VK_OEM_4, 0, false, Key::LeftBracket},
      {VK_OEM_5, 0, false, Key::Backslash},
      {VK_OEM_6, 0, false, Key::RightBracket},
      {VK_OEM_7, 0, false, Key::Quote},
      {VK_OEM_102, 0, false, Key::Section},
      // The scan code decides only for punctuation codes.
      {'A', 12, false, Key::A},
      {VK_SEPARATOR, 0, false, std::nullopt},
      {VK_LSHIFT, 42, false, std::nullopt},
      {0xE8, 0, false, std::nullopt},
      {0xFF, 0, false, std::nullopt},
  };
  // A failing row is identified in the table's own notation: the scan code in decimal, and the
  // flag only when set. The stream is switched back from hex for that.
  for (const auto& c : cases)
    EXPECT_EQ(key_from_virtual_key(c.vk, c.scan, c.extended), c.key)
        << "vk 0x" << std::hex << c.vk << " scan " << std::dec << c.scan << (c.extended ? " extended" : "");
}

}  // namespace
}  // namespace vimse_keys
