// The keyboard hook listener on the simulated desktop: scripts of physical and injected input,
// notices and test time, each step with what reaches the application and what the owner hears;
// then starting, failing and stopping.
#include <gtest/gtest.h>

#include <chrono>

#include "listener_rig.hpp"

namespace vimse_keys {
namespace {

using namespace platform;
using namespace testing_rig;
using namespace std::chrono_literals;
using M = Modifiers;

// Short forms for the script tables, read as mod(bit that changed, state after it, down): mod(CL,
// CR, false) is left Ctrl going up while right Ctrl stays held.
const M WL = M::WIN_LEFT, WR = M::WIN_RIGHT, SL = M::SHIFT_LEFT, CL = M::CTRL_LEFT, CR = M::CTRL_RIGHT,
        AR = M::ALT_RIGHT, NONE{};

// A re-arm asked for by a notice writes one of these two lines, while the periodic one writes
// nothing. A script's expected text therefore counts the re-arms made for notices: OtherNotices
// expects four.
const std::string kRearmed = "vimse-keys: re-armed hooks after session/power change\n";
const std::string kRearmFailed = "vimse-keys: failed to re-install hooks after session/power change\n";

// Moves the simulated tick count, against which the age of a swallowed key is measured. The
// one-minute timer reads the rig's clock instead, so this step does not bring a re-arm closer.
Step tick(std::uint32_t ms) {
  return then(fmt::format("+{} ms", ms), [ms](Rig& r) { r.keyboard->advance_tick(ms); });
}

// The events are those the notice itself causes, such as the release of a Win key that went up
// unseen.
Step session(std::uint32_t code, std::vector<KeyEvent> events = {}) {
  return then(
      fmt::format("session change {}", code),
      [code](Rig& r) {
        r.keyboard->session_change(code);
        // The notice is handled on the hook thread. Without waiting for its loop, the step's
        // events and the hook check that follows could be read too early.
        r.keyboard->settle();
      },
      std::move(events));
}

// Takes no expected events, because no script holds a modifier when a power notice arrives.
Step power(std::uint32_t code) {
  return then(fmt::format("power broadcast 0x{:x}", code), [code](Rig& r) {
    r.keyboard->power_broadcast(code);
    r.keyboard->settle();
  });
}

// Puts the notice in the hook thread's queue, where the loop itself reads it, instead of going
// through the watcher window. Both ways have to end in the same resynchronisation and re-arm.
Step posted(std::uint32_t message, std::uint32_t code, std::vector<KeyEvent> events = {}) {
  return then(
      fmt::format("posted 0x{:x}/{}", message, code),
      [=](Rig& r) {
        // A failed assertion leaves just this lambda; the script goes on to compare the step's
        // events.
        ASSERT_TRUE(r.keyboard->post_to_hook_thread(message, code));
        r.keyboard->settle();
      },
      std::move(events));
}

// The re-arm is due at exactly 60 s. In PeriodicRearmWaitsForModifiersUp it is put off at 61 s, as
// Shift is held, and happens at the release with the clock still at 61 s. Another 59 s make 120
// and change nothing; one more second makes 121, which is 60 after the last re-arm.
Step minutes_pass(std::chrono::seconds by, std::vector<KeyEvent> events = {}) {
  return then(
      fmt::format("+{} s of test time", by.count()),
      [by](Rig& r) {
        r.clock.advance(by);
        // The manual clock wakes nobody, so the loop needs a turn to notice the new time.
        r.keyboard->settle();
      },
      std::move(events));
}

// Changes what the system reports about a key without sending an event through the hooks. This
// plays a release that the hooks never saw, which the listener can learn of only by
// resynchronising.
Step key_state(std::uint16_t vk, bool is_down) {
  return then(fmt::format("key state of 0x{:02x} set {}", vk, is_down ? "down" : "up"),
              [=](Rig& r) { r.keyboard->set_key_state(vk, is_down); });
}

// Handles are numbered in the order of successful installs: the first pair is 1 and 2, and a
// re-arm gives 3 and 4. A refused install uses no number. In FailedRearmKeepsTheOldHooks, handle 3
// went to a keyboard hook that was given up when the mouse hook was refused, so the next pair is 4
// and 5.
Step hooks_are(std::vector<HookHandle> keyboard, std::vector<HookHandle> mouse) {
  return then("hooks in place", [=](Rig& r) {
    // The whole list is compared, so an old hook left in place after a re-arm fails the step as
    // well.
    EXPECT_EQ(r.keyboard->keyboard_hooks(), keyboard);
    EXPECT_EQ(r.keyboard->mouse_hooks(), mouse);
  });
}

// Asks for the system's view of the key, which can differ from the listener's: during AltGr the
// system holds left Ctrl although the listener reports right Alt alone. A swallowed press must not
// leave the key down here.
Step is_held(std::uint16_t vk, bool expected) {
  return then(fmt::format("the system holds 0x{:02x}: {}", vk, expected),
              [=](Rig& r) { EXPECT_EQ(r.keyboard->is_down(vk), expected); });
}

// The count runs from the start of the script, not from the last check: OneMenuMaskPerWinHold
// expects 1, still 1 after more presses in the same hold of Win, and 2 once Win is pressed anew.
Step masks_injected(std::size_t count) {
  return then(fmt::format("{} menu masks injected", count), [count](Rig& r) {
    const KeyboardInput press{MENU_MASK_KEY, 0, 0, 0, MENU_MASK_MARKER};
    const KeyboardInput release{MENU_MASK_KEY, 0, KEYEVENTF_KEYUP, 0, MENU_MASK_MARKER};
    std::vector<KeyboardInput> expected;
    for (std::size_t i = 0; i < count; ++i) expected.insert(expected.end(), {press, release});
    // Equality with the full list also shows that nothing else was injected and that each press is
    // followed by its release.
    EXPECT_EQ(r.keyboard->injected(), expected);
    // The mask passes the hooks untouched and reaches the application like any key.
    std::size_t seen = 0;
    for (const auto& d : r.keyboard->delivered())
      if (d.vk_code == MENU_MASK_KEY && d.extra_info == MENU_MASK_MARKER && (d.flags & LLKHF_INJECTED)) ++seen;
    // Each mask is delivered twice, as a press and as a release.
    EXPECT_EQ(seen, 2 * count);
  });
}

// One test case: what the listener blocks, the steps in order, and all that it may write to
// stderr.
struct Script {
  std::string name;
  // None starts the listener with a null set, which is not the same as an empty one: an empty set
  // can still be filled by the owner later.
  std::optional<std::vector<std::string>> blocking;
  std::vector<Step> steps;
  std::string stderr_text;
  // Runs before the listener starts, since a refused window or registration has to be arranged
  // before the hook thread asks for it.
  std::function<void(SimulatedKeyboard&)> setup;
};

// Names the script in GoogleTest's output, as its steps hold functions that cannot be printed
// usefully.
void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

// A swallowed key is withheld from the application but normally still reported to the owner. Once
// swallowed it is tracked: its repeats stay swallowed, unreported, even after Ctrl is released and
// the hotkey no longer matches. Tracking lapses when more than 1500 ms pass without a repeat. The
// stale-key script starts the tick count 2048 before 2^32; the repeat at +1500 is still swallowed,
// and the next one, 1501 later, comes after the wrap at tick 953 and passes.
std::vector<Script> scripts() {
  // Some expectations here are easy to misread. Left and right clicks are reported only while a
  // modifier is held, middle and side buttons also without one. Scan code 0x21D marks the Ctrl
  // that AltGr brings along, which makes no event, whereas 0x1D is the user's own Ctrl. Input
  // carrying the program's marker makes no events either, but its Ctrl release is swallowed while
  // the user holds Ctrl, as it would otherwise lift the user's key in the system.
  return {
      {"NoBlockingSetSwallowsNothing",
       std::nullopt,
       {
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           passes(down(VK_SPACE), {key(Key::Space, CL, true)}),
           passes(down(VK_SPACE), {key(Key::Space, CL, true)}),
           passes(up(VK_SPACE), {key(Key::Space, CL, false)}),
           passes(mouse(WM_LBUTTONDOWN), {key(Key::MouseLeft, CL, true)}),
           passes(mouse(WM_LBUTTONUP), {key(Key::MouseLeft, CL, false)}),
           passes(up(VK_LCONTROL), {mod(CL, NONE, false)}),
           passes(down(VK_SEPARATOR)),
           passes(down(VK_F1), {key(Key::F1, NONE, true)}),
       }},
      {"HeldBlockedKey",
       std::vector<std::string>{"ctrl+space"},
       {
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
           tick(1500),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
           tick(1000),
           passes(down(VK_RCONTROL, 0, true), {mod(CR, CL | CR, true)}),
           swallowed(down(VK_SPACE), {key(Key::Space, CL | CR, true)}),
           passes(up(VK_LCONTROL), {mod(CL, CR, false)}),
           passes(up(VK_RCONTROL, 0, true), {mod(CR, NONE, false)}),
           // The repeat goes on being swallowed once the hotkey no longer matches, without a report.
           tick(30),
           swallowed(down(VK_SPACE)),
           swallowed(up(VK_SPACE), {key(Key::Space, NONE, false)}),
           is_held(VK_SPACE, false),
           then("the application never saw the key",
                [](Rig& r) {
                  // Covers the first press, the repeats and the release together. It has to stand
                  // before the script's last step, which lets a space through on purpose.
                  for (const auto& d : r.keyboard->delivered()) EXPECT_NE(d.vk_code, VK_SPACE);
                }),
           passes(down(VK_SPACE), {key(Key::Space, NONE, true)}),
       }},
      {"AlreadyDownPressIsSwallowedAndItsReleasePassed",
       std::vector<std::string>{"f13"},
       {
           passes(down(VK_SPACE), {key(Key::Space, NONE, true)}),
           then("the owner blocks space while it is held",
                [](Rig& r) { r.listener->blocking->lock()->insert(Hotkey{{}, Key::Space}); }),
           swallowed(down(VK_SPACE), {key(Key::Space, NONE, true)}),
           passes(up(VK_SPACE), {key(Key::Space, NONE, false)}),
           is_held(VK_SPACE, false),
           // Pressed anew it is tracked, and its release is swallowed too.
           swallowed(down(VK_SPACE), {key(Key::Space, NONE, true)}),
           swallowed(up(VK_SPACE), {key(Key::Space, NONE, false)}),
       }},
      {"TrackedKeyGoesStaleAfter1500ms",
       std::vector<std::string>{"ctrl+space"},
       {
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
           passes(up(VK_LCONTROL), {mod(CL, NONE, false)}),
           tick(1500),
           swallowed(down(VK_SPACE)),
           // Across the tick count's wrap at 2^32.
           tick(1501),
           passes(down(VK_SPACE), {key(Key::Space, NONE, true)}),
           passes(up(VK_SPACE), {key(Key::Space, NONE, false)}),
       },
       "",
       [](SimulatedKeyboard& k) { k.set_tick(0xFFFFF800); }},
      {"MouseButtons",
       std::vector<std::string>{"ctrl+mouseleft"},
       {
           passes(mouse(WM_LBUTTONDOWN)),
           passes(mouse(WM_LBUTTONUP)),
           passes(mouse(WM_RBUTTONDOWN)),
           passes(mouse(WM_RBUTTONUP)),
           passes(mouse(WM_MBUTTONDOWN), {key(Key::MouseMiddle, NONE, true)}),
           passes(mouse(WM_MBUTTONUP), {key(Key::MouseMiddle, NONE, false)}),
           passes(mouse(WM_XBUTTONDOWN, XBUTTON2 << 16), {key(Key::MouseX2, NONE, true)}),
           passes(mouse(WM_XBUTTONUP, XBUTTON1 << 16), {key(Key::MouseX1, NONE, false)}),
           passes(mouse(WM_XBUTTONDOWN, 3 << 16)),
           passes(mouse(WM_MOUSEMOVE)),
           passes(mouse(WM_MOUSEWHEEL, 120 << 16)),
           passes(mouse(WM_LBUTTONDBLCLK)),
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           swallowed(mouse(WM_LBUTTONDOWN), {key(Key::MouseLeft, CL, true)}),
           swallowed(mouse(WM_LBUTTONUP), {key(Key::MouseLeft, CL, false)}),
           passes(mouse(WM_RBUTTONDOWN), {key(Key::MouseRight, CL, true)}),
           is_held(VK_LBUTTON, false),
           is_held(VK_RBUTTON, true),
       }},
      {"AltGrGivesRightAltOnly",
       std::nullopt,
       {
           passes(down(VK_LCONTROL, 0x21D)),
           passes(down(VK_RMENU, 0x38, true), {mod(AR, AR, true)}),
           // The system holds left Ctrl now, yet the resynchronisation before the key leaves it out.
           is_held(VK_LCONTROL, true),
           passes(down('A'), {key(Key::A, AR, true)}),
           passes(up('A'), {key(Key::A, AR, false)}),
           passes(up(VK_LCONTROL, 0x21D)),
           passes(up(VK_RMENU, 0x38, true), {mod(AR, NONE, false)}),
           // With the user's own left Ctrl held, AltGr's Ctrl release is kept from the system.
           passes(down(VK_LCONTROL, 0x1D), {mod(CL, CL, true)}),
           passes(down(VK_LCONTROL, 0x21D)),
           passes(down(VK_RMENU, 0x38, true), {mod(AR, CL | AR, true)}),
           swallowed(up(VK_LCONTROL, 0x21D)),
           is_held(VK_LCONTROL, true),
           passes(down('B'), {key(Key::B, CL | AR, true)}),
       }},
      {"OneMenuMaskPerWinHold",
       std::vector<std::string>{"win+a"},
       {
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           swallowed(down('A'), {key(Key::A, WL, true)}),
           masks_injected(1),
           swallowed(down('A'), {key(Key::A, WL, true)}),
           swallowed(up('A'), {key(Key::A, WL, false)}),
           swallowed(down('A'), {key(Key::A, WL, true)}),
           swallowed(up('A'), {key(Key::A, WL, false)}),
           passes(up(VK_LWIN, 0, true), {mod(WL, NONE, false)}),
           masks_injected(1),
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           swallowed(down('A'), {key(Key::A, WL, true)}),
           masks_injected(2),
       }},
      {"ModifierOnlyHotkeyWithWinMasksPressAndRelease",
       std::vector<std::string>{"ctrl+win"},
       {
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           passes(down(VK_LWIN, 0, true), {mod(WL, CL | WL, true)}),
           masks_injected(1),
           // The auto-repeat of the guarded Win is kept from the system.
           swallowed(down(VK_LWIN, 0, true)),
           passes(up(VK_LWIN, 0, true), {mod(WL, CL, false)}),
           masks_injected(2),
           passes(up(VK_LCONTROL), {mod(CL, NONE, false)}),
       }},
      {"FailedMenuMaskIsReported",
       std::vector<std::string>{"win+a"},
       {
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           swallowed(down('A'), {key(Key::A, WL, true)}),
       },
       "vimse-keys: menu mask injection failed\n",
       [](SimulatedKeyboard& k) { k.limit_send_input(1); }},
      {"InjectedCtrlMakesNoEvents",
       std::vector<std::string>{"ctrl+space"},
       {
           passes(injected(VK_LCONTROL, true)),
           passes(injected('V', true)),
           passes(injected('V', false)),
           passes(injected(VK_LCONTROL, false)),
           is_held(VK_LCONTROL, false),
           // A key the user types meanwhile does not take the injected Ctrl for the user's.
           passes(injected(VK_LCONTROL, true)),
           passes(down('B'), {key(Key::B, NONE, true)}),
           passes(up('B'), {key(Key::B, NONE, false)}),
           passes(injected(VK_LCONTROL, false)),
           // While the user holds Ctrl, the paste's Ctrl release is kept from the system.
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           passes(injected(VK_LCONTROL, true)),
           passes(injected('V', true)),
           passes(injected('V', false)),
           swallowed(injected(VK_LCONTROL, false)),
           is_held(VK_LCONTROL, true),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
           swallowed(up(VK_SPACE), {key(Key::Space, CL, false)}),
           passes(up(VK_LCONTROL), {mod(CL, NONE, false)}),
       }},
      {"UnseenWinReleaseIsReportedAtUnlock",
       std::nullopt,
       {
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           key_state(VK_LWIN, false),
           // A modifier key of its own does not resynchronise.
           passes(down(VK_LSHIFT), {mod(SL, WL | SL, true)}),
           session(WTS_SESSION_UNLOCK, {mod(WL, SL, false)}),
           passes(up(VK_LSHIFT), {mod(SL, NONE, false)}),
       },
       kRearmed},
      {"UnseenWinReleaseIsReportedBeforeTheNextKey",
       std::nullopt,
       {
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           key_state(VK_LWIN, false),
           passes(down('A'), {mod(WL, NONE, false), key(Key::A, NONE, true)}),
           passes(down(VK_RWIN, 0, true), {mod(WR, WR, true)}),
           key_state(VK_RWIN, false),
           passes(mouse(WM_MBUTTONDOWN), {mod(WR, NONE, false), key(Key::MouseMiddle, NONE, true)}),
       }},
      {"LockResynchronisesOnlyUnlockAlsoRearms",
       std::vector<std::string>{"ctrl+space"},
       {
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
           session(WTS_SESSION_LOCK),
           hooks_are({1}, {2}),
           // The lock forgot the swallowed key: its release now reaches the system.
           passes(up(VK_SPACE), {key(Key::Space, CL, false)}),
           session(WTS_SESSION_UNLOCK),
           hooks_are({3}, {4}),
           swallowed(down(VK_SPACE), {key(Key::Space, CL, true)}),
       },
       kRearmed},
      {"OtherNotices",
       std::nullopt,
       {
           power(PBT_APMRESUMEAUTOMATIC),
           hooks_are({3}, {4}),
           power(PBT_APMRESUMESUSPEND),
           hooks_are({5}, {6}),
           power(PBT_APMSUSPEND),
           session(WTS_CONSOLE_DISCONNECT),
           session(WTS_SESSION_LOGON),
           hooks_are({5}, {6}),
           session(WTS_CONSOLE_CONNECT),
           hooks_are({7}, {8}),
           // Notices that reach the thread's queue as posted messages act the same.
           posted(WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT),
           hooks_are({9}, {10}),
           passes(down(VK_LWIN, 0, true), {mod(WL, WL, true)}),
           key_state(VK_LWIN, false),
           posted(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {mod(WL, NONE, false)}),
           hooks_are({9}, {10}),
       },
       kRearmed + kRearmed + kRearmed + kRearmed},
      {"PeriodicRearmWaitsForModifiersUp",
       std::nullopt,
       {
           passes(down(VK_LSHIFT), {mod(SL, SL, true)}),
           minutes_pass(61s),
           hooks_are({1}, {2}),
           passes(up(VK_LSHIFT), {mod(SL, NONE, false)}),
           then("the loop turns", [](Rig& r) { r.keyboard->settle(); }),
           hooks_are({3}, {4}),
           minutes_pass(59s),
           hooks_are({3}, {4}),
           // The periodic re-arm resynchronises too.
           passes(down(VK_LCONTROL), {mod(CL, CL, true)}),
           key_state(VK_LCONTROL, false),
           minutes_pass(1s, {mod(CL, NONE, false)}),
           hooks_are({5}, {6}),
       }},
      {"FailedRearmKeepsTheOldHooks",
       std::nullopt,
       {
           then("the next keyboard hook is refused", [](Rig& r) { r.keyboard->fail_keyboard_installs(1); }),
           session(WTS_SESSION_UNLOCK),
           hooks_are({1}, {2}),
           passes(down('A'), {key(Key::A, NONE, true)}),
           then("the next mouse hook is refused", [](Rig& r) { r.keyboard->fail_mouse_installs(1); }),
           session(WTS_SESSION_UNLOCK),
           hooks_are({1}, {2}),
           passes(mouse(WM_MBUTTONDOWN), {key(Key::MouseMiddle, NONE, true)}),
           then("the next keyboard hook is refused", [](Rig& r) { r.keyboard->fail_keyboard_installs(1); }),
           minutes_pass(60s),
           hooks_are({1}, {2}),
           minutes_pass(60s),
           hooks_are({4}, {5}),
       },
       kRearmFailed + kRearmFailed},
      {"WithoutAWatcherWindow",
       std::nullopt,
       {
           then("no window", [](Rig& r) { EXPECT_EQ(r.keyboard->windows(), 0u); }),
           session(WTS_SESSION_UNLOCK),
           power(PBT_APMRESUMEAUTOMATIC),
           hooks_are({1}, {2}),
           minutes_pass(60s),
           hooks_are({3}, {4}),
       },
       "",
       [](SimulatedKeyboard& k) { k.fail_window_creation(); }},
      {"WithoutSessionNotices",
       std::nullopt,
       {
           then("the watcher was destroyed", [](Rig& r) { EXPECT_EQ(r.keyboard->windows(), 0u); }),
           session(WTS_SESSION_UNLOCK),
           hooks_are({1}, {2}),
       },
       "",
       [](SimulatedKeyboard& k) { k.fail_session_registration(); }},
      {"PoisonedBlockingSetBlocksNothing",
       std::vector<std::string>{"space"},
       {
           swallowed(down(VK_SPACE), {key(Key::Space, NONE, true)}),
           swallowed(up(VK_SPACE), {key(Key::Space, NONE, false)}),
           then("a fault leaves the owner's lock poisoned",
                [](Rig& r) {
                  try {
                    // The guard has to be alive when the exception is thrown: it is the unwinding
                    // through it that poisons the mutex. From then on the listener swallows
                    // nothing, although the set still contains space.
                    auto set = r.listener->blocking->lock();
                    throw std::runtime_error("owner fault");
                  } catch (const std::runtime_error&) {
                  }
                }),
           passes(down(VK_SPACE), {key(Key::Space, NONE, true)}),
       }},
  };
}

// Each script becomes a test of its own with a fresh rig, so hook numbers, tick count and injected
// input start anew.
class ListenerScript : public ::testing::TestWithParam<Script> {};

TEST_P(ListenerScript, Runs) {
  const Script& script = GetParam();
  Rig rig;
  if (script.setup) script.setup(*rig.keyboard);
  ::testing::internal::CaptureStderr();
  // Stderr is already being captured here, since the hook thread may write to it as soon as it
  // runs.
  rig.start(script.blocking ? make_blocking_set(hotkeys(*script.blocking)) : nullptr);
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    SCOPED_TRACE(fmt::format("step {}: {}", i + 1, step.what));
    // An input step returns after the hooks have decided on it, so its events are already in the
    // channel when they are taken below.
    const std::optional<bool> reached = step.act(rig);
    // Steps that are no input have nothing to reach the application and skip this check.
    if (step.reaches_application) {
      EXPECT_EQ(reached, step.reaches_application) << (*step.reaches_application ? "should pass" : "should be swallowed");
    }
    // Taking the events empties the channel, so each step is compared with its own events, and an
    // unexpected one fails at the step that caused it. The time stamps are left out of the
    // comparison.
    EXPECT_EQ(rig.take_events(), step.events);
  }
  // Joins the hook thread before the captured text is read, so that no line can arrive later.
  rig.listener->stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), script.stderr_text);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so a new script's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Scripts, ListenerScript, ::testing::ValuesIn(scripts()),
                         [](const auto& info) { return info.param.name; });

