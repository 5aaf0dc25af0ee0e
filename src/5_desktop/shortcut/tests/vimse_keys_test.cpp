// The keys manager on the simulated desktop with a test clock: registrations, presses and
// releases of bindings, stray keys during a dictation, the typed-key count, the elevated window,
// the listener's restarts, and the key-recording payloads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/foreground.hpp"
#include "gate.hpp"
#include "base/json.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "keys_fixture.hpp"
#include "platform/window_manager.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;
using platform::VK_CAPITAL;
using platform::VK_ESCAPE;
using platform::VK_LCONTROL;
using platform::VK_LWIN;
using platform::VK_RCONTROL;
using platform::VK_RETURN;
using platform::VK_SPACE;
using platform::WM_LBUTTONDOWN;
using platform::WM_LBUTTONUP;

// Presses keys on the simulated desktop and reads what the manager sends to the coordinator's
// queue. The usual order is bind(), start_keys(), then down() and up(), with coordinator()
// emptying the queue between steps. down() and up() move the test clock through settle(), so tests
// that need the clock still, or the manager held up, press on keyboard_ directly. The recording
// tests at the end add a window and collect the events sent to the pages.
class KeysManagerTest : public testing::KeysFixture {
 protected:
  // The stored bindings the manager starts with (no post-processing binding).
  void bind(std::map<std::string, std::string> keys) {
    // Bindings that `keys` does not name stay in the store as they were.
    store_->update([&](AppSettings& s) {
      s.post_process_enabled = false;
      for (auto& [id, text] : keys) s.bindings[id] = ShortcutBinding{id, id, "", text, text};
      return true;
    });
  }
  void gestures(bool fn_space_lock, bool mis_press_guard) {
    store_->update([&](AppSettings& s) {
      s.kvisl.gesture.fn_space_lock = fn_space_lock;
      s.kvisl.gesture.mis_press_guard = mis_press_guard;
      return true;
    });
  }
  // A key press or release, matched and dispatched before this returns.
  void down(std::uint16_t vk) {
    keyboard_->press(vk, 0, vk == VK_LWIN);
    // Once this returns, an empty queue means that the key caused nothing, not that it is still on
    // its way.
    settle();
  }
  void up(std::uint16_t vk) {
    keyboard_->release(vk, 0, vk == VK_LWIN);
    settle();
  }
};

TEST_F(KeysManagerTest, AHotkeyBelongsToOneBindingButTheSameBindingMayRegisterItAgain) {
  bind({{"transcribe", "f9"}});
  start_keys();
  EXPECT_TRUE(register_binding("transcribe_with_post_process", "ctrl+space"));
  auto taken = register_binding("mote_demp", "ctrl+space");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Failed to register hotkey: ctrl+space is already used by transcribe_with_post_process");
  // Ownership goes by binding id, so the owner may register the same keys again without a
  // conflict.
  EXPECT_TRUE(register_binding("transcribe_with_post_process", "ctrl+space"));
  // A parse failure is reported under a prefix of its own, apart from the conflict above, and
  // names the part that was not understood.
  auto bad = register_binding("mote_demp", "ctrl+foo");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to parse hotkey 'ctrl+foo': Unknown key: foo");
}

TEST_F(KeysManagerTest, CtrlSpacePressesAndReleasesWithEitherCtrlKey) {
  bind({{"transcribe", "ctrl+space"}});
  start_keys();
  down(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty()) << "the registration needs its key";
  down(VK_SPACE);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  up(VK_SPACE);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  // Both Ctrl keys held still match the plain name.
  down(VK_RCONTROL);
  down(VK_SPACE);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  // Letting go of Ctrl while Space is held ends the hold: the modifiers no longer match.
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty()) << "right Ctrl still satisfies ctrl";
  up(VK_RCONTROL);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  // The hold has already ended with the modifiers, so the key's own release must not send a second
  // one.
  up(VK_SPACE);
  EXPECT_TRUE(coordinator().empty());
}

