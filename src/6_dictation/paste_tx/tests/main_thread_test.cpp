// The main thread's input requests: the checks at the last moment, the chords and the typed text,
// read back from the simulated keyboard as they were injected.
#include "paste_fixture.hpp"
#include "6_dictation/paste_tx/main_thread.hpp"

namespace vimse::paste_tx::testing {
namespace {

using platform::KeyboardInput;
using platform::KEYEVENTF_KEYUP;
using platform::KEYEVENTF_UNICODE;
constexpr std::uintptr_t kTag = vimse_keys::SIMULATED_INPUT_MARKER;

std::vector<KeyboardInput> click(std::uint16_t vk, std::uint32_t flags = 0) {
  return {{vk, 0, flags, 0, kTag}, {vk, 0, flags | KEYEVENTF_KEYUP, 0, kTag}};
}
std::vector<KeyboardInput> unit(char16_t c) {
  return {{0, static_cast<std::uint16_t>(c), KEYEVENTF_UNICODE, 0, kTag},
          {0, static_cast<std::uint16_t>(c), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, 0, kTag}};
}
std::vector<KeyboardInput> join(std::initializer_list<std::vector<KeyboardInput>> parts) {
  std::vector<KeyboardInput> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<KeyboardInput> kCtrlV = join({{{platform::VK_CONTROL, 0, 0, 0, kTag}},
                                                click('V'),
                                                {{platform::VK_CONTROL, 0, KEYEVENTF_KEYUP, 0, kTag}}});

class MainThreadRequests : public PasteFixture {
 protected:
  PasteTarget notepad_target() { return PasteTarget{true, notepad_, desktop_->process_of(notepad_)}; }
};

TEST_F(MainThreadRequests, TheChordChecksTheModifiersAndTheTargetAtTheLastMoment) {
  ASSERT_TRUE(set_clipboard_text("Hei"));
  struct Case {
    std::string name;
    std::function<void(MainThreadRequests&)> arrange;
    bool target_known;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"Control held", [](auto& t) { t.desktop_->keyboard().set_key_state(platform::VK_CONTROL, true); }, true,
       "a modifier is held"},
      {"the right Windows key held", [](auto& t) { t.desktop_->keyboard().set_key_state(platform::VK_RWIN, true); },
       true, "a modifier is held"},
      {"another window in front", [](auto& t) { t.desktop_->open_app("other.exe"); }, true, "copy instead of pasting"},
      {"another window in front of an unknown target", [](auto& t) { t.desktop_->open_app("other.exe"); }, false,
       std::nullopt},
      {"the target in front", [](auto&) {}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->focus(notepad_);
    c.arrange(*this);
    PasteTarget target = notepad_target();
    target.target_known = c.target_known;
    const auto before = desktop_->keyboard().injected().size();
    auto answer = drive([&] { return paste_chord_request(*app_, target, PasteMethod::CtrlV); });
    const auto all = desktop_->keyboard().injected();
    const std::vector<KeyboardInput> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    for (auto vk : {platform::VK_CONTROL, platform::VK_RWIN}) desktop_->keyboard().set_key_state(vk, false);
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error);
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(sent, kCtrlV);
    }
  }
  EXPECT_EQ(desktop_->received_text(notepad_), "Hei");
}

TEST_F(MainThreadRequests, TheReliableChordNotesItsMomentUnlessTheJobWasGivenUp) {
  for (bool given_up : {true, false}) {
    SCOPED_TRACE(given_up ? "given up" : "waiting for its chord");
    auto job = new_reliable_paste_job(app_.get(), "Hei", "Hei", false, ClipboardHandling::DontModify,
                                      AutoSubmitKey::Enter, clock_);
    job->state.lock()->settled = given_up;
    const auto before = desktop_->keyboard().injected().size();
    auto answer = drive([&] { return reliable_chord_request(*app_, notepad_target(), job, PasteMethod::CtrlV); });
    const auto sent = desktop_->keyboard().injected().size() - before;
    if (given_up) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "copy instead of pasting");
      EXPECT_EQ(sent, 0u);
      EXPECT_FALSE(job->state.lock()->chord_at);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(sent, kCtrlV.size());
      EXPECT_TRUE(job->state.lock()->chord_at);
    }
  }
}

