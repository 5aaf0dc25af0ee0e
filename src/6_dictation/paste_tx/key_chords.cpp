#include "6_dictation/paste_tx/key_chords.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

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

std::span<const KeyEvent> chord_events(AutoSubmitKey key) {
  switch (key) {
    case AutoSubmitKey::Enter: return kEnter;
    case AutoSubmitKey::CtrlEnter: return kCtrlEnter;
    case AutoSubmitKey::CmdEnter: return kCmdEnter;
  }
  return kEnter;
}

// The Meta key is Cmd on macOS, which is why its text names both.
std::string_view key_text(Key key) {
  switch (key) {
    case Key::Return: return "Return";
    case Key::Control: return "Control";
    case Key::Meta: return "Meta/Cmd";
    default: return platform::key_name(key);
  }
}

}  // namespace

base::Result<void, std::string> send_key_chord(platform::InputSimulator& input, AutoSubmitKey key) {
  // The keys this call holds down, in the order they went down.
  std::vector<Key> held;
  for (const KeyEvent& event : chord_events(key)) {
    auto sent = input.key(event.key, event.direction);
    if (!sent) {
      // A key left down would turn the user's next keys into shortcuts: let go of everything this
      // chord pressed (a refused release included), last first, whatever the system says now.
      for (auto it = held.rbegin(); it != held.rend(); ++it) (void)input.key(*it, Direction::Release);
      return base::err(fmt::format("Failed to {} {} key: {}", event.direction == Direction::Press ? "press" : "release",
                                   key_text(event.key), sent.error()));
    }
    if (event.direction == Direction::Press) {
      held.push_back(event.key);
    } else {
      held.erase(std::find(held.begin(), held.end(), event.key));
    }
  }
  return {};
}

}  // namespace vimse::paste_tx