TEST_F(KeysManagerTest, ALeftSidedModifierIsNotMetByTheRightKey) {
  bind({{"transcribe", "ctrl_left+space"}});
  start_keys();
  down(VK_RCONTROL);
  down(VK_SPACE);
  up(VK_SPACE);
  up(VK_RCONTROL);
  EXPECT_TRUE(coordinator().empty());
  // The same chord with the left key shows that the binding is live and that the silence above
  // came from the side.
  down(VK_LCONTROL);
  down(VK_SPACE);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
}

TEST_F(KeysManagerTest, CtrlAndWinReachTheCoordinatorAsOnePressAndEscapeCancelsUnderThem) {
  bind({{"transcribe", "ctrl+super"}});
  start_keys();
  EXPECT_TRUE(keys_listener_running.load());
  EXPECT_TRUE(register_binding("cancel", "escape"));
  down(VK_LCONTROL);
  // A binding made of modifiers alone fires when the last of them goes down, so Ctrl by itself
  // sent nothing that is seen here.
  down(VK_LWIN);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  // The cancel handler finds no dictation and does nothing, but it was reached: the press is
  // logged by the manager.
  down(VK_ESCAPE);
  EXPECT_TRUE(log_.contains("vimse-keys event: binding=cancel, hotkey=escape, pressed=true"));
  up(VK_ESCAPE);
  // The first modifier to go up ends the hold. The second release, below, finds nothing held.
  up(VK_LWIN);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty());
}

TEST_F(KeysManagerTest, KeysTypedWhileTheDictationKeyIsHeldFollowTheGestureSettings) {
  struct Case {
    bool fn_space_lock;
    bool mis_press_guard;
    std::vector<std::string> after_space;
    std::vector<std::string> after_letter;
  };
  // The two settings act independently: Space follows fn_space_lock and a letter follows
  // mis_press_guard. The second row holds the edge case: with the lock off, Space is not reported
  // as a mis-press either, although the guard is on.
  const std::vector<Case> cases = {
      {true, true, {"KeyWhileHeld mis_press=false"}, {"KeyWhileHeld mis_press=true"}},
      {false, true, {}, {"KeyWhileHeld mis_press=true"}},
      {true, false, {"KeyWhileHeld mis_press=false"}, {}},
      {false, false, {}, {}},
  };
  bind({{"transcribe", "ctrl+super"}});
  start_keys();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fn_space_lock " << c.fn_space_lock << ", mis_press_guard " << c.mis_press_guard);
    // The manager is already running, so a changed setting has to take effect without a restart.
    gestures(c.fn_space_lock, c.mis_press_guard);
    down(VK_LCONTROL);
    down(VK_LWIN);
    ASSERT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
    down(VK_SPACE);
    up(VK_SPACE);
    EXPECT_EQ(coordinator(), c.after_space);
    down('A');
    up('A');
    EXPECT_EQ(coordinator(), c.after_letter);
    // A click or CapsLock is no typing.
    keyboard_->mouse(WM_LBUTTONDOWN);
    keyboard_->mouse(WM_LBUTTONUP);
    // The two mouse events above have no settle() of their own. The one in this call covers them
    // before the queue is checked.
    down(VK_CAPITAL);
    up(VK_CAPITAL);
    EXPECT_TRUE(coordinator().empty());
    up(VK_LWIN);
    up(VK_LCONTROL);
    ASSERT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  }
  // The four cases typed Space and A eight times in all, each time with both modifiers down.
  EXPECT_EQ(::kvisl::auto_rett::typed_key_count.load(), 0u) << "keys typed under Ctrl or Win do not count";
}

TEST_F(KeysManagerTest, TypedKeysCountOnlyWithoutCtrlOrWinAndEnterReachesItsHook) {
  bind({{"transcribe", "ctrl+super"}});
  int enters = 0;
  // The hook runs on the manager's thread. The settle() inside down() and up() makes sure that it
  // has finished before the counter is read.
  set_enter_signal_hook([&] { ++enters; });
  start_keys();
  down('A');
  up('A');
  EXPECT_EQ(::kvisl::auto_rett::typed_key_count.load(), 1u);
  EXPECT_TRUE(coordinator().empty()) << "no recording runs: nothing reaches the coordinator";
  down(VK_LCONTROL);
  down('A');
  up('A');
  up(VK_LCONTROL);
  EXPECT_EQ(::kvisl::auto_rett::typed_key_count.load(), 1u);
  down(VK_RETURN);
  up(VK_RETURN);
  EXPECT_EQ(enters, 1);
  // Also needed for cleanup, since the hook refers to a local counter.
  set_enter_signal_hook({});
  down(VK_RETURN);
  up(VK_RETURN);
  EXPECT_EQ(enters, 1) << "without a hook Enter signals nothing";
  // The first A and the two Returns make three. The A typed under Ctrl is left out, and Return
  // counts with or without a hook.
  EXPECT_EQ(::kvisl::auto_rett::typed_key_count.load(), 3u);
}

