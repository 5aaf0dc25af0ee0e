// The input hook facilities: this system refuses hooks but keeps a message queue; the simulated
// desktop runs input through its hook chain on the hooks' own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/keyboard_hook.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t VK_F2 = VK_F1 + 1, VK_F3 = VK_F1 + 2, VK_F4 = VK_F1 + 3;

// Hook procedures are plain functions, as the system's are; they report here.
std::mutex g_mutex;
std::vector<std::string> g_calls;
std::thread::id g_hook_thread;
SimulatedKeyboard* g_keyboard = nullptr;

void note(std::string call) {
  std::lock_guard lock(g_mutex);
  g_calls.push_back(std::move(call));
  g_hook_thread = std::this_thread::get_id();
}

std::vector<std::string> calls() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_calls, {});
}

HookAnswer older_hook(const KeyboardHookEvent& e) {
  note(fmt::format("older {:x} {:x}", e.vk_code, e.message));
  return HookAnswer::Pass;
}

// Swallows Escape, and types a tagged F1 from inside itself when it sees F2.
HookAnswer newer_hook(const KeyboardHookEvent& e) {
  note(fmt::format("newer {:x} {:x}", e.vk_code, e.message));
  if (e.vk_code == VK_F2 && e.message == WM_KEYDOWN) {
    const KeyboardInput f1{VK_F1, 0, 0, 0, 0x1234};
    EXPECT_EQ(g_keyboard->send_input(std::span(&f1, 1)), 1u);
  }
  return e.vk_code == VK_ESCAPE ? HookAnswer::Swallow : HookAnswer::Pass;
}

HookAnswer mouse_hook(const MouseHookEvent& e) {
  note(fmt::format("mouse {:x}", e.message));
  return e.message == WM_RBUTTONDOWN ? HookAnswer::Swallow : HookAnswer::Pass;
}

std::intptr_t window_proc(WindowHandle, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  note(fmt::format("window {:x} {}", message, wparam));
  return 0;
}

class SimulatedKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_keyboard = &keyboard;
    calls();
  }
  void TearDown() override { g_keyboard = nullptr; }
  SimulatedKeyboard keyboard;
};

TEST(DesktopKeyboardHooks, RefusesHooksAndKeepsAQueue) {
  DesktopKeyboardHooks system;
  auto hook = system.install_keyboard_hook(&older_hook);
  ASSERT_FALSE(hook);
  EXPECT_EQ(hook.error(), NO_DESKTOP_HOOK_TEXT);
  EXPECT_FALSE(system.install_mouse_hook(&mouse_hook));
  EXPECT_FALSE(system.create_watcher_window("w", &window_proc));
  EXPECT_EQ(system.get_async_key_state(VK_LCONTROL), 0);
  const KeyboardInput input{VK_F1};
  EXPECT_EQ(system.send_input(std::span(&input, 1)), 0u);

  // A thread has a queue once it has taken messages.
  EXPECT_FALSE(system.peek_message());
  EXPECT_TRUE(system.post_thread_message(std::this_thread::get_id(), WM_QUIT, 3, 4));
  EXPECT_EQ(system.peek_message(), (ThreadMessage{0, WM_QUIT, 3, 4}));
  EXPECT_FALSE(system.post_thread_message(std::thread::id(), WM_QUIT, 0, 0));
  const auto began = std::chrono::steady_clock::now();
  system.wait_for_input(10ms);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 10ms);
  EXPECT_EQ(keyboard_hook_system()->install_keyboard_hook(&older_hook).error(), NO_DESKTOP_HOOK_TEXT);
}

TEST_F(SimulatedKeyboardTest, TheChainRunsNewestFirstAndASwallowStopsIt) {
  ASSERT_TRUE(keyboard.install_keyboard_hook(&older_hook));
  ASSERT_TRUE(keyboard.install_keyboard_hook(&newer_hook));
  keyboard.set_tick(777);

  EXPECT_TRUE(keyboard.press(VK_LMENU));
  EXPECT_TRUE(keyboard.is_down(VK_LMENU));
  EXPECT_TRUE(keyboard.is_down(VK_MENU));
  EXPECT_EQ(keyboard.get_async_key_state(VK_LMENU), static_cast<std::int16_t>(0x8000));
  EXPECT_EQ(calls(), (std::vector<std::string>{"newer a4 104", "older a4 104"}));

  // Swallowed: the older hook, the key state and the application never see it.
  EXPECT_FALSE(keyboard.press(VK_ESCAPE));
  EXPECT_EQ(calls(), (std::vector<std::string>{"newer 1b 104"}));
  EXPECT_FALSE(keyboard.is_down(VK_ESCAPE));

  EXPECT_TRUE(keyboard.release(VK_LMENU));
  EXPECT_TRUE(keyboard.press(VK_RETURN, 28, true));
  EXPECT_EQ(keyboard.delivered(),
            (std::vector<DeliveredInput>{{WM_SYSKEYDOWN, VK_LMENU, 0, 0},
                                         {WM_SYSKEYUP, VK_LMENU, LLKHF_UP, 0},
                                         {WM_KEYDOWN, VK_RETURN, LLKHF_EXTENDED, 0}}));
}

