// A dictation from the key press into a simulated notepad by each paste method, and the paste
// step's copy when a guard refuses the chord: the real coordinator, recording manager, engine
// worker and history, the paste's input requests run by this thread as the main thread.
#include <gtest/gtest.h>

#include <future>

#include "actions/paste_handover.hpp"
#include "platform/clipboard.hpp"
#include "clipboard/clipboard_text.hpp"
#include "commands/shortcut_init.hpp"
#include "dictation_fixture.hpp"
#include "kvisl/auto_rett/auto_rett.hpp"
#include "listener/listener.hpp"
#include "paste_tx/paste.hpp"
#include "paste_tx/reliable.hpp"
#include "shortcut/vimse_keys.hpp"
#include "platform/simulated_desktop.hpp"
#include "base/unicode.hpp"

namespace vimse::actions::testing {
namespace {

// Reads the clipboard as a foreign program would, so the tests compare what an outside application
// can paste. Nothing comes back when no Unicode text is there.
std::optional<std::string> clipboard_text() {
  auto bytes = platform::system_clipboard().read_as_other_program(platform::kCfUnicodeText);
  return bytes ? platform::text_of_unicode_bytes(*bytes) : std::nullopt;
}

class PasteRoad : public DictationFixture {
 protected:
  // The clipboard, the last clipboard write and the last paste are process-wide, so they are reset
  // here before the test puts its own state in. Otherwise an earlier test's paste could change
  // what this one pastes.
  void SetUp() override {
    DictationFixture::SetUp();
    platform::system_clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
    *::kvisl::auto_rett::last_paste().lock() = ::kvisl::auto_rett::LastPaste{};
    desktop_ = std::make_unique<platform::SimulatedDesktop>();
    notepad_ = desktop_->open_app("notepad.exe", "Notepad");
    app_->manage(InputSimulatorState{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
        platform::make_input_simulator(vimse_keys::SIMULATED_INPUT_MARKER))});
    app_->listen("paste-error", [this](std::string_view) { ++paste_errors_; });
    // From here on the paste's waits follow the manual clock, which moves only while serve_until
    // runs.
    paste_tx::set_paste_clock(&paste_clock_);
    // The user's earlier clipboard content. Finding "gammel" afterwards means the paste put it
    // back or never touched it; finding the dictated text means the step ended in a copy.
    platform::system_clipboard().write_as_other_program(
        {{platform::kCfUnicodeText, platform::unicode_text_bytes("gammel")}});
  }
  void TearDown() override {
    // Must come first: a reliable job still running uses the manual clock and the simulated
    // desktop, and it can only finish while serve_until moves that clock.
    EXPECT_TRUE(serve_until([] { return paste_tx::current_reliable_job() == nullptr && dictation_ended(); }));
    paste_tx::set_paste_clock(nullptr);
    desktop_.reset();
    DictationFixture::TearDown();
    platform::system_clipboard().reset();
  }

