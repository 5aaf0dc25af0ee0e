// The submit chord after a paste: the exact key events, where a refused event stops it, and the
// keys it lets go of then.
#include <gtest/gtest.h>

#include "6_dictation/paste_tx/key_chords.hpp"

namespace vimse::paste_tx {
namespace {

using platform::Direction;
using platform::Key;
using platform::KeyEvent;

constexpr KeyEvent press(Key k) { return {k, Direction::Press}; }
constexpr KeyEvent release(Key k) { return {k, Direction::Release}; }

TEST(SendKeyChord, EventsInOrder) {
  struct Case {
    AutoSubmitKey chord;
    std::vector<KeyEvent> events;
  };
  const std::vector<Case> cases = {
      {AutoSubmitKey::Enter, {press(Key::Return), release(Key::Return)}},
      {AutoSubmitKey::CtrlEnter,
       {press(Key::Control), press(Key::Return), release(Key::Return), release(Key::Control)}},
      {AutoSubmitKey::CmdEnter, {press(Key::Meta), press(Key::Return), release(Key::Return), release(Key::Meta)}},
  };
  for (const Case& c : cases) {
    platform::SimulatedInput input;
    ASSERT_TRUE(send_key_chord(input, c.chord));
    EXPECT_EQ(input.events(), c.events);
  }
}

// After a refused event the chord reports it and lets go of every key it still holds, last
// pressed first; a key whose release was refused is released once more.
TEST(SendKeyChord, ReleasesWhatItPressedAfterARefusedEvent) {
  struct Case {
    AutoSubmitKey chord;
    std::size_t refused;  // which event the system refuses
    const char* error;
    std::vector<KeyEvent> sent;  // the accepted events, the releases after the refusal included
  };
  const std::vector<Case> cases = {
      {AutoSubmitKey::Enter, 0, "Failed to press Return key: no input", {}},
      {AutoSubmitKey::Enter, 1, "Failed to release Return key: no input", {press(Key::Return), release(Key::Return)}},
      {AutoSubmitKey::CtrlEnter, 0, "Failed to press Control key: no input", {}},
      {AutoSubmitKey::CtrlEnter, 1, "Failed to press Return key: no input", {press(Key::Control), release(Key::Control)}},
      {AutoSubmitKey::CtrlEnter, 2, "Failed to release Return key: no input",
       {press(Key::Control), press(Key::Return), release(Key::Return), release(Key::Control)}},
      {AutoSubmitKey::CtrlEnter, 3, "Failed to release Control key: no input",
       {press(Key::Control), press(Key::Return), release(Key::Return), release(Key::Control)}},
      {AutoSubmitKey::CmdEnter, 0, "Failed to press Meta/Cmd key: no input", {}},
      {AutoSubmitKey::CmdEnter, 1, "Failed to press Return key: no input", {press(Key::Meta), release(Key::Meta)}},
      {AutoSubmitKey::CmdEnter, 2, "Failed to release Return key: no input",
       {press(Key::Meta), press(Key::Return), release(Key::Return), release(Key::Meta)}},
      {AutoSubmitKey::CmdEnter, 3, "Failed to release Meta/Cmd key: no input",
       {press(Key::Meta), press(Key::Return), release(Key::Return), release(Key::Meta)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    platform::SimulatedInput input;
    input.fail_event(c.refused, "no input");
    auto sent = send_key_chord(input, c.chord);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.error);
    EXPECT_EQ(input.events(), c.sent);
    // Nothing is left down: every accepted press has an accepted release after it.
    int down = 0;
    for (const KeyEvent& e : input.events()) down += e.direction == Direction::Press ? 1 : -1;
    EXPECT_EQ(down, 0);
  }
}

}  // namespace
}  // namespace vimse::paste_tx