// Return on the keyboard reaches the corrections watch that a paste started.
TEST_F(KeysManagerTest, ReturnReachesTheCorrectionsWatch) {
  auto facts = std::make_shared<platform::SimulatedForeground>();
  platform::ScopedForegroundFacts scoped(facts);
  facts->set_foreground("notepad.exe", 4242);
  store_->update([](AppSettings& s) {
    s.kvisl.privacy.learn_from_corrections = true;
    return true;
  });
  // As the core start-up hands it over.
  set_enter_signal_hook(::kvisl::auto_rett::raise_enter_signal);
  bind({{"transcribe", "ctrl+super"}});
  start_keys();
  ::kvisl::auto_rett::after_paste(*app_, "Hei der", 9, AppKind::Annet);
  auto watch = ::kvisl::auto_rett::current_correction_watch();
  // The paste has to have started a watch, or there is nothing for Return to reach.
  ASSERT_TRUE(watch);
  down('A');
  up('A');
  // An ordinary letter must not count as Return, or the check after it would prove nothing.
  EXPECT_FALSE(watch->enter_seen());
  down(VK_RETURN);
  up(VK_RETURN);
  EXPECT_TRUE(watch->enter_seen());
  ::kvisl::auto_rett::stop_correction_watch();
  set_enter_signal_hook({});
}

TEST_F(KeysManagerTest, AnElevatedWindowInFrontEndsAHeldDictation) {
  auto facts = std::make_shared<platform::SimulatedForeground>();
  platform::ScopedForegroundFacts scoped(facts);
  auto& table = platform::window_table();
  table.reset();
  // Differs from the test's own process id, so that the high integrity level belongs to another
  // process.
  const std::uint32_t elevated = platform::current_process_id() + 7;
  table.add_window(platform::WindowInfo{.handle = 900, .class_name = "Admin", .process_id = elevated});
  // The window is in front before the keys go down. The press still starts a hold, and it is the
  // manager's later check that ends it.
  ASSERT_TRUE(table.set_foreground(900));
  facts->set_integrity_level(elevated, platform::kHighIntegrity);

  bind({{"transcribe", "ctrl+super"}});
  start_keys();
  down(VK_LCONTROL);
  down(VK_LWIN);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  // The check happens in test time, so the clock moves on, in larger steps than usual, until the
  // log shows that the hold has ended.
  drive([&] {
    while (!log_.contains("The hold ended: an elevated window took the keyboard")) std::this_thread::yield();
  }, 50ms);
  settle();
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  // The real releases later find nothing held.
  up(VK_LWIN);
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty());
  table.reset();
}

// The manager waits on the listener and its commands together: with the test clock standing
// still, a key and a command are each served at once.
TEST_F(KeysManagerTest, KeysAndCommandsAreServedAtOnceWhileTheClockStandsStill) {
  bind({{"transcribe", "ctrl+space"}});
  start_keys();
  const auto next_input = [&]() -> std::string {
    for (;;) {
      // Waits in real time and leaves the test clock alone. Commands other than key input are
      // skipped, and a timeout gives "nothing", which fails the comparison.
      auto c = queue_.recv_timeout(10s);
      if (!c) return "nothing";
      if (const auto* input = std::get_if<CoordinatorInput>(&c->command))
        return input->binding_id + (input->pressed ? " pressed" : " released");
    }
  };
  // Pressed directly, since down() would move the clock through settle() and hide a manager that
  // waits for it.
  keyboard_->press(VK_LCONTROL);
  keyboard_->press(VK_SPACE);
  EXPECT_EQ(next_input(), "transcribe pressed");
  keyboard_->release(VK_SPACE);
  EXPECT_EQ(next_input(), "transcribe released");
  auto state = vimse_keys_state(*app_);
  // Registering blocks until the manager answers, so it runs on its own thread, where the wait can
  // be limited.
  auto answered = std::async(std::launch::async, [&] {
    return register_via_manager(*state, ShortcutBinding{"mote_demp", "mote_demp", "", "f9", "f9"});
  });
  const bool at_once = answered.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(at_once) << "the command waited for the clock";
  // If the answer does depend on the clock, moving it lets the call finish, so that the test fails
  // instead of hanging in get().
  if (!at_once) drive([&] { answered.wait(); });
  EXPECT_TRUE(answered.get());
  keyboard_->release(VK_LCONTROL);
}

