// The hotkey text form, the key and modifier names, display names, the matching rule and the
// error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkey.hpp"
#include "keys_error.hpp"

namespace vimse_keys {

// Lets GoogleTest print a failed comparison as modifier bits in hex and a key name. A hotkey made
// of modifiers alone has no key to name, hence "none".
void PrintTo(const Hotkey& h, std::ostream* os) {
  *os << "Hotkey{0x" << std::hex << h.modifiers.bits << std::dec << ", "
      << (h.key ? std::string(display_name(*h.key)) : std::string("none")) << "}";
}

namespace {

using M = Modifiers;

// Turns a parse into one comparable string, so that successes and errors fit in the same table
// column: "shift+alt_right+f5" becomes "0x142 F5", from 0x042 for both Shifts and 0x100 for right
// Alt. A hotkey without a key ends after the bits, as "ctrl+alt" does with "0x18c".
std::string outcome(std::string_view text) {
  auto parsed = parse_hotkey(text);
  if (!parsed) return "error: " + parsed.error().text();
  std::string out = fmt::format("0x{:03x}", parsed->modifiers.bits);
  if (parsed->key) out += fmt::format(" {}", *parsed->key);
  return out;
}

// The text is split at "+" and empty parts are skipped, which is why "ctrl++space" parses and "++"
// counts as empty. Spaces around the whole text are dropped, and so are those around a key name,
// but a modifier must match exactly: in "ctrl + space" the first part is "ctrl " with its space,
// so it is looked up as a key and refused as "ctrl". The multiple-key error quotes the part
// untrimmed, as ' B ', while the unknown-key error trims it.
TEST(ParseHotkey, Table) {
  // Shared by the rows that leave neither a key nor a modifier once spaces and empty parts are
  // gone.
  const std::string empty = "error: Hotkey cannot be empty (must have at least a key or modifiers)";
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"", empty},
      {"   ", empty},
      {"+", empty},
      {"++", empty},
      {"Ctrl+Space", "0x084 Space"},
      {"CTRL+SPACE", "0x084 Space"},
      {"ctrl+space", "0x084 Space"},
      {"ctrl++space", "0x084 Space"},
      {"+ctrl+space+", "0x084 Space"},
      {"  ctrl+space\t", "0x084 Space"},
      {"ctrl+ space", "0x084 Space"},
      {"ctrl+ctrl_left+space", "0x084 Space"},
      {"shift+alt_right+f5", "0x142 F5"},
      {"ctrl+alt", "0x18c"},
      {"f13", "0x000 F13"},
      {"fn", "0x010"},
      {"a+b", "error: Invalid hotkey format: Multiple keys specified: already have a key, found 'b'"},
      {"a+ B +c", "error: Invalid hotkey format: Multiple keys specified: already have a key, found ' B '"},
      // The second key is refused before its name is looked at.
      {"a+nosuchkey", "error: Invalid hotkey format: Multiple keys specified: already have a key, found 'nosuchkey'"},
      {"ctrl+foo", "error: Unknown key: foo"},
      {"foo+a", "error: Unknown key: foo"},
      {"ctrl+ Foo ", "error: Unknown key: Foo"},
      {"ctrl + space", "error: Unknown key: ctrl"},
      {"ctrl+keypad+", "error: Unknown key: keypad"},
      {"ctrl+keypadplus", "0x084 KeypadPlus"},
      {"f0", "error: Unknown key: f0"},
      {"f25", "error: Unknown key: f25"},
      {"num5", "0x000 5"},
      {"keypad5", "0x000 Keypad5"},
  };
  // The marks around the text make rows of nothing but spaces visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << "«" << c.text << "»";
}

// A key can be written under several names but is shown under one, which need not be the one that
// was typed.
TEST(ParseHotkey, DisplayNamesOfParsedKeys) {
  EXPECT_EQ(display_name(*parse_hotkey("backtick")->key), "`");
  EXPECT_EQ(display_name(*parse_hotkey("esc")->key), "Escape");
}