TEST_F(SimulatedKeyboardTest, InjectedInputTravelsTheChainWithItsTagEvenFromInsideAHook) {
  ASSERT_TRUE(keyboard.install_keyboard_hook(&older_hook));
  ASSERT_TRUE(keyboard.install_keyboard_hook(&newer_hook));

  // The hook injects F1 while it handles F2: F1 runs the whole chain before F2 goes on.
  EXPECT_TRUE(keyboard.press(VK_F2));
  EXPECT_EQ(calls(), (std::vector<std::string>{"newer 71 100", "newer 70 100", "older 70 100", "older 71 100"}));
  EXPECT_EQ(keyboard.injected(), (std::vector<KeyboardInput>{{VK_F1, 0, 0, 0, 0x1234}}));
  EXPECT_EQ(keyboard.delivered(), (std::vector<DeliveredInput>{{WM_KEYDOWN, VK_F1, LLKHF_INJECTED, 0x1234},
                                                               {WM_KEYDOWN, VK_F2, 0, 0}}));

  EXPECT_FALSE(keyboard.inject(KeyboardInput{VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0, 0x1234}));
  keyboard.limit_send_input(1);
  const KeyboardInput two[2] = {{VK_F3}, {VK_F4}};
  EXPECT_EQ(keyboard.send_input(two), 1u);
}

TEST_F(SimulatedKeyboardTest, HooksRunOnTheirOwnThreadWhileItTakesMessages) {
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    ASSERT_TRUE(keyboard.install_keyboard_hook(&older_hook));
    ASSERT_TRUE(keyboard.install_mouse_hook(&mouse_hook));
    while (!stop) {
      while (keyboard.peek_message()) {
      }
      keyboard.wait_for_input(10ms);
    }
    // Ending, the thread takes its hook with it.
  });
  keyboard.wait_for_hook_threads();

  EXPECT_FALSE(keyboard.mouse(WM_RBUTTONDOWN));
  EXPECT_TRUE(keyboard.mouse(WM_LBUTTONDOWN));
  EXPECT_EQ(calls(), (std::vector<std::string>{"mouse 204", "mouse 201"}));
  {
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(g_hook_thread, owner.get_id());
  }
  EXPECT_FALSE(keyboard.is_down(VK_RBUTTON));
  EXPECT_TRUE(keyboard.is_down(VK_LBUTTON));

  stop = true;
  owner.join();
  EXPECT_TRUE(keyboard.mouse_hooks().empty());
  EXPECT_TRUE(keyboard.mouse(WM_RBUTTONDOWN));
}

TEST_F(SimulatedKeyboardTest, NoticesReachTheWatcherWindows) {
  auto window = keyboard.create_watcher_window("VimseKeysSystemWatcher", &window_proc);
  ASSERT_TRUE(window);
  keyboard.session_change(WTS_SESSION_LOCK);
  keyboard.power_broadcast(PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(calls(), (std::vector<std::string>{"window 218 18"}));

  ASSERT_TRUE(keyboard.register_session_notification(*window));
  EXPECT_EQ(keyboard.session_registrations(), 1u);
  keyboard.session_change(WTS_SESSION_UNLOCK);
  EXPECT_EQ(calls(), (std::vector<std::string>{"window 2b1 8"}));

  keyboard.destroy_window(*window);
  keyboard.power_broadcast(PBT_APMRESUMEAUTOMATIC);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(keyboard.windows(), 0u);
}

TEST_F(SimulatedKeyboardTest, Faults) {
  keyboard.fail_keyboard_installs(2, "no");
  EXPECT_EQ(keyboard.install_keyboard_hook(&older_hook).error(), "no");
  EXPECT_FALSE(keyboard.install_keyboard_hook(&older_hook));
  EXPECT_EQ(keyboard.install_keyboard_hook(&older_hook), HookHandle{1});
  EXPECT_EQ(keyboard.install_attempts(), 3);
  EXPECT_TRUE(keyboard.remove_hook(1));
  EXPECT_FALSE(keyboard.remove_hook(1));

  keyboard.fail_window_creation("none");
  EXPECT_EQ(keyboard.create_watcher_window("w", &window_proc).error(), "none");

  keyboard.fail_thread_creation(std::error_code(EAGAIN, std::generic_category()));
  EXPECT_EQ(keyboard.create_thread("t", [] {}).error(), std::error_code(EAGAIN, std::generic_category()));
}

}  // namespace
}  // namespace platform