// The release counts from when the hook saw it, even when the manager gets to it later (here it
// is held up in the Enter signal), and brings the window in front along.
TEST_F(KeysManagerTest, AReleaseIsStampedWhenTheHookSeesItAndBringsTheWindowInFront) {
  auto& table = platform::window_table();
  table.reset();
  table.add_window(platform::WindowInfo{.handle = 100, .class_name = "Notepad", .process_id = 4242});
  table.add_window(platform::WindowInfo{.handle = 200, .class_name = "Chat", .process_id = 5151});
  ASSERT_TRUE(table.set_foreground(100));
  // Function keys have consecutive codes, so F1 plus 8 is F9.
  constexpr std::uint16_t kF9 = platform::VK_F1 + 8;
  fakes::Gate held_up;
  // The manager stops inside this hook until the gate opens, so the keys pressed meanwhile pile up
  // unread.
  set_enter_signal_hook([&] { held_up.pass(); });
  bind({{"transcribe", "f9"}});
  start_keys();
  // down() cannot be used here: it would wait for an answer from the manager that is being held
  // up.
  keyboard_->press(VK_RETURN);
  held_up.wait_reached();
  keyboard_->release(VK_RETURN);
  keyboard_->press(kF9);
  clock_.advance(10ms);
  // Taken right before the release. The clock moves another 40 ms before the gate opens, so a
  // stamp made when the manager handles the key would be at least that much later.
  const base::Instant released_at = clock_.monotonic();
  keyboard_->release(kF9);
  // The window changes and time passes before the manager sees the release.
  EXPECT_TRUE(table.set_foreground(200));
  clock_.advance(40ms);
  held_up.open();
  settle();
  // The hook refers to the local gate, so it must be gone before the test returns.
  set_enter_signal_hook({});
  std::optional<StampedCommand> release;
  while (auto c = queue_.try_recv()) {
    // Only the release matters here. The press of the same key is in the queue as well and is
    // passed over.
    const auto* input = std::get_if<CoordinatorInput>(&c->command);
    if (input && !input->pressed) release = std::move(*c);
  }
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->at, released_at);
  // The window goes with the key, for the stop to keep as its target.
  down(kF9);
  up(kF9);
  std::optional<CoordinatorInput> input;
  while (auto c = queue_.try_recv())
    if (const auto* in = std::get_if<CoordinatorInput>(&c->command); in && !in->pressed) input = *in;
  ASSERT_TRUE(input && input->front);
  // Window 200 has been in front since before this second tap, so its handle and process id must
  // come along, not those of window 100.
  EXPECT_EQ(input->front->root, 200u);
  EXPECT_EQ(input->front->process_id, 5151u);
  table.reset();
}

// A held dictation binding that is unregistered or suspended ends its take as its release would.
TEST_F(KeysManagerTest, UnregisteringOrSuspendingAHeldDictationKeyReleasesIt) {
  bind({{"transcribe", "ctrl+space"}});
  start_keys();
  down(VK_LCONTROL);
  down(VK_SPACE);
  ASSERT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  ASSERT_TRUE(drive([&] { return unregister_via_manager(*app_, ShortcutBinding{"transcribe", "", "", "", ""}); }));
  // No settle() in between: the release must already be in the queue when the unregistering is
  // answered.
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  up(VK_SPACE);
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty()) << "the real release finds nothing held";

  // The first half removed the binding, so it is registered again before suspension is tried.
  ASSERT_TRUE(register_binding("transcribe", "ctrl+space"));
  down(VK_LCONTROL);
  down(VK_SPACE);
  ASSERT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
  drive([&] { suspend_all_shortcuts(*app_); });
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe released"});
  up(VK_SPACE);
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty());
}

