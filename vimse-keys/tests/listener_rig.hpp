#pragma once
// A listener on the simulated desktop with a test clock, and the steps of the listener scripts:
// an input that passes or is swallowed, or an action, each with the events it makes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keyboard_hook.hpp"
#include "listener/listener.hpp"

namespace vimse_keys {

inline void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << "{";
  if (e.changed_modifier) *os << "changed 0x" << std::hex << e.changed_modifier->bits << ", ";
  *os << "mods 0x" << std::hex << e.modifiers.bits << std::dec << ", " << (e.is_key_down ? "down" : "up");
  if (e.key) *os << ", " << display_name(*e.key);
  *os << "}";
}

namespace testing_rig {

using platform::SimulatedKeyboard;

inline HotkeySet hotkeys(const std::vector<std::string>& texts) {
  HotkeySet set;
  for (const auto& t : texts) set.insert(parse_hotkey(t).value());
  return set;
}

struct Rig {
  std::shared_ptr<SimulatedKeyboard> keyboard = std::make_shared<SimulatedKeyboard>();
  platform::ScopedKeyboardHookSystem installed{keyboard};
  base::ManualClock clock;
  std::optional<KeyListener> listener;

  // Returns once the listener's hooks are in place and its loop turns.
  void start(BlockingSet blocking) {
    auto started = start_key_listener(std::move(blocking), clock);
    ASSERT_TRUE(started) << started.error().text();
    listener.emplace(std::move(*started));
    keyboard->wait_for_hook_threads();
  }

  std::vector<KeyEvent> take_events() {
    std::vector<KeyEvent> events;
    while (auto e = listener->receiver.try_recv()) events.push_back(*e);
    return events;
  }
};

struct Step {
  std::string what;
  // Whether the input reached the focused application; none for a step that is no input.
  std::function<std::optional<bool>(Rig&)> act;
  std::optional<bool> reaches_application;
  std::vector<KeyEvent> events;
};

struct Input {
  std::string what;
  std::function<bool(Rig&)> send;
};

inline Input down(std::uint16_t vk, std::uint32_t scan = 0, bool extended = false) {
  return {fmt::format("press 0x{:02x}/0x{:x}", vk, scan), [=](Rig& r) { return r.keyboard->press(vk, scan, extended); }};
}
inline Input up(std::uint16_t vk, std::uint32_t scan = 0, bool extended = false) {
  return {fmt::format("release 0x{:02x}/0x{:x}", vk, scan),
          [=](Rig& r) { return r.keyboard->release(vk, scan, extended); }};
}
inline Input mouse(std::uint32_t message, std::uint32_t data = 0) {
  return {fmt::format("mouse 0x{:x}/0x{:x}", message, data), [=](Rig& r) { return r.keyboard->mouse(message, data); }};
}
// Input of the program's own simulator, as the paste injects it.
inline Input injected(std::uint16_t vk, bool down) {
  return {fmt::format("injected {} 0x{:02x}", down ? "press" : "release", vk), [=](Rig& r) {
            return r.keyboard->inject(platform::KeyboardInput{vk, 0, down ? 0u : platform::KEYEVENTF_KEYUP, 0,
                                                              SIMULATED_INPUT_MARKER});
          }};
}

inline Step passes(Input in, std::vector<KeyEvent> events = {}) {
  return {in.what, [send = in.send](Rig& r) -> std::optional<bool> { return send(r); }, true, std::move(events)};
}
inline Step swallowed(Input in, std::vector<KeyEvent> events = {}) {
  return {in.what, [send = in.send](Rig& r) -> std::optional<bool> { return send(r); }, false, std::move(events)};
}
inline Step then(std::string what, std::function<void(Rig&)> act, std::vector<KeyEvent> events = {}) {
  return {std::move(what), [act = std::move(act)](Rig& r) -> std::optional<bool> {
            act(r);
            return std::nullopt;
          },
          std::nullopt, std::move(events)};
}

inline KeyEvent mod(Modifiers bit, Modifiers after, bool is_down) { return {bit, after, is_down, std::nullopt}; }
inline KeyEvent key(Key k, Modifiers mods, bool is_down) { return {std::nullopt, mods, is_down, k}; }

}  // namespace testing_rig
}  // namespace vimse_keys