// The hooks are installed on the new thread, after the start has already returned successfully. A
// refusal therefore shows itself as a closed channel and a line on stderr, not as an error from
// the start.
TEST(KeyListener, FailedInstallsEndTheListener) {
  const struct {
    bool keyboard;
    std::string stderr_text;
  } cases[] = {
      {true, "Failed to install keyboard hook: the hook was refused\n"},
      {false, "Failed to install mouse hook: the hook was refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stderr_text);
    Rig rig;
    if (c.keyboard) {
      rig.keyboard->fail_keyboard_installs(1);
    } else {
      rig.keyboard->fail_mouse_installs(1);
    }
    ::testing::internal::CaptureStderr();
    // Started directly and not through the rig, whose start waits for hooks that will never be in
    // place here.
    auto listener = start_key_listener(nullptr, rig.clock);
    ASSERT_TRUE(listener);
    // The disconnection is the owner's only signal.
    EXPECT_EQ(listener->receiver.recv(), std::nullopt);
    // The channel may close slightly before the thread has finished; joining it makes the checks
    // below final.
    listener->stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    // In the mouse case the keyboard hook had already been installed, so an empty list shows that
    // it was removed again.
    EXPECT_TRUE(rig.keyboard->keyboard_hooks().empty());
    EXPECT_TRUE(rig.keyboard->mouse_hooks().empty());
    // The watcher window is created after both hooks, so neither failure gets as far as making
    // one.
    EXPECT_EQ(rig.keyboard->windows(), 0u);
  }
}

// Uses no rig, so the platform's default hook system answers, and the listener runs on the system
// clock. Its refusal takes the same path as a simulated one.
TEST(KeyListener, ThisSystemCannotInstallAHook) {
  ::testing::internal::CaptureStderr();
  auto listener = start_key_listener(make_blocking_set(hotkeys({"ctrl+space"})));
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->receiver.recv(), std::nullopt);
  listener->stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("Failed to install keyboard hook: {}\n", NO_DESKTOP_HOOK_TEXT));
}