  // This thread as the main thread: the posted requests run, and the paste's clock moves at most
  // five times as fast as real time while something waits on it.
  template <class Done>
  bool serve_until(Done done, std::chrono::milliseconds limit = 60s) {
    // The limit is measured in real time. The paste clock stands still when nothing waits on it,
    // so it could not end a stuck test.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app_->run_pending();
      // A step of 5 ms for each turn means that a 3 s wait on the paste clock takes 600 turns,
      // with the posted requests served before each step.
      if (paste_clock_.waiters() > 0) paste_clock_.advance(5ms);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Runs one whole dictation: key down, audio fed into the simulated stream, key up, then serving
  // the main thread's requests until the text has been delivered.
  void dictate() {
    // Counted before the key press, so that a completion left by an earlier dictation in the same
    // test is not taken for this one.
    const auto before = completions().size();
    handle_shortcut(*app_, "transcribe", "ctrl+super", true);
    ASSERT_TRUE(wait_until([&] { return rm_->take_live.load(); }));
    auto stream = backend_->wait_for_stream();
    // Feeds blocks of 480 samples, with a shorter last one: 1000 samples go in as 480, 480 and 40.
    for (std::size_t at = 0; at < audio_.size(); at += 480)
      stream->push(std::span<const float>(audio_).subspan(at, std::min<std::size_t>(480, audio_.size() - at)));
    handle_shortcut(*app_, "transcribe", "ctrl+super", false);
    // The completion alone is not enough. Waiting for take_processing to clear as well lets a
    // following dictate call start after this take's processing has ended.
    ASSERT_TRUE(serve_until([&] { return completions().size() > before && !take_processing.load(); }));
  }

  // Builds a hand-over for a take that stopped just now. The generation and both dictation ids are
  // read from the live counters, so the paste step sees it as the current and newest dictation. A
  // test makes it stale by changing a field afterwards.
  PasteHandOver handover(std::string text) {
    PasteHandOver h;
    h.app = app_.get();
    h.final_text = text;
    h.raw_text = text;
    h.paste_started = base::system_clock().monotonic();
    h.stop_moment = h.paste_started;
    h.recording = rm_;
    h.take_generation = rm_->take_id.load();
    h.dictation_id = dictation_counter.load();
    h.newest_dictation_id = dictation_counter.load();
    h.samples = 16000;
    return h;
  }
  // The step runs on a thread of its own because its input requests are served by this one. Run
  // inline, a step that waits for such a request would wait for itself.
  void paste_step(PasteHandOver h) {
    const auto before = completions().size();
    std::thread paste([h = std::move(h)]() mutable { run_paste_step(std::move(h)); });
    // EXPECT rather than ASSERT: a return here would destroy a thread that is still joinable,
    // which ends the whole process.
    EXPECT_TRUE(serve_until([&] { return completions().size() > before; }));
    paste.join();
  }

  // Open to the tests' tables.
 public:
  base::ManualClock paste_clock_;
  std::unique_ptr<platform::SimulatedDesktop> desktop_;
  platform::WindowHandle notepad_ = 0;
  // Atomic, so that the listener may count from another thread than the test's.
  std::atomic<int> paste_errors_{0};
};

// The full road for each method and both paste implementations. The window must receive exactly
// the completion's text, and the clipboard must end with the user's old content.
TEST_F(PasteRoad, ASpokenSentenceReachesTheNotepadByEveryMethod) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  start_coordinator();
  struct Case {
    PasteMethod method;
    bool reliable;
  };
  for (const Case& c : {Case{PasteMethod::CtrlV, true}, Case{PasteMethod::CtrlV, false},
                        Case{PasteMethod::ShiftInsert, true}, Case{PasteMethod::CtrlShiftV, false},
                        Case{PasteMethod::Direct, false}}) {
    SCOPED_TRACE(std::string(c.reliable ? "reliable " : "legacy ") + std::to_string(static_cast<int>(c.method)));
    // A new window for each case, so its received text holds nothing from the case before.
    const auto window = desktop_->open_app("notepad.exe", "Notepad");
    settings_->update([&](AppSettings& s) {
      s.paste_method = c.method;
      s.reliable_paste = c.reliable;
      // With joining on, a paste soon after another could gain a leading space and differ from the
      // completion's text.
      s.kvisl.gesture.join_space = false;
      return true;
    });
    dictate();
    const auto done = completion();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TranscriptionOutcome::typed);
    EXPECT_NE(base::unicode::to_lower(done->text).find("verden"), std::string::npos) << done->text;
    EXPECT_EQ(desktop_->received_text(window), done->text);
    // A reliable job can outlive the completion, and the clipboard is only compared once it is
    // gone. Without a job this returns at once.
    ASSERT_TRUE(serve_until([] { return paste_tx::current_reliable_job() == nullptr; }));
    EXPECT_EQ(clipboard_text(), "gammel");
  }
  EXPECT_EQ(paste_errors_.load(), 0);
}