TEST_F(MainThreadRequests, DirectTextTypesCharactersAndTabsAndLineBreaksAsKeysInOneBatch) {
  ASSERT_TRUE(drive([&] { return type_text_request(*app_, "a\tb\nø😀"); }));
  const std::u16string smiley = u"😀";
  EXPECT_EQ(desktop_->keyboard().injected(),
            join({unit(u'a'), click(platform::VK_TAB), unit(u'b'), click(platform::VK_RETURN), unit(u'ø'),
                  unit(smiley[0]), unit(smiley[1])}));
  EXPECT_EQ(desktop_->received_text(notepad_), "a\tb\nø😀");

  auto refused = drive([&] { return type_text_request(*app_, std::string("a\0b", 3)); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(desktop_->keyboard().injected().size(), 14u);
}

TEST_F(MainThreadRequests, ARequestWithoutTheSimulatorOrTheLoopFailsWithItsReason) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto bare = shell::AppBuilder().build(config).value();
  auto answer = std::async(std::launch::async, [&] { return auto_submit_request(*bare, AutoSubmitKey::Enter); });
  while (answer.wait_for(1ms) != std::future_status::ready) bare->run_pending();
  auto got = answer.get();
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("not initialized"), std::string::npos) << got.error();

  // A request that the loop takes and fails on before it answers (the loop reports the fault and
  // goes on) breaks its promise: the caller hears that it was dropped.
  struct Failing final : platform::InputSimulator {
    Answer key(platform::Key, platform::Direction) override { throw std::runtime_error("the simulator failed"); }
    Answer raw(std::uint16_t, platform::Direction) override { throw std::runtime_error("the simulator failed"); }
    Answer text(std::string_view) override { throw std::runtime_error("the simulator failed"); }
  };
  bare->manage(InputSimulatorState{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
      std::make_unique<Failing>())});
  // On a thread of its own that the test can leave behind should it wait for ever.
  auto caller = std::make_shared<std::promise<Answer>>();
  auto dropped = caller->get_future();
  std::thread([app = bare.get(), caller] { caller->set_value(auto_submit_request(*app, AutoSubmitKey::Enter)); })
      .detach();
  bool failed_on_loop = false;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (dropped.wait_for(1ms) != std::future_status::ready) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the caller still waits for a request that is gone";
    try {
      bare->run_pending();
    } catch (const std::runtime_error&) {
      failed_on_loop = true;
    }
  }
  EXPECT_TRUE(failed_on_loop);
  auto lost = dropped.get();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "Main thread dropped the input request");

  bare->request_exit(0);
  auto ended = auto_submit_request(*bare, AutoSubmitKey::Enter);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "Failed to run input on the main thread: the event loop has ended");
}

TEST_F(MainThreadRequests, AChordStopsAtTheFirstRefusedStepAndLetsItsModifiersGo) {
  using platform::Direction;
  using platform::Key;
  struct Case {
    std::function<Answer(platform::InputSimulator&)> chord;
    std::size_t refused;
    std::string error;
    std::vector<platform::KeyEvent> keys;  // the named keys that went through
  };
  const std::vector<Case> cases = {
      {send_ctrl_v, 0, "Failed to press modifier key: refused", {}},
      {send_ctrl_v, 1, "Failed to click V key: refused", {{Key::Control, Direction::Press}, {Key::Control, Direction::Release}}},
      {send_shift_insert, 1, "Failed to click Insert key: refused", {{Key::Shift, Direction::Press}, {Key::Shift, Direction::Release}}},
      {send_ctrl_shift_v, 1, "Failed to press Shift key: refused", {{Key::Control, Direction::Press}, {Key::Control, Direction::Release}}},
      {send_ctrl_shift_v, 3, "Failed to release Shift key: refused",
       {{Key::Control, Direction::Press}, {Key::Shift, Direction::Press}, {Key::Shift, Direction::Release},
        {Key::Control, Direction::Release}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    platform::SimulatedInput input;
    input.fail_event(c.refused, "refused");
    auto answer = c.chord(input);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(input.events(), c.keys);
  }
}

}  // namespace
}  // namespace vimse::paste_tx::testing
