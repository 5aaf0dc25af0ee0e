// Foreground facts: the system default, the simulated program in front, and installing one.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foreground.hpp"
#include "platform/window_manager.hpp"

namespace platform {
namespace {

TEST(ForegroundFacts, TheSystemDefaultKnowsNoProgramAndCannotTell) {
  auto facts = foreground_facts();
  EXPECT_EQ(facts->foreground_app(), std::nullopt);
  EXPECT_FALSE(facts->focused_field_is_password());
}

TEST(ForegroundFacts, TheSystemDefaultAnswersFromTheWindowTable) {
  auto& table = window_table();
  table.reset();
  table.set_process_image(4242, "C:\\Program Files\\Notepad++\\Notepad++.exe");
  table.add_window(WindowInfo{.handle = 7, .class_name = "Notepad++", .process_id = 4242});
  table.add_window(WindowInfo{.handle = 8, .class_name = "Scintilla", .process_id = 4242, .parent = 7});
  EXPECT_FALSE(set_foreground_window(99)) << "no such window";
  EXPECT_EQ(foreground_window(), std::nullopt);
  ASSERT_TRUE(set_foreground_window(8));
  EXPECT_EQ(foreground_window(), (ForegroundWindow{8, 7, 4242}));
  DesktopForegroundFacts facts;
  EXPECT_EQ(facts.foreground_app(), (ForegroundApp{4242, "Notepad++.exe"}));
  table.set_process_image(4242, std::nullopt);
  EXPECT_EQ(facts.foreground_app(), std::nullopt) << "the process cannot be read";
  table.reset();
}

TEST(ForegroundFacts, AScopedInstallIsUndone) {
  auto simulated = std::make_shared<SimulatedForeground>();
  simulated->set_foreground("notepad.exe", 4242);
  {
    ScopedForegroundFacts installed(simulated);
    auto app = foreground_facts()->foreground_app();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->exe_name, "notepad.exe");
    EXPECT_EQ(app->process_id, 4242u);
    EXPECT_FALSE(app->is_own_process());
  }
  EXPECT_EQ(foreground_facts()->foreground_app(), std::nullopt);
}

TEST(SimulatedForeground, OwnWindowAndNoWindow) {
  SimulatedForeground facts;
  facts.set_own_window();
  ASSERT_TRUE(facts.foreground_app());
  EXPECT_TRUE(facts.foreground_app()->is_own_process());
  facts.set_foreground("chrome.exe");
  EXPECT_FALSE(facts.foreground_app()->is_own_process());
  facts.clear_foreground();
  EXPECT_EQ(facts.foreground_app(), std::nullopt);
}

TEST(SimulatedForeground, PasswordAnswerFailureAndHold) {
  SimulatedForeground facts;
  EXPECT_EQ(facts.focused_field_is_password(), false);
  facts.set_password_answer(true);
  EXPECT_EQ(facts.focused_field_is_password(), true);
  facts.fail_password_test("UI Automation is not available");
  EXPECT_EQ(facts.focused_field_is_password().error(), "UI Automation is not available");

  // A held answer waits for the release and gives what is set by then.
  facts.set_password_answer(false);
  facts.hold_password_answer();
  std::optional<base::Result<bool, std::string>> answer;
  std::thread asker([&] { answer = facts.focused_field_is_password(); });
  facts.wait_for_waiting_password_queries(1);
  facts.set_password_answer(true);
  facts.release_password_answer();
  asker.join();
  ASSERT_TRUE(answer && *answer);
  EXPECT_TRUE(**answer);
  EXPECT_EQ(facts.password_queries(), 4);
  EXPECT_EQ(facts.waiting_password_queries(), 0);
}

}  // namespace
}  // namespace platform