// The keys in order with their display names, written out apart from the implementation.
TEST(Key, OrderAndDisplayNames) {
  std::vector<std::string> expected;
  for (char c = 'A'; c <= 'Z'; ++c) expected.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) expected.emplace_back(1, c);
  for (const char* n : {"PlayPause", "Stop", "PrevTrack", "NextTrack"}) expected.emplace_back(n);
  // The letters, the digits and the four media keys take indices 0 to 39, so F1 is 40 and F24 is
  // 63, right before Space at 64.
  for (int i = 1; i <= 24; ++i) expected.push_back(fmt::format("F{}", i));
  for (const char* n : {"Space", "Return", "Tab", "Escape", "Delete", "ForwardDelete", "Insert", "Pause", "Home",
                        "End", "PageUp", "PageDown", "Left", "Right", "Up", "Down", "-", "=", "[", "]", "\\", ";",
                        "'", ",", ".", "/", "`", "§", "¥", "JisUnderscore", "Eisu", "Kana"})
    expected.emplace_back(n);
  for (int i = 0; i <= 9; ++i) expected.push_back(fmt::format("Keypad{}", i));
  for (const char* n : {"KeypadDecimal", "KeypadMultiply", "KeypadPlus", "KeypadClear", "KeypadDivide",
                        "KeypadEnter", "KeypadMinus", "KeypadEquals", "KeypadComma", "CapsLock", "ScrollLock",
                        "NumLock", "PrintScreen", "ContextMenu", "Dictation", "MouseLeft", "MouseRight",
                        "MouseMiddle", "MouseX1", "MouseX2"})
    expected.emplace_back(n);
  // Asserted before the loop, because a shorter list would be read past its end there. A key added
  // to the enumeration has to be added to this list as well.
  ASSERT_EQ(expected.size(), KEY_COUNT);
  for (std::size_t i = 0; i < KEY_COUNT; ++i) EXPECT_EQ(display_name(static_cast<Key>(i)), expected[i]) << i;

  // The indices that the shortcut manager reads.
  EXPECT_EQ(int(Key::Space), 64);
  // The loop above would accept a key inserted in both lists; these fixed numbers would not, since
  // such a key shifts the ones after it.
  EXPECT_EQ(int(Key::Return), 65);
  EXPECT_EQ(int(Key::KeypadEnter), 111);
  EXPECT_EQ(int(Key::CapsLock), 115);
  EXPECT_EQ(int(Key::MouseLeft), 121);
  EXPECT_EQ(int(Key::MouseX2), 125);
}

// What is displayed can be fed back as text. This holds only while no display name contains "+",
// which the parser takes as a separator; the keypad's plus is therefore shown as KeypadPlus and
// not by its sign.
TEST(Key, EveryDisplayNameParsesBackToItsKey) {
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const Key key = static_cast<Key>(i);
    EXPECT_EQ(parse_hotkey(display_name(key)), (Hotkey{{}, key})) << display_name(key);
  }
}