// Each guard is tried with both paste implementations. The expected result is the same throughout:
// the outcome is still typed, the text is on the clipboard and the notepad has received nothing.
TEST_F(PasteRoad, EachGuardCopiesTheTextInstead) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(PasteRoad&)> arrange;
  };
  // Each row arranges one reason to refuse the chord, starting from the notepad in front. The last
  // row needs its line break: pasted into a console, it could run "dir" as a command.
  const std::vector<Case> cases = {
      {"a modifier held", "Hei der", [](PasteRoad& t) { t.desktop_->keyboard().set_key_state(platform::VK_LWIN, true); }},
      {"another window than at the stop", "Hei der",
       [](PasteRoad& t) {
         // The recorded target is the notepad, under the current dictation's id. Opening another
         // application afterwards makes the front window differ from it.
         record_dictation_target(DictationTarget{dictation_counter.load(), true, t.notepad_, t.desktop_->process_of(t.notepad_)});
         t.desktop_->open_app("other.exe");
       }},
      {"an elevated application", "Hei der",
       [](PasteRoad& t) { t.desktop_->set_integrity(t.desktop_->process_of(t.notepad_), platform::kHighIntegrity); }},
      {"lines into a console", "dir\nexit", [](PasteRoad& t) { t.desktop_->open_app("cmd.exe", "ConsoleWindowClass"); }},
  };
  for (bool reliable : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (reliable ? " (reliable)" : " (legacy)"));
      settings_->update([&](AppSettings& s) {
        s.paste_method = PasteMethod::CtrlV;
        s.reliable_paste = reliable;
        return true;
      });
      // Two of the rows leave another window in front and one leaves a recorded target. Both are
      // undone before the next row, so that a row is refused for its own reason only.
      dictation_targets().lock()->clear();
      desktop_->focus(notepad_);
      c.arrange(*this);
      paste_step(handover(c.text));
      // The key and the integrity level are put back whichever row ran; for the other rows this
      // changes nothing.
      desktop_->keyboard().set_key_state(platform::VK_LWIN, false);
      desktop_->set_integrity(desktop_->process_of(notepad_), platform::kMediumIntegrity);
      const auto done = completion();
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(done->outcome, TranscriptionOutcome::typed);
      // The copy carries Windows line endings: "dir\nexit" is expected as "dir\r\nexit".
      EXPECT_EQ(clipboard_text(), crlf_line_endings(c.text));
      EXPECT_EQ(desktop_->received_text(notepad_), "");
      EXPECT_FALSE(::kvisl::auto_rett::last_paste().lock()->pasted_at) << "a copy clears the last paste";
    }
  }
  EXPECT_EQ(paste_errors_.load(), 0);
}

// Covers three endings of the paste step: a cancelled take leaves no trace, a changed front gives
// a copy that counts as typed, and a failed script gives a copy that counts as failed and raises
// paste-error.
TEST_F(PasteRoad, ThePasteStepCopiesWhenTheFrontChangedAndReportsAFailedPaste) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    return true;
  });
  // Cancelled after the hand-over: nothing pasted or copied, no completion.
  {
    auto h = handover("Hei");
    // One past the live take id, so the hand-over no longer belongs to the current take.
    h.take_generation += 1;
    const auto before = completions().size();
    // Called directly on this thread, which works because a cancelled step returns without needing
    // an input request served.
    run_paste_step(std::move(h));
    EXPECT_EQ(completions().size(), before);
    EXPECT_EQ(clipboard_text(), "gammel");
  }
  struct Case {
    std::string name;
    std::function<void(PasteRoad&)> arrange;
  };
  // Each row sets one record that the step compares with the window in front. In the last row the
  // notepad's process id plus one serves as a process that cannot be the one in front.
  const std::vector<Case> cases = {
      {"the pill in front",
       [](PasteRoad& t) { vimse::set_pill_window_handle(t.desktop_->open_own_window("VimsePill")); }},
      {"no usable window at the stop",
       [](PasteRoad&) { record_dictation_target(DictationTarget{dictation_counter.load(), false, 0, 0}); }},
      {"another program in front than at the stop",
       [](PasteRoad& t) {
         *dictation_app_context().lock() = DictationAppContext{true, t.desktop_->process_of(t.notepad_) + 1,
                                                               dictation_counter.load(), false, AppKind::Annet};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->focus(notepad_);
    // These records are process-wide. Left over from the row before, one of them could cause the
    // copy by itself, and the current row would prove nothing.
    dictation_targets().lock()->clear();
    dictation_app_context().lock()->reset();
    vimse::set_pill_window_handle(std::nullopt);
    c.arrange(*this);
    paste_step(handover("Hei der"));
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::typed);
    EXPECT_EQ(clipboard_text(), "Hei der");
    EXPECT_EQ(desktop_->received_text(notepad_), "");
  }
  // The last row's records go before the script case, which must reach the script rather than stop
  // at a guard.
  vimse::set_pill_window_handle(std::nullopt);
  dictation_targets().lock()->clear();
  dictation_app_context().lock()->reset();
  // None of the copies so far counts as an error, so the single error expected at the end comes
  // from the script alone.
  EXPECT_EQ(paste_errors_.load(), 0);

  // A failed script: the text is copied and the failure reported.
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::ExternalScript;
    // A program that does nothing but exit with a failure status.
    s.external_script_path = "/bin/false";
    return true;
  });
  desktop_->focus(notepad_);
  paste_step(handover("Skript"));
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::failed);
  EXPECT_EQ(clipboard_text(), "Skript");
  EXPECT_EQ(paste_errors_.load(), 1);
}

