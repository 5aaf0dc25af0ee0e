#pragma once
// Keyboard input simulation: one key event at a time, a key and a direction, each of which the
// system may refuse with a text.
//
// On Linux the system's simulator accepts every event and sends nothing anywhere (no desktop
// session is assumed). The simulated one records the events it accepted and refuses the event a
// test names, so a test can read back exactly what was pressed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace platform {

// Keys by the names the rest of the program uses: Return (Enter), Control, and Meta (the Windows
// logo key, Cmd on macOS).
enum class Key : std::uint8_t { Return, Control, Meta };

enum class Direction : std::uint8_t { Press, Release };

// "Return", "Control", "Meta".
std::string_view key_name(Key key);

struct KeyEvent {
  Key key;
  Direction direction;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class InputSimulator {
 public:
  virtual ~InputSimulator() = default;
  // The error is the system's own text for a refused event.
  virtual base::Result<void, std::string> key(Key key, Direction direction) = 0;
};

// This system's simulator.
std::unique_ptr<InputSimulator> make_input_simulator();

class NullInputSimulator final : public InputSimulator {
 public:
  base::Result<void, std::string> key(Key, Direction) override { return {}; }
};

class SimulatedInput final : public InputSimulator {
 public:
  // The event with this number (0 for the first event asked for after this call) is refused
  // with the text; it is not recorded, and later events go through again.
  void fail_event(std::size_t event_number, std::string error);
  // The accepted events, in order.
  std::vector<KeyEvent> events() const;
  // Every event asked for, refused ones included.
  std::size_t attempts() const;
  void clear();

  base::Result<void, std::string> key(Key key, Direction direction) override;

 private:
  mutable std::mutex mutex_;
  std::vector<KeyEvent> events_;
  std::size_t attempts_ = 0;
  std::optional<std::size_t> fail_at_;
  std::string fail_text_;
};

}  // namespace platform
