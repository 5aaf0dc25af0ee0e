/*
 * Turns an auto-submit key into a fixed run of press and release events and plays it through the
 * input simulator, one event at a time. In the chords the modifier goes down first and comes up
 * last, so Return is pressed and released while it is held.
 */
#include "paste_tx/key_chords.hpp"

#include <array>
#include <span>

#include <fmt/core.h>

namespace vimse::paste_tx {

namespace {

using platform::Direction;
using platform::Key;
using platform::KeyEvent;

constexpr std::array<KeyEvent, 2> kEnter = {{{Key::Return, Direction::Press}, {Key::Return, Direction::Release}}};
constexpr std::array<KeyEvent, 4> kCtrlEnter = {{{Key::Control, Direction::Press},
                                                 {Key::Return, Direction::Press},
                                                 {Key::Return, Direction::Release},
                                                 {Key::Control, Direction::Release}}};
constexpr std::array<KeyEvent, 4> kCmdEnter = {{{Key::Meta, Direction::Press},
                                                {Key::Return, Direction::Press},
                                                {Key::Return, Direction::Release},
                                                {Key::Meta, Direction::Release}}};

// The span views a namespace-scope array, so it stays valid after the return.
std::span<const KeyEvent> chord_events(AutoSubmitKey key) {
  switch (key) {
    case AutoSubmitKey::Enter: return kEnter;
    case AutoSubmitKey::CtrlEnter: return kCtrlEnter;
    case AutoSubmitKey::CmdEnter: return kCmdEnter;
  }
  // Reached only for a value outside the enumeration, which is then sent as plain Enter.
  return kEnter;
}

// The Meta key is Cmd on macOS, which is why its text names both.
std::string_view key_text(Key key) {
  switch (key) {
    case Key::Return: return "Return";
    case Key::Control: return "Control";
    case Key::Meta: return "Meta/Cmd";
  }
  return "";
}

}  // namespace

base::Result<void, std::string> send_key_chord(platform::InputSimulator& input, AutoSubmitKey key) {
  for (const KeyEvent& event : chord_events(key)) {
    auto sent = input.key(event.key, event.direction);
    if (!sent) {
      // The first refused event ends the run. If it is the first one of kCtrlEnter, the text is
      // "Failed to press Control key: " followed by the simulator's own error.
      return base::err(fmt::format("Failed to {} {} key: {}", event.direction == Direction::Press ? "press" : "release",
                                   key_text(event.key), sent.error()));
    }
  }
  return {};
}

}  // namespace vimse::paste_tx