TEST(KeyListener, ClearingRunningDisconnectsTheChannelPromptly) {
  Rig rig;
  rig.start(nullptr);
  ASSERT_TRUE(rig.keyboard->press('A'));
  // Empties the channel, so that the receive below can return nothing but the closing.
  ASSERT_EQ(rig.take_events().size(), 1u);

  // Real time is measured here; the rig's clock stands still unless a test moves it.
  const auto began = std::chrono::steady_clock::now();
  // Clears the flag without joining, unlike stop(), so that the closing seen next is the thread's
  // own doing.
  rig.listener->running->store(false);
  auto next = rig.listener->receiver.recv_timeout(5s);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), base::RecvError::Closed);
  // One 10 ms wait at most; the bound leaves room for a loaded machine.
  EXPECT_LT(took, 500ms) << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " µs";

  rig.listener->stop();
  EXPECT_TRUE(rig.keyboard->keyboard_hooks().empty());
  EXPECT_TRUE(rig.keyboard->mouse_hooks().empty());
  EXPECT_EQ(rig.keyboard->windows(), 0u);
  // With the hooks gone, input still reaches the application.
  EXPECT_TRUE(rig.keyboard->press('B'));
}

// The running flag stays set here: the message alone has to end the loop.
TEST(KeyListener, QuitMessageEndsTheListener) {
  Rig rig;
  rig.start(nullptr);
  ASSERT_TRUE(rig.keyboard->post_to_hook_thread(WM_QUIT));
  EXPECT_EQ(rig.listener->receiver.recv(), std::nullopt);
  // No stop() is needed before this check, because the thread removes its hooks before it lets go
  // of the sending end.
  EXPECT_TRUE(rig.keyboard->keyboard_hooks().empty());
}

