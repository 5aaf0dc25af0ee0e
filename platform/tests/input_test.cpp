// The input simulators: what the recording one keeps and the one event it refuses; the system's
// one, which sends nothing on the plain desktop and injects tagged input into a simulated one.
#include <gtest/gtest.h>

#include "platform/input.hpp"
#include "platform/keyboard_hook.hpp"

namespace platform {
namespace {

TEST(SimulatedInput, RefusesTheNamedEventOnlyAndRecordsTheRest) {
  SimulatedInput input;
  ASSERT_TRUE(input.key(Key::Control, Direction::Press));
  input.fail_event(1, "busy");  // counted from now: the second event from here
  ASSERT_TRUE(input.key(Key::Return, Direction::Press));
  auto refused = input.key(Key::Return, Direction::Release);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "busy");
  ASSERT_TRUE(input.key(Key::Return, Direction::Release));
  ASSERT_TRUE(input.raw(0x41, Direction::Click));
  ASSERT_TRUE(input.text("hæ"));
  EXPECT_EQ(input.events(), (std::vector<KeyEvent>{{Key::Control, Direction::Press},
                                                   {Key::Return, Direction::Press},
                                                   {Key::Return, Direction::Release}}));
  ASSERT_EQ(input.records().size(), 5u);
  EXPECT_EQ(input.records()[3].vk, 0x41);
  EXPECT_EQ(input.records()[4].text, "hæ");
  EXPECT_EQ(input.attempts(), 6u);
}

TEST(SystemInput, AcceptsEveryEventOnADesktopWithoutInjection) {
  auto input = make_input_simulator(0x4B56534C);
  EXPECT_TRUE(input->key(Key::Meta, Direction::Press));
  EXPECT_TRUE(input->key(Key::Meta, Direction::Release));
  EXPECT_TRUE(input->text("x"));
  EXPECT_EQ(key_name(Key::Return), "Return");
  EXPECT_EQ(key_name(Key::Control), "Control");
  EXPECT_EQ(key_name(Key::Meta), "Meta");
  EXPECT_EQ(key_name(Key::Z), "Z");
}

TEST(SystemInput, InjectsTaggedEventsIntoTheSimulatedDesktop) {
  auto keyboard = std::make_shared<SimulatedKeyboard>();
  ScopedKeyboardHookSystem installed(keyboard);
  auto input = make_input_simulator(0x4B56534C);
  ASSERT_TRUE(input->key(Key::Control, Direction::Press));
  ASSERT_TRUE(input->raw('V', Direction::Click));
  ASSERT_TRUE(input->key(Key::Control, Direction::Release));
  ASSERT_TRUE(input->key(Key::Insert, Direction::Click));
  ASSERT_TRUE(input->text("é😀"));
  const auto injected = keyboard->injected();
  ASSERT_EQ(injected.size(), 12u);  // 2 + 2 + 2, and one press and release per UTF-16 unit (3)
  for (const auto& in : injected) EXPECT_EQ(in.extra_info, 0x4B56534Cu);
  EXPECT_EQ(injected[1], (KeyboardInput{'V', 0, 0, 0, 0x4B56534C}));
  EXPECT_EQ(injected[2], (KeyboardInput{'V', 0, KEYEVENTF_KEYUP, 0, 0x4B56534C}));
  EXPECT_EQ(injected[4].flags, KEYEVENTF_EXTENDEDKEY) << "Insert is an extended key";
  EXPECT_EQ(injected[6], (KeyboardInput{0, 0xE9, KEYEVENTF_UNICODE, 0, 0x4B56534C}));
  EXPECT_EQ(injected[8].scan, 0xD83D);
  keyboard->limit_send_input(1);
  auto partial = input->key(Key::Return, Direction::Click);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), "the system injected 1 of 2 inputs");
}

}  // namespace
}  // namespace platform