TEST_F(KeysManagerTest, ThreeFailedListenerStartsLogOneErrorThenTheStartIsAWarning) {
  keyboard_->fail_thread_creations(3, std::make_error_code(std::errc::resource_unavailable_try_again), "<unnamed>");
  bind({{"transcribe", "ctrl+super"}});
  auto started = drive([this] { return init_vimse_keys_shortcuts(*app_); });
  // Set-up succeeds without a listener: the manager runs and keeps trying, so the failures do not
  // reach the caller.
  ASSERT_TRUE(started);
  EXPECT_FALSE(keys_listener_running.load());
  // The retries wait in test time, so larger steps get past the three failures sooner.
  drive([this] { keyboard_->wait_for_hook_threads(); }, 100ms);
  settle();
  EXPECT_TRUE(keys_listener_running.load());
  std::size_t errors = 0;
  for (const auto& m : log_.messages("vimse_app_lib::shortcut::vimse_keys"))
    if (m.find("vimse-keys listener unavailable") != std::string::npos) ++errors;
  // Three failed starts must leave one error in the log, not one for each attempt.
  EXPECT_EQ(errors, 1u);
  EXPECT_TRUE(log_.contains("vimse-keys listener started after earlier failures"));
  // The bindings registered while no listener ran work once it does.
  down(VK_LCONTROL);
  down(VK_LWIN);
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
}

TEST_F(KeysManagerTest, AManagerThreadThatCannotStartIsAnErrorNotTheEnd) {
  keyboard_->fail_thread_creation(std::make_error_code(std::errc::resource_unavailable_try_again));
  // Called without drive(): no manager thread comes to life, so nothing waits for the clock.
  auto started = init_vimse_keys_shortcuts(*app_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().rfind("failed to spawn thread", 0), 0u) << started.error();
  // A failed start leaves no state in the application, so the fixture's shutdown finds no manager
  // to stop.
  EXPECT_EQ(vimse_keys_state(*app_), nullptr);
}

