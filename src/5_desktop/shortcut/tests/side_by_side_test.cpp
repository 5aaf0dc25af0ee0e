// The shortcut commands from two pages at once, through the application's command table: binding
// changes beside each other and beside the keyboard switch, and key recording started and
// stopped by two pages together. Afterwards the live registrations are the stored bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <thread>

#include "7_commands/commands/command_table.hpp"
#include "keys_fixture.hpp"
#include "shell/services.hpp"

namespace vimse {
namespace {

using platform::VK_LCONTROL;
using platform::VK_LSHIFT;

// Each combination is ctrl+shift and one letter, which both back ends can carry.
std::string combination(char letter) { return fmt::format("ctrl+shift+{}", static_cast<char>(letter - 'A' + 'a')); }

// Sends shortcut commands from two pages at once and then compares the stored binding with what is
// live. side_by_side() releases both pages' calls together while the test clock moves. The live
// side is read from the framework service's registrations, or found by pressing chords through
// letters_that_dictate(). Either page may win a race, so the tests check that the states agree
// rather than who came first.
class SideBySide : public testing::KeysFixture {
 protected:
  // The base SetUp calls this while it builds the application. table_ is set at construction, so
  // it exists by then, and the handler's copy of the pointer keeps the table alive.
  shell::InvokeHandler invoke_handler() override {
    return [table = table_](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); };
  }
  void SetUp() override {
    KeysFixture::SetUp();
    // With post-processing off, the dictation shortcut is the one binding expected to be
    // registered, which lets the tests compare the whole list of registrations.
    store_->update([](AppSettings& s) {
      s.post_process_enabled = false;
      s.bindings["transcribe"].current_binding = combination('A');
      return true;
    });
    shell::WindowConfig main;
    main.label = "main";
    window_ = app_->create_window(main).value();
  }
  void TearDown() override {
    // Commands on the runtime may use the application and the store, so the runtime stops before
    // the base class takes those down.
    runtime_->shutdown();
    KeysFixture::TearDown();
  }

  // Both pages speak for the same window, "main", and differ only in the page name. A command that
  // has not answered at once fails the expectation and gives back a failed reply, so callers can
  // read the result either way.
  shell::CommandReply call_from(const std::string& page, std::string name, std::string payload = "{}") {
    shell::InvokeMessage message{std::move(name), {shell::InvokeBody::Kind::Json, std::move(payload)}, "main", {}};
    message.page = page;
    shell::InvokeOutcome out = app_->invoke(std::move(message));
    EXPECT_TRUE(out.reply) << "an immediate command answers at once";
    return out.reply ? *out.reply : shell::CommandReply{false, "\"<pending>\""};
  }

  // Two pages' calls released together; each page's answers in order.
  std::pair<std::vector<shell::CommandReply>, std::vector<shell::CommandReply>> side_by_side(
      std::vector<std::pair<std::string, std::string>> a, std::vector<std::pair<std::string, std::string>> b) {
    std::vector<shell::CommandReply> from_a, from_b;
    // Neither page sends its first call until both threads have arrived here, which makes the
    // calls overlap.
    std::latch go(2);
    // A command may wait for the keys manager, whose waits end only as the test clock moves. Page
    // A runs on the driven thread and joins page B before it returns, so both lists are complete
    // when they are read.
    drive([&] {
      std::thread page_b([&] {
        go.arrive_and_wait();
        for (auto& [name, payload] : b) from_b.push_back(call_from("page-b", name, payload));
      });
      go.arrive_and_wait();
      for (auto& [name, payload] : a) from_a.push_back(call_from("page-a", name, payload));
      page_b.join();
    });
    return {std::move(from_a), std::move(from_b)};
  }

  static std::pair<std::string, std::string> change_to(char letter) {
    // The doubled braces come out as single ones: 'B' gives
    // {"id":"transcribe","binding":"ctrl+shift+b"}.
    return {"change_binding", fmt::format(R"({{"id":"transcribe","binding":"{}"}})", combination(letter))};
  }

  std::string stored_transcribe() { return store_->read().bindings.at("transcribe").current_binding; }

  // The letters among `letters` whose ctrl+shift chord presses the dictation key with the own hook.
  std::string letters_that_dictate(std::string_view letters) {
    std::string out;
    for (char letter : letters) {
      keyboard_->press(VK_LCONTROL);
      keyboard_->press(VK_LSHIFT);
      // A capital letter's character code is also its virtual-key code, so the letter can be
      // pressed as it is.
      keyboard_->press(static_cast<std::uint16_t>(letter));
      keyboard_->release(static_cast<std::uint16_t>(letter));
      keyboard_->release(VK_LSHIFT);
      keyboard_->release(VK_LCONTROL);
      // Without this the press might still be on its way when the queue is read. Reading empties
      // the queue, so one letter's commands are not counted for the next.
      settle();
      for (const std::string& c : coordinator())
        if (c == "Input transcribe pressed") out.push_back(letter);
    }
    return out;
  }