// Lists the names that follow no pattern; letters, digits and function keys are generated below.
// Two names are easy to confuse: "delete" is the same key as "backspace", while "del" is
// ForwardDelete.
TEST(ParseHotkey, EveryKeyNameRoundTrips) {
  const struct {
    Key key;
    std::vector<std::string> names;
  } table[] = {
      {Key::Return, {"enter", "return"}},
      {Key::Space, {"space"}},
      {Key::Tab, {"tab"}},
      {Key::Escape, {"esc", "escape"}},
      {Key::Delete, {"delete", "backspace"}},
      {Key::ForwardDelete, {"del", "forwarddelete"}},
      {Key::Insert, {"ins", "insert"}},
      {Key::Pause, {"pause", "break"}},
      {Key::Home, {"home"}},
      {Key::End, {"end"}},
      {Key::PageUp, {"pageup"}},
      {Key::PageDown, {"pagedown"}},
      {Key::Left, {"left", "leftarrow"}},
      {Key::Right, {"right", "rightarrow"}},
      {Key::Up, {"up", "uparrow"}},
      {Key::Down, {"down", "downarrow"}},
      {Key::PlayPause, {"playpause"}},
      {Key::Stop, {"stop"}},
      {Key::PrevTrack, {"prevtrack"}},
      {Key::NextTrack, {"nexttrack"}},
      {Key::Minus, {"-", "minus"}},
      {Key::Equal, {"=", "equal", "equals"}},
      {Key::LeftBracket, {"[", "leftbracket"}},
      {Key::RightBracket, {"]", "rightbracket"}},
      {Key::Backslash, {"\\", "backslash"}},
      {Key::Semicolon, {";", "semicolon"}},
      {Key::Quote, {"'", "quote"}},
      {Key::Comma, {",", "comma"}},
      {Key::Period, {".", "period"}},
      {Key::Slash, {"/", "slash"}},
      {Key::Grave, {"`", "grave", "backtick"}},
      {Key::Section, {"§", "section"}},
      {Key::Yen, {"¥", "yen", "jisyen"}},
      {Key::JisUnderscore, {"jisunderscore"}},
      {Key::Eisu, {"eisu", "jiseisu"}},
      {Key::Kana, {"kana", "jiskana"}},
      {Key::KeypadDecimal, {"keypad.", "keypaddecimal"}},
      {Key::KeypadMultiply, {"keypad*", "keypadmultiply"}},
      {Key::KeypadPlus, {"keypad+", "keypadplus"}},
      {Key::KeypadDivide, {"keypad/", "keypaddivide"}},
      {Key::KeypadMinus, {"keypad-", "keypadminus"}},
      {Key::KeypadEquals, {"keypad=", "keypadequals"}},
      {Key::KeypadComma, {"keypad,", "keypadcomma"}},
      {Key::KeypadClear, {"keypadclear"}},
      {Key::KeypadEnter, {"keypadenter"}},
      {Key::CapsLock, {"caps", "capslock"}},
      {Key::ScrollLock, {"scroll", "scrolllock"}},
      {Key::NumLock, {"numlock"}},
      {Key::PrintScreen, {"prtsc", "sysrq", "printscreen"}},
      {Key::ContextMenu, {"apps", "menu", "application", "contextmenu"}},
      {Key::Dictation, {"globe", "voice", "dictation"}},
      {Key::MouseLeft, {"lmb", "mouse1", "leftclick", "mouseleft"}},
      {Key::MouseRight, {"rmb", "mouse2", "rightclick", "mouseright"}},
      {Key::MouseMiddle, {"mmb", "mouse3", "middleclick", "mousemiddle"}},
      {Key::MouseX1, {"back", "mouse4", "xbutton1", "mousex1"}},
      {Key::MouseX2, {"forward", "mouse5", "xbutton2", "mousex2"}},
  };
  // One flat list of name and key, so that table names and generated names go through the same
  // checks.
  std::vector<std::pair<std::string, Key>> all;
  for (const auto& row : table)
    for (const auto& n : row.names) all.emplace_back(n, row.key);
  // Counts on the letters being consecutive in the enumeration: i = 2 pairs "c" with the key two
  // after A.
  for (int i = 0; i < 26; ++i) all.emplace_back(std::string(1, char('a' + i)), static_cast<Key>(int(Key::A) + i));
  for (int i = 0; i < 10; ++i) {
    const Key digit = static_cast<Key>(int(Key::Digit0) + i);
    all.emplace_back(std::to_string(i), digit);
    // "num5" is another name for the 5 of the digit row, not for the keypad's 5; that one is
    // "keypad5".
    all.emplace_back(fmt::format("num{}", i), digit);
    all.emplace_back(fmt::format("keypad{}", i), static_cast<Key>(int(Key::Keypad0) + i));
  }
  // The names start at 1 and the offsets at 0, so "f1" is F1 itself and "f24" lies 23 places after
  // it.
  for (int i = 1; i <= 24; ++i) all.emplace_back(fmt::format("f{}", i), static_cast<Key>(int(Key::F1) + i - 1));

  for (const auto& [name, key] : all) {
    // «keypad+» can never be written, since "+" splits the text; its other name stands in for it.
    const std::string text = name == "keypad+" ? "keypadplus" : name;
    EXPECT_EQ(parse_hotkey(text), (Hotkey{{}, key})) << name;
    // Repeated behind a modifier, since a name has to be recognised as a later part of the text
    // too. Plain "shift" sets the bits of both sides, 0x042.
    EXPECT_EQ(parse_hotkey("shift+" + text), (Hotkey{M::SHIFT, key})) << name;
  }
}

// Each sided modifier has a bit of its own, and the right side's is the left side's shifted up by
// five: left Ctrl 0x004, right Ctrl 0x080. A name without a side sets both, so "ctrl" is 0x084. Fn
// has the single bit 0x010.
TEST(ParseHotkey, EveryModifierNameRoundTrips) {
  const struct {
    std::uint32_t bits;
    std::vector<std::string> names;
  } table[] = {
      {0x021, {"cmd", "win", "meta", "super", "command", "windows"}},
      {0x001, {"lcmd", "cmdleft", "cmd_left", "winleft", "win_left", "metaleft", "meta_left", "superleft",
               "super_left", "lcommand", "commandleft", "command_left", "windowsleft", "windows_left"}},
      {0x020, {"rcmd", "cmdright", "cmd_right", "winright", "win_right", "metaright", "meta_right", "superright",
               "super_right", "rcommand", "commandright", "command_right", "windowsright", "windows_right"}},
      {0x042, {"shift"}},
      {0x002, {"lshift", "shiftleft", "shift_left"}},
      {0x040, {"rshift", "shiftright", "shift_right"}},
      {0x084, {"ctrl", "control"}},
      {0x004, {"lctrl", "ctrlleft", "ctrl_left", "lcontrol", "controlleft", "control_left"}},
      {0x080, {"rctrl", "ctrlright", "ctrl_right", "rcontrol", "controlright", "control_right"}},
      {0x108, {"alt", "opt", "option"}},
      {0x008, {"lalt", "lopt", "altleft", "alt_left", "optleft", "opt_left", "loption", "optionleft", "option_left"}},
      {0x100, {"ralt", "ropt", "altgr", "altright", "alt_right", "optright", "opt_right", "roption", "optionright",
               "option_right"}},
      {0x010, {"fn", "function"}},
  };
  for (const auto& row : table) {
    for (const auto& name : row.names) {
      // A modifier on its own is a complete hotkey with no key, which differs from one whose key
      // could not be read: that is an error.
      EXPECT_EQ(parse_hotkey(name), (Hotkey{{row.bits}, std::nullopt})) << name;
      std::string upper = name;
      // std::toupper is undefined for negative values other than EOF, and a plain char may be
      // signed, hence the cast.
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      // For "cmd_left" this parses "CMD_LEFT+a" and expects 0x001 with A, so case is ignored in
      // modifier names as well.
      EXPECT_EQ(parse_hotkey(upper + "+a"), (Hotkey{{row.bits}, Key::A})) << upper;
    }
  }
}

