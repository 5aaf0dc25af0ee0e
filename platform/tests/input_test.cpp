// The simulated input: what it records, and the one event it refuses.
#include <gtest/gtest.h>

#include "input.hpp"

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
  EXPECT_EQ(input.events(), (std::vector<KeyEvent>{{Key::Control, Direction::Press},
                                                   {Key::Return, Direction::Press},
                                                   {Key::Return, Direction::Release}}));
  EXPECT_EQ(input.attempts(), 4u);
}

TEST(SystemInput, AcceptsEveryEvent) {
  auto input = make_input_simulator();
  EXPECT_TRUE(input->key(Key::Meta, Direction::Press));
  EXPECT_TRUE(input->key(Key::Meta, Direction::Release));
  EXPECT_EQ(key_name(Key::Return), "Return");
  EXPECT_EQ(key_name(Key::Control), "Control");
  EXPECT_EQ(key_name(Key::Meta), "Meta");
}

}  // namespace
}  // namespace platform