  // The service reports shortcuts in its own spelling, so the stored text is parsed and rendered
  // before it is compared. The text must parse, since the result is used unchecked.
  std::string rendered(const std::string& text) { return shell::render_shortcut(*shell::parse_shortcut(text)); }

  // Stays above table_: members are initialised in this order, and the table is built on the
  // runtime.
  std::unique_ptr<base::Runtime> runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2});
  std::shared_ptr<commands::CommandTable> table_ = commands::build_command_table(*runtime_);
  std::shared_ptr<shell::Window> window_;
};

TEST_F(SideBySide, TwoPagesChangingTheShortcutLeaveOnlyTheStoredOneRegistered) {
  // Set before the shortcuts are initialised, so that they go to the framework's service, where
  // registered() can list them.
  store_->update([](AppSettings& s) {
    s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
    return true;
  });
  ASSERT_TRUE(call_from("page-a", "initialize_shortcuts").ok);
  for (int round = 0; round < 60; ++round) {
    // Page A walks through B to M and page B through N to Y, so the two never ask for the same
    // letter: round 13 pits C against O.
    const char a = static_cast<char>('B' + round % 12);
    const char b = static_cast<char>('N' + round % 12);
    auto [from_a, from_b] = side_by_side({change_to(a)}, {change_to(b)});
    ASSERT_TRUE(from_a[0].ok && from_b[0].ok) << from_a[0].json << " " << from_b[0].json;
    const std::string stored = stored_transcribe();
    ASSERT_TRUE(stored == combination(a) || stored == combination(b)) << stored;
    // A combination left over from the losing page or from an earlier round would make this list
    // longer.
    ASSERT_EQ(shortcuts_->registered(), std::vector<std::string>{rendered(stored)}) << "round " << round;
  }
}

// The window and the dictation-key guard may set the shortcuts up at once: one own hook starts.
TEST_F(SideBySide, TwoSetUpsAtOnceStartOneOwnHook) {
  const std::pair<std::string, std::string> set_up{"initialize_shortcuts", "{}"};
  auto [from_a, from_b] = side_by_side({set_up}, {set_up});
  EXPECT_TRUE(from_a[0].ok && from_b[0].ok);
  const auto started = log_.messages("vimse_app_lib::shortcut::vimse_keys");
  EXPECT_EQ(std::count(started.begin(), started.end(), "vimse-keys shortcuts initialized"), 1);
  EXPECT_TRUE(log_.contains("Shortcuts already initialized"));
  drive([&] { keyboard_->wait_for_hook_threads(); });
  // B is bound to nothing and serves as the counter-check. A second hook would show up as a
  // repeated "A".
  EXPECT_EQ(letters_that_dictate("AB"), "A");
}

TEST_F(SideBySide, ABindingChangedDuringKeyboardSwitchesIsTheOneLiveAfterwards) {
  start_keys();
  std::vector<std::pair<std::string, std::string>> switches, changes;
  for (int i = 0; i < 10; ++i) {
    switches.push_back({"change_keyboard_implementation_setting", R"({"implementation":"global_shortcut"})"});
    // Each pair ends on the own hook, so that one is active after the last switch.
    switches.push_back({"change_keyboard_implementation_setting", R"({"implementation":"vimse_keys"})"});
  }
  const std::string letters = "BCDEFGHIJKLMNOPQRSTU";
  for (char letter : letters) changes.push_back(change_to(letter));
  auto [switched, changed] = side_by_side(switches, changes);
  for (const auto& reply : switched) EXPECT_TRUE(reply.ok) << reply.json;
  // Position 1 is right after the opening brace, so success has to be the reply's first field.
  for (const auto& reply : changed) EXPECT_EQ(reply.json.find("\"success\":true"), 1u) << reply.json;

  // The own hook again: nothing stays with the framework's service, and of all the combinations
  // only the stored one dictates.
  EXPECT_EQ(store_->read().keyboard_implementation, KeyboardImplementation::VimseKeys);
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{});
  const std::string stored = stored_transcribe();
  // "A" is pressed too, since it was the binding before the changes. The stored text ends in a
  // small letter, which is turned into a capital to match: "ctrl+shift+u" gives "U".
  EXPECT_EQ(letters_that_dictate("A" + letters), std::string(1, stored.back() - 'a' + 'A')) << stored;
}

