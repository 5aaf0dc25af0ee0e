#pragma once
// Keyboard input simulation: named keys, raw virtual-key codes (press, release or a click of
// both) and a batch of Unicode text, each of which the system may refuse with a text. Every event
// a simulator injects carries the tag it was created with in the input record's extra
// information, so that the program's own keyboard hook knows the input for the program's own.
//
// This system's simulator injects through the keyboard hook system in use (keyboard_hook.hpp):
// on the desktop, which has no input injection, it accepts every event and sends nothing; with a
// SimulatedKeyboard installed the events travel that desktop's hook chain with their tag. The
// recording one (SimulatedInput) records the events it accepted and refuses the event a test
// names, so a test can read back exactly what was pressed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

// Keys by the names the rest of the program uses: Return (Enter), Control, Meta (the Windows logo
// key, Cmd on macOS), and the further keys of the paste chords and editing.
enum class Key : std::uint8_t {
  Return, Control, Meta, Shift, Alt, Insert, Tab, Escape, Backspace, Delete, Space, Home, End,
  LeftArrow, RightArrow, UpArrow, DownArrow, V, C, A, Z,
};

// Click is a press followed by a release.
enum class Direction : std::uint8_t { Press, Release, Click };

// "Return", "Control", "Meta", "Shift", ...
std::string_view key_name(Key key);
// The key's virtual-key code, and whether the system marks it as an extended key.
std::uint16_t key_vk(Key key);
bool key_is_extended(Key key);

struct KeyEvent {
  Key key;
  Direction direction;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class InputSimulator {
 public:
  virtual ~InputSimulator() = default;
  // The errors are the system's own text for a refused event.
  virtual base::Result<void, std::string> key(Key key, Direction direction) = 0;
  virtual base::Result<void, std::string> raw(std::uint16_t vk, Direction direction) = 0;
  // The text as Unicode key input, one press and release per UTF-16 unit, in one batch; a line
  // feed goes as a click of Return and a tab as a click of Tab.
  virtual base::Result<void, std::string> text(std::string_view utf8) = 0;
};

// This system's simulator; every event it injects carries `extra_info`.
std::unique_ptr<InputSimulator> make_input_simulator(std::uintptr_t extra_info);

class NullInputSimulator final : public InputSimulator {
 public:
  base::Result<void, std::string> key(Key, Direction) override { return {}; }
  base::Result<void, std::string> raw(std::uint16_t, Direction) override { return {}; }
  base::Result<void, std::string> text(std::string_view) override { return {}; }
};

// What a SimulatedInput accepted: a named key, a raw code or a text.
struct SimulatedInputRecord {
  enum class Kind : std::uint8_t { Named, Raw, Text };
  Kind kind = Kind::Named;
  Key key = Key::Return;  // Named
  std::uint16_t vk = 0;   // Raw
  std::string text;       // Text
  Direction direction = Direction::Press;
  friend bool operator==(const SimulatedInputRecord&, const SimulatedInputRecord&) = default;
};

class SimulatedInput final : public InputSimulator {
 public:
  // The event with this number (0 for the first event asked for after this call) is refused
  // with the text; it is not recorded, and later events go through again.
  void fail_event(std::size_t event_number, std::string error);
  // The accepted named-key events, in order.
  std::vector<KeyEvent> events() const;
  // Every accepted event of any kind, in order.
  std::vector<SimulatedInputRecord> records() const;
  // Every event asked for, refused ones included.
  std::size_t attempts() const;
  void clear();

  base::Result<void, std::string> key(Key key, Direction direction) override;
  base::Result<void, std::string> raw(std::uint16_t vk, Direction direction) override;
  base::Result<void, std::string> text(std::string_view utf8) override;

 private:
  base::Result<void, std::string> accept(SimulatedInputRecord record);
  mutable std::mutex mutex_;
  std::vector<SimulatedInputRecord> records_;
  std::size_t attempts_ = 0;
  std::optional<std::size_t> fail_at_;
  std::string fail_text_;
};

}  // namespace platform