TEST(KeyListener, AThreadThatCannotBeCreatedIsAnError) {
  Rig rig;
  rig.keyboard->fail_thread_creation(std::error_code(EAGAIN, std::generic_category()));
  auto listener = start_key_listener(nullptr, rig.clock);
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error().kind, KeysErrorKind::Io);
  EXPECT_EQ(listener.error().text(), "IO error: Resource temporarily unavailable (os error 11)");
  // Hooks are installed by the thread itself, so without one no install is even tried.
  EXPECT_EQ(rig.keyboard->install_attempts(), 0);
}

// The shortcut editor records keys with a listener of its own while the shortcuts' listener runs:
// both hear every key, and only the one with the blocking set swallows.
TEST(KeyListener, TwoListenersEachHearEveryKey) {
  Rig rig;
  rig.start(make_blocking_set(hotkeys({"ctrl+space"})));
  // Started second on purpose: on Windows the newest hook is called first, so the recorder hears a
  // key before the older listener can withhold it.
  auto recording = MUST(start_key_listener(nullptr, rig.clock));
  // Both threads must have their hooks in place, or the recorder could miss the first press.
  rig.keyboard->wait_for_hook_threads(2);

  EXPECT_TRUE(rig.keyboard->press(VK_LCONTROL));
  // One listener that swallows is enough to keep the key from the application, though the other
  // lets it pass.
  EXPECT_FALSE(rig.keyboard->press(VK_SPACE));
  EXPECT_FALSE(rig.keyboard->release(VK_SPACE));
  const std::vector<KeyEvent> expected = {mod(CL, CL, true), key(Key::Space, CL, true), key(Key::Space, CL, false)};
  EXPECT_EQ(rig.take_events(), expected);
  std::vector<KeyEvent> recorded;
  while (auto e = recording.receiver.try_recv()) recorded.push_back(*e);
  // The recorder's modifier state is its own, built from the same input, so even the swallowed
  // Space carries left Ctrl in both lists.
  EXPECT_EQ(recorded, expected);
}

}  // namespace
}  // namespace vimse_keys