// Each kind of modifier is judged by itself. A hotkey that names one side needs that side and
// ignores the other: "ctrl_left+a" (0x004) matches with both Ctrls held (0x084) but not with the
// right one alone (0x080). One that sets both sides is content with either. A kind that the hotkey
// does not name must not be held at all, so "ctrl+a" fails once Shift, or Fn, is down too.
TEST(ModifiersMatch, Table) {
  const M L = M::CTRL_LEFT, R = M::CTRL_RIGHT;
  const struct {
    std::string_view hotkey;
    Modifiers held;
    bool matches;
  } cases[] = {
      {"ctrl_left+a", R, false},
      {"ctrl_left+a", L, true},
      {"ctrl_left+a", L | R, true},
      {"ctrl_right+a", L, false},
      {"ctrl_right+a", R, true},
      {"ctrl_right+a", L | R, true},
      {"ctrl+a", L, true},
      {"ctrl+a", R, true},
      {"ctrl+a", L | R, true},
      {"ctrl+a", {}, false},
      {"ctrl+a", L | M::SHIFT_LEFT, false},
      {"ctrl+shift+a", L | M::SHIFT_RIGHT, true},
      {"a", M::WIN_RIGHT, false},
      {"a", {}, true},
      {"alt+a", M::ALT_RIGHT, true},
      {"win+a", M::WIN_LEFT | M::ALT_LEFT, false},
      {"fn", M::FN, true},
      {"fn", {}, false},
      {"ctrl+a", L | M::FN, false},
      {"fn+ctrl+a", L | M::FN, true},
  };
  for (const auto& c : cases) {
    const Hotkey hotkey = *parse_hotkey(c.hotkey);
    // The held bits are printed because several rows share the same hotkey text and differ only in
    // them.
    EXPECT_EQ(modifiers_match(hotkey.modifiers, c.held), c.matches) << c.hotkey << " held 0x" << std::hex << c.held.bits;
  }
}

// The texts are compared whole, so a changed word or bracket fails here. Kinds that carry a detail
// put it at the end, after a colon; the others have a fixed text.
TEST(KeysError, Texts) {
  using K = KeysErrorKind;
  // The words come from the error category's message for 11, which is EAGAIN on Linux; the number
  // in brackets is the code itself.
  EXPECT_EQ(KeysError::io(std::error_code(11, std::generic_category())).text(),
            "IO error: Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(KeysError::of(K::AccessibilityDenied).text(),
            "Accessibility permission not granted. Please enable it in System Settings > Privacy & Security > "
            "Accessibility");
  EXPECT_EQ(KeysError::of(K::EventTapFailed, "x").text(), "Failed to create event tap: x");
  EXPECT_EQ(KeysError::of(K::RunLoopSourceFailed).text(), "Failed to create run loop source");
  EXPECT_EQ(KeysError::hotkey_not_found(HotkeyId{7}).text(), "Hotkey with id HotkeyId(7) not found");
  EXPECT_EQ(KeysError::of(K::AlreadyRegistered, "ctrl+a").text(), "Hotkey already registered: ctrl+a");
  EXPECT_EQ(KeysError::of(K::EventLoopNotRunning).text(), "Event loop not running");
  EXPECT_EQ(KeysError::of(K::Timeout).text(), "Operation timed out");
  EXPECT_EQ(KeysError::of(K::RecordingFailed).text(), "Failed to start recording");
  EXPECT_EQ(KeysError::of(K::Platform, "p").text(), "Platform error: p");
  EXPECT_EQ(KeysError::of(K::UnknownModifier, "m").text(), "Unknown modifier: m");
  EXPECT_EQ(KeysError::of(K::MutexPoisoned).text(), "Internal error: Mutex poisoned");
}

}  // namespace
}  // namespace vimse_keys