TEST(VimseKeysEvent, PayloadsNameTheHeldSidesAndTheKey) {
  using vimse_keys::Key;
  using vimse_keys::Modifiers;
  struct Case {
    vimse_keys::KeyEvent event;
    std::string json;
  };
  // The modifiers list names only modifiers without a side, while the hotkey string also carries
  // the sided ones. In the last row right Win is missing from the list but appears as super_right,
  // and Fn is in the list but not in the string. A release that leaves nothing held gives an empty
  // string.
  const std::vector<Case> cases = {
      {{Modifiers::CTRL_LEFT, Modifiers::CTRL_LEFT, true, std::nullopt},
       R"({"modifiers":[],"key":null,"is_key_down":true,"hotkey_string":"ctrl_left"})"},
      {{std::nullopt, Modifiers::CTRL_LEFT, true, Key::A},
       R"({"modifiers":[],"key":"a","is_key_down":true,"hotkey_string":"ctrl_left+a"})"},
      {{Modifiers::CTRL_LEFT, Modifiers{}, false, std::nullopt},
       R"({"modifiers":[],"key":null,"is_key_down":false,"hotkey_string":""})"},
      {{std::nullopt, Modifiers::CTRL | Modifiers::WIN_RIGHT | Modifiers::FN, true, Key::Space},
       R"({"modifiers":["ctrl","fn"],"key":"space","is_key_down":true,"hotkey_string":"ctrl+super_right+space"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(vimse_keys_event_json(vimse_keys_event_of(c.event)), c.json);
}

// Adds a window and a listener that stores the payloads sent to the pages. They may arrive on
// another thread, so the mutex guards the list and the condition variable wakes wait_for_events().
class KeyRecording : public KeysManagerTest {
 protected:
  void SetUp() override {
    KeysManagerTest::SetUp();
    shell::WindowConfig main;
    main.label = "main";
    window_ = app_->create_window(main).value();
    app_->listen("vimse-keys-event", [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(json);
      changed_.notify_all();
    });
  }
  std::vector<std::string> wait_for_events(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The limit is in real time. If it runs out, the expectation fails and the shorter list is
    // returned, so callers check the size before they index it.
    EXPECT_TRUE(changed_.wait_for(lock, 20s, [&] { return events_.size() >= n; })) << "only " << events_.size();
    return events_;
  }
  // The recording threads have ended: those the test stopped, or those that ended on their own.
  void end_of_thread() {
    auto state = vimse_keys_state(*app_);
    std::vector<base::Thread> threads = std::move(state->recording_session.lock()->threads);
    for (auto& t : threads) t.join();
  }

  std::shared_ptr<shell::Window> window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST_F(KeyRecording, LeftCtrlAndAReachThePagesAndNothingFires) {
  bind({{"transcribe", "ctrl+a"}});
  start_keys();
  ASSERT_TRUE(drive([&] { return start_vimse_keys_recording(*app_, "transcribe"); }));
  // The recording listener's hooks are in place beside the manager's.
  keyboard_->wait_for_hook_threads(2);
  keyboard_->press(VK_LCONTROL);
  // Ctrl+A is the dictation binding, so this key press could be withheld if the binding were still
  // live.
  EXPECT_TRUE(keyboard_->press('A')) << "nothing is withheld while keys are recorded";
  keyboard_->release('A');
  keyboard_->release(VK_LCONTROL);
  // The four events are Ctrl down, A down, A up and Ctrl up, so index 1 is the full chord and
  // index 3 the state with nothing held.
  const auto events = wait_for_events(4);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[1], R"({"modifiers":[],"key":"a","is_key_down":true,"hotkey_string":"ctrl_left+a"})");
  EXPECT_EQ(events[3], R"({"modifiers":[],"key":null,"is_key_down":false,"hotkey_string":""})");
  // Lets the manager work through the same keys first, or the empty queue would prove nothing.
  settle();
  EXPECT_TRUE(coordinator().empty()) << "the bindings are suspended while recording";
  // A second start is refused, and the bindings stay suspended for the recording that runs.
  auto again = drive([&] { return start_vimse_keys_recording(*app_, "transcribe"); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Already recording");
  down(VK_LCONTROL);
  down('A');
  up('A');
  up(VK_LCONTROL);
  EXPECT_TRUE(coordinator().empty()) << "the refusal brought no binding back";
  ASSERT_TRUE(drive([&] { return stop_vimse_keys_recording(*app_); }));
  // Joined without moving the clock: a stop has to end the thread by itself, not through the time
  // limit.
  end_of_thread();
  down(VK_LCONTROL);
  down('A');
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
}

TEST_F(KeyRecording, EndsWhenTheWindowIsHiddenOrAfterAMinute) {
  bind({{"transcribe", "ctrl+a"}});
  start_keys();
  ASSERT_TRUE(drive([&] { return start_vimse_keys_recording(*app_, "transcribe"); }));
  ASSERT_TRUE(window_->hide());
  // Nobody calls stop here. The clock moves so that the recording thread's own waits end and it
  // can leave.
  drive([&] { end_of_thread(); });
  auto state = vimse_keys_state(*app_);
  EXPECT_FALSE(state->recording_mode_on.load());
  EXPECT_EQ(*state->recording_listener.lock(), nullptr);

  ASSERT_TRUE(window_->show());
  ASSERT_TRUE(drive([&] { return start_vimse_keys_recording(*app_, "transcribe"); }));
  // One second short of the limit the recording must still be on. The steps of 100 ms below then
  // carry it past the end.
  clock_.advance(kKeyRecordingLimit - 1s);
  EXPECT_TRUE(state->recording_mode_on.load());
  drive([&] { end_of_thread(); }, 100ms);
  EXPECT_FALSE(state->recording_mode_on.load());
  // The shortcuts are back.
  down(VK_LCONTROL);
  down('A');
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
}

}  // namespace
}  // namespace vimse