TEST_F(SideBySide, OfTwoPagesStartingKeyRecordingOneIsRefusedAndTwoStopsEndIt) {
  start_keys();
  auto state = vimse_keys_state(*app_);
  const std::pair<std::string, std::string> start{"start_vimse_keys_recording", R"({"bindingId":"transcribe"})"};
  const std::pair<std::string, std::string> stop{"stop_vimse_keys_recording", "{}"};
  for (int round = 0; round < 30; ++round) {
    auto [from_a, from_b] = side_by_side({start}, {start});
    // Exactly one start may succeed: two successes or two refusals both fail here.
    ASSERT_NE(from_a[0].ok, from_b[0].ok) << "round " << round << ": " << from_a[0].json << " " << from_b[0].json;
    EXPECT_EQ((from_a[0].ok ? from_b : from_a)[0].json, R"("Already recording")");
    EXPECT_TRUE(state->recording_mode_on.load());
    EXPECT_EQ(letters_that_dictate("A"), "") << "the shortcuts stay suspended while a recording runs";

    auto [stopped_a, stopped_b] = side_by_side({stop}, {stop});
    ASSERT_TRUE(stopped_a[0].ok && stopped_b[0].ok) << stopped_a[0].json << " " << stopped_b[0].json;
    EXPECT_FALSE(state->recording_mode_on.load());
    // Read right after the stops and without joining the thread, so the listener must already be
    // cleared when a stop answers.
    EXPECT_EQ(*state->recording_listener.lock(), nullptr);
  }
  // Every recording thread ends on its own once stopped, and the shortcuts are back.
  std::vector<base::Thread> threads = std::move(state->recording_session.lock()->threads);
  // One start succeeds per round, so 30 rounds leave at most 30 threads.
  EXPECT_LE(threads.size(), 30u);
  drive([&] {
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(letters_that_dictate("A"), "A");
}

// Page A records keys while page B switches the keyboard implementation: the switch ends the
// recording (its thread too, though the clock that would time it out stands still), the
// shortcuts move to the framework's service, and A's stop still answers. Whichever lands first,
// no recording outlives the switch.
TEST_F(SideBySide, AKeyboardSwitchEndsAKeyRecordingAndTheStopStillAnswers) {
  start_keys();
  auto state = vimse_keys_state(*app_);
  const std::pair<std::string, std::string> start{"start_vimse_keys_recording", R"({"bindingId":"transcribe"})"};
  const std::pair<std::string, std::string> stop{"stop_vimse_keys_recording", "{}"};
  const std::pair<std::string, std::string> to_global{"change_keyboard_implementation_setting",
                                                      R"({"implementation":"global_shortcut"})"};
  const std::pair<std::string, std::string> to_own{"change_keyboard_implementation_setting",
                                                   R"({"implementation":"vimse_keys"})"};
  int recorded_first = 0;
  for (int round = 0; round < 20; ++round) {
    auto [from_a, from_b] = side_by_side({start}, {to_global});
    ASSERT_TRUE(from_b[0].ok) << from_b[0].json;
    // Both orders are right. The count only goes into the test's properties, to show how often the
    // recording came first.
    if (from_a[0].ok) ++recorded_first;
    else EXPECT_EQ(from_a[0].json, R"("vimse-keys is not the active keyboard implementation")") << "round " << round;
    EXPECT_FALSE(state->recording_mode_on.load()) << "round " << round << ": " << from_a[0].json;
    EXPECT_EQ(*state->recording_listener.lock(), nullptr) << "round " << round;
    // Sent outside drive(), so it has to answer without the clock moving, even when there is no
    // recording left to stop.
    EXPECT_EQ(call_from("page-a", stop.first, stop.second), (shell::CommandReply{true, "null"})) << "round " << round;

    // The threads are moved out under the session's lock and joined after it is released.
    std::vector<base::Thread> threads = std::move(state->recording_session.lock()->threads);
    auto joined = std::async(std::launch::async, [&] {
      for (auto& t : threads) t.join();
    });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "round " << round << ": the recording thread runs on after the switch";
    EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{rendered(combination('A'))}) << "round " << round;

    // Page B has nothing to send. The helper is used because it moves the clock while the switch
    // starts the manager again.
    auto [back, none] = side_by_side({to_own}, {});
    ASSERT_TRUE(back[0].ok) << back[0].json;
    EXPECT_EQ(letters_that_dictate("A"), "A") << "round " << round << ": the shortcuts came back";
  }
  ::testing::Test::RecordProperty("recorded_first", recorded_first);
}

}  // namespace
}  // namespace vimse