// A space is put in front only when the last paste was recent, went to the same process, did not
// end in a line break and no key was typed since, and when the new text starts with a letter or
// digit.
TEST_F(PasteRoad, AJoiningSpaceContinuesTheLastPasteIntoTheSameApplication) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::Direct;
    s.kvisl.gesture.join_space = true;
    return true;
  });
  using ::kvisl::auto_rett::LastPaste;
  // From the system clock, as handover takes its paste_started, and not from the manual paste
  // clock. The ages in the table are relative to this one moment.
  const auto now = base::system_clock().monotonic();
  struct Case {
    std::string name;
    std::function<void(LastPaste&, std::uint32_t)> record;
    std::string text;
    std::string received;
  };
  // The record of a paste that allows joining: made now, with the present key count, the same
  // process and no line break at its end. The later rows each spoil one of these values, and the
  // last row empties the record.
  const auto recent = [now](LastPaste& r, std::uint32_t pid) {
    r = LastPaste{now, typed_key_count.load(), pid, false};
  };
  // With the recent record "der" arrives as " der", while ", og" and " og" arrive unchanged. The
  // 181 s row lies just past the limit that its name gives.
  const std::vector<Case> cases = {
      {"a letter", recent, "der", " der"},
      {"a digit", recent, "3 ting", " 3 ting"},
      {"a comma", recent, ", og", ", og"},
      {"a space", recent, " og", " og"},
      {"after 180 s", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now - 181s, typed_key_count.load(), pid, false}; }, "der", "der"},
      {"after a line break", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, typed_key_count.load(), pid, true}; }, "der", "der"},
      {"after a typed key", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, typed_key_count.load() - 1, pid, false}; }, "der", "der"},
      {"into another application", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, typed_key_count.load(), pid + 1, false}; }, "der", "der"},
      {"after a failed paste", [](LastPaste& r, std::uint32_t) { r = LastPaste{}; }, "der", "der"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = desktop_->open_app("notepad.exe");
    // The window is opened first because the record needs its process id. The lock ends with this
    // statement, leaving the record free for the paste step.
    c.record(*::kvisl::auto_rett::last_paste().lock(), desktop_->process_of(window));
    paste_step(handover(c.text));
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::typed);
    EXPECT_EQ(desktop_->received_text(window), c.received);
  }
}

// Holds Ctrl down for the whole test and ends the recording after 5 s on the paste clock. The
// paste must keep waiting through the recording and give up 3 s later, that is at about 8 s.
TEST_F(PasteRoad, AModifierHeldWhileTheDictationRecordsIsWaitedForUntilThreeSecondsAfterIt) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    return true;
  });
  base::log::ScopedCapture logs;
  desktop_->keyboard().set_key_state(platform::VK_CONTROL, true);
  rm_->take_live.store(true);
  const auto start = paste_clock_.monotonic();
  // The wait runs on another thread, while this one moves the clock and serves the requests.
  auto pasted = std::async(std::launch::async, [&] { return paste_tx::paste_transcript(*app_, "Hei"); });
  std::optional<base::Instant> recording_ended;
  ASSERT_TRUE(serve_until([&] {
    // 5 s is longer than the 3 s limit on purpose: a limit counted from the start of the paste
    // would run out before the recording ends.
    if (!recording_ended && paste_clock_.monotonic() - start >= 5s) {
      rm_->take_live.store(false);
      recording_ended = paste_clock_.monotonic();
    }
    return pasted.wait_for(0s) == std::future_status::ready;
  }));
  auto result = pasted.get();
  desktop_->keyboard().set_key_state(platform::VK_CONTROL, false);
  // Unset means that the paste returned while the recording was still running.
  ASSERT_TRUE(recording_ended);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "copy instead of pasting");
  EXPECT_GE(paste_clock_.monotonic() - *recording_ended, 3s);
  // The 50 ms are room for ten clock steps of 5 ms between the end of the wait and this reading.
  EXPECT_LT(paste_clock_.monotonic() - *recording_ended, 3s + 50ms);
  EXPECT_TRUE(logs.contains("[paste] no chord (StillHeld); copying instead"));
  EXPECT_EQ(desktop_->received_text(notepad_), "");
}

}  // namespace
}  // namespace vimse::actions::testing
