// A dictation from the key press into a simulated notepad by each paste method, and the paste
// step's copy when a guard refuses the chord: the real coordinator, recording manager, engine
// worker and history, the paste's input requests run by this thread as the main thread.
#include <gtest/gtest.h>

#include <future>

#include "6_dictation/actions/paste_handover.hpp"
#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "7_commands/commands/shortcut_init.hpp"
#include "dictation_fixture.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "listener/listener.hpp"
#include "6_dictation/paste_tx/main_thread.hpp"
#include "6_dictation/paste_tx/paste.hpp"
#include "6_dictation/paste_tx/reliable.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "platform/simulated_desktop.hpp"
#include "base/unicode.hpp"

namespace vimse::actions::testing {
namespace {

// Pastes dictated text into a simulated notepad and checks what the window received, what the
// clipboard holds and which outcome was told. The test thread plays the main thread: while another
// thread pastes, serve_until runs the posted requests and moves the paste's manual clock, so a
// test that merely blocked would hold up the paste it waits for. dictate goes the whole way from
// the key press, while paste_step begins at the input that handover fills in. The clipboard starts
// with "gammel" from another program, which tells a kept or restored clipboard from one that holds
// the dictation. FakePaste replaces the services to show the order of the step's calls.
std::optional<std::string> clipboard_text() {
  auto bytes = platform::system_clipboard().read_as_other_program(platform::kCfUnicodeText);
  return bytes ? platform::text_of_unicode_bytes(*bytes) : std::nullopt;
}

class PasteRoad : public DictationFixture {
 protected:
  void SetUp() override {
    // First, because the simulator and the listener below are put on the app_ that the base
    // fixture provides.
    DictationFixture::SetUp();
    // The clipboard and the two records after it belong to the process, not to the fixture;
    // without the resets one test's paste would count as the next one's last.
    platform::system_clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
    *::kvisl::auto_rett::last_paste().lock() = ::kvisl::auto_rett::LastPaste{};
    desktop_ = std::make_unique<platform::SimulatedDesktop>();
    notepad_ = desktop_->open_app("notepad.exe", "Notepad");
    app_->manage(InputSimulatorState{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
        platform::make_input_simulator(vimse_keys::SIMULATED_INPUT_MARKER))});
    app_->listen("paste-error", [this](std::string_view) { ++paste_errors_; });
    // Only the clock's address is handed over, and the clock is a member of this fixture, so
    // TearDown has to take it back before the fixture is gone.
    paste_tx::set_paste_clock(&paste_clock_);
    platform::system_clipboard().write_as_other_program(
        {{platform::kCfUnicodeText, platform::unicode_text_bytes("gammel")}});
  }
  void TearDown() override {
    // Waits before anything is taken away: a reliable job still under way needs this thread to run
    // its requests and the manual clock to move, and the next line removes that clock.
    EXPECT_TRUE(serve_until([] { return paste_tx::current_reliable_job() == nullptr && dictation_ended(); }));
    paste_tx::set_paste_clock(nullptr);
    desktop_.reset();
    DictationFixture::TearDown();
    platform::system_clipboard().reset();
  }

  // This thread as the main thread: the posted requests run, and the paste's clock moves at most
  // five times as fast as real time while something waits on it.
  template <class Done>
  bool serve_until(Done done) {
    // The limit runs in real time, since the paste's clock stands still while nothing waits on it.
    // A condition that never comes true gives false, not a hang.
    const auto end = std::chrono::steady_clock::now() + base::testing::kEventLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app_->run_pending();
      // Moving only with a waiter present keeps a paste's time limits from being used up before it
      // has begun to wait.
      if (paste_clock_.waiters() > 0) paste_clock_.advance(5ms);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  void dictate() {
    const auto before = completions().size();
    press_play_and_release();
    // A failed ASSERT leaves dictate but not its caller, which therefore checks the completion for
    // itself.
    ASSERT_TRUE(serve_until([&] { return completions().size() > before && !take_processing.load(); }));
  }

  PasteHandOver handover(std::string text) {
    PasteHandOver h;
    h.services = app_paste_services(*app_);
    h.final_text = text;
    h.raw_text = text;
    h.paste_started = base::system_clock().monotonic();
    h.stop_moment = h.paste_started;
    h.recording = rm_;
    // The generation here and the two ids below are read as they stand now, so the hand-over
    // counts as current. Tests make it stale by raising take_generation.
    h.take_generation = rm_->take_id.load();
    h.dictation_id = dictations_->load();
    h.newest_dictation_id = dictations_->load();
    h.samples = 16000;
    h.record = record_;
    return h;
  }
  void paste_step(PasteHandOver h) {
    const auto before = completions().size();
    // The step posts requests to the main thread and waits for them, so it cannot run here. The
    // join comes after serve_until for the same reason: joining first would leave nobody to run
    // those requests.
    std::thread paste([h = std::move(h)]() mutable { run_paste_step(std::move(h)); });
    EXPECT_TRUE(serve_until([&] { return completions().size() > before; }));
    paste.join();
  }

  // Open to the tests' tables.
 public:
  base::ManualClock paste_clock_;
  std::unique_ptr<platform::SimulatedDesktop> desktop_;
  platform::WindowHandle notepad_ = 0;
  // Atomic so that the listener may count from whichever thread tells the event.
  std::atomic<int> paste_errors_{0};
};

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
    // A new notepad for each case starts empty, so its whole text can be compared with the
    // completion's.
    const auto window = desktop_->open_app("notepad.exe", "Notepad");
    settings_->update([&](AppSettings& s) {
      s.paste_method = c.method;
      s.reliable_paste = c.reliable;
      // A joining space would put a character before the text in the window that the completion's
      // text lacks.
      s.kvisl.gesture.join_space = false;
      return true;
    });
    dictate();
    const auto done = completion();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TranscriptionOutcome::typed);
    // Looks for one word in any case, since the wording comes from the engine; the next check then
    // demands that window and completion agree exactly.
    EXPECT_NE(base::unicode::to_lower(done->text).find("verden"), std::string::npos) << done->text;
    EXPECT_EQ(desktop_->received_text(window), done->text);
    // The completion may come before a reliable paste has put the old clipboard back, so its job
    // has to end before the clipboard is read.
    ASSERT_TRUE(serve_until([] { return paste_tx::current_reliable_job() == nullptr; }));
    EXPECT_EQ(clipboard_text(), "gammel");
  }
  EXPECT_EQ(paste_errors_.load(), 0);
}

TEST_F(PasteRoad, EachGuardCopiesTheTextInstead) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(PasteRoad&)> arrange;
  };
  const std::vector<Case> cases = {
      {"a modifier held", "Hei der", [](PasteRoad& t) { t.desktop_->keyboard().set_key_state(platform::VK_LWIN, true); }},
      {"another window than at the stop", "Hei der",
       [this](PasteRoad& t) {
         // The notepad is recorded as this dictation's target, then the next line opens another
         // program in front of it, so target and front differ.
         record_->record_target(DictationTarget{dictations_->load(), true, t.notepad_, t.desktop_->process_of(t.notepad_)});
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
      // Drops the target of the case before, and the next line brings the notepad back to the
      // front, so that only the guard named by the case can refuse.
      record_->clear_targets();
      desktop_->focus(notepad_);
      c.arrange(*this);
      paste_step(handover(c.text));
      // Put back after every case, whether or not it changed them: a key left down or a raised
      // integrity would refuse the chord in the cases that follow.
      desktop_->keyboard().set_key_state(platform::VK_LWIN, false);
      desktop_->set_integrity(desktop_->process_of(notepad_), platform::kMediumIntegrity);
      const auto done = completion();
      ASSERT_TRUE(done.has_value());
      // A copy in place of the chord is still told as typed; the clipboard and the empty notepad
      // are what show that nothing was pasted.
      EXPECT_EQ(done->outcome, TranscriptionOutcome::typed);
      EXPECT_EQ(clipboard_text(), crlf_line_endings(c.text));
      EXPECT_EQ(desktop_->received_text(notepad_), "");
      EXPECT_FALSE(::kvisl::auto_rett::last_paste().lock()->pasted_at) << "a copy clears the last paste";
    }
  }
  EXPECT_EQ(paste_errors_.load(), 0);
}

TEST_F(PasteRoad, ThePasteStepCopiesWhenTheFrontChangedAndReportsAFailedPaste) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    return true;
  });
  // Cancelled after the hand-over: nothing pasted or copied, no completion.
  {
    auto h = handover("Hei");
    h.take_generation += 1;
    const auto before = completions().size();
    // Called directly and not through paste_step, which waits for a completion that a cancelled
    // hand-over never gives.
    run_paste_step(std::move(h));
    EXPECT_EQ(completions().size(), before);
    EXPECT_EQ(clipboard_text(), "gammel");
  }
  struct Case {
    std::string name;
    std::function<void(PasteRoad&)> arrange;
  };
  // In the last case the context names the notepad's process id plus one. The program in front
  // then differs from the one at the stop without a second window being opened.
  const std::vector<Case> cases = {
      {"the pill in front",
       [](PasteRoad& t) { vimse::set_pill_window_handle(t.desktop_->open_own_window("VimsePill")); }},
      {"no usable window at the stop",
       [this](PasteRoad&) { record_->record_target(DictationTarget{dictations_->load(), false, 0, 0}); }},
      {"another program in front than at the stop",
       [this](PasteRoad& t) {
         *record_->app_context.lock() = DictationAppContext{true, t.desktop_->process_of(t.notepad_) + 1,
                                                               dictations_->load(), false, AppKind::Annet};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->focus(notepad_);
    // With the lines around it this clears the target, the context and the pill's handle, so each
    // case meets only its own obstacle.
    record_->clear_targets();
    record_->app_context.lock()->reset();
    vimse::set_pill_window_handle(std::nullopt);
    c.arrange(*this);
    paste_step(handover("Hei der"));
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::typed);
    EXPECT_EQ(clipboard_text(), "Hei der");
    EXPECT_EQ(desktop_->received_text(notepad_), "");
  }
  // Clears the last case's obstacles, so that in the next part the script fails and not a guard.
  vimse::set_pill_window_handle(std::nullopt);
  record_->clear_targets();
  record_->app_context.lock()->reset();
  EXPECT_EQ(paste_errors_.load(), 0);

  // A failed script: the text is copied and the failure reported.
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::ExternalScript;
    // This program does nothing but end with a failing status, so the failure comes from the
    // script's own result.
    s.external_script_path = "/bin/false";
    return true;
  });
  desktop_->focus(notepad_);
  paste_step(handover("Skript"));
  // Here the outcome is failed and one paste error is told, unlike the guards' cases above; the
  // copy is made in both.
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::failed);
  EXPECT_EQ(clipboard_text(), "Skript");
  EXPECT_EQ(paste_errors_.load(), 1);
}

TEST_F(PasteRoad, AJoiningSpaceContinuesTheLastPasteIntoTheSameApplication) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::Direct;
    s.kvisl.gesture.join_space = true;
    return true;
  });
  using ::kvisl::auto_rett::LastPaste;
  const auto now = base::system_clock().monotonic();
  struct Case {
    std::string name;
    // The number is the process id of the window pasted into, which is known only once the loop
    // has opened it.
    std::function<void(LastPaste&, std::uint32_t)> record;
    std::string text;
    std::string received;
  };
  // A last paste that allows joining: made just now, no key typed since, the same process and no
  // line break at its end. Four of the cases below each spoil one of these.
  const auto recent = [now](LastPaste& r, std::uint32_t pid) {
    r = LastPaste{now, ::kvisl::auto_rett::typed_key_count.load(), pid, false};
  };
  // With a recent paste the text's first character decides: "3 ting" becomes " 3 ting", while ",
  // og" and " og" stay as they are. Among the rest, 181 s is just past the limit, and a stored
  // count one below the present one means that a key was typed since the paste.
  const std::vector<Case> cases = {
      {"a letter", recent, "der", " der"},
      {"a digit", recent, "3 ting", " 3 ting"},
      {"a comma", recent, ", og", ", og"},
      {"a space", recent, " og", " og"},
      {"after 180 s", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now - 181s, ::kvisl::auto_rett::typed_key_count.load(), pid, false}; }, "der", "der"},
      {"after a line break", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, ::kvisl::auto_rett::typed_key_count.load(), pid, true}; }, "der", "der"},
      {"after a typed key", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, ::kvisl::auto_rett::typed_key_count.load() - 1, pid, false}; }, "der", "der"},
      {"into another application", [now](LastPaste& r, std::uint32_t pid) { r = LastPaste{now, ::kvisl::auto_rett::typed_key_count.load(), pid + 1, false}; }, "der", "der"},
      {"after a failed paste", [](LastPaste& r, std::uint32_t) { r = LastPaste{}; }, "der", "der"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = desktop_->open_app("notepad.exe");
    // Overwrites what the case before left as the last paste.
    c.record(*::kvisl::auto_rett::last_paste().lock(), desktop_->process_of(window));
    paste_step(handover(c.text));
    EXPECT_EQ(completion()->outcome, TranscriptionOutcome::typed);
    EXPECT_EQ(desktop_->received_text(window), c.received);
  }
}

TEST_F(PasteRoad, AModifierHeldWhileTheDictationRecordsIsWaitedForUntilThreeSecondsAfterIt) {
  settings_->update([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    return true;
  });
  base::log::ScopedCapture logs;
  desktop_->keyboard().set_key_state(platform::VK_CONTROL, true);
  // Raises the live flag alone, without a real take, so the test decides when the recording ends.
  rm_->take_live.store(true);
  const auto start = paste_clock_.monotonic();
  // Runs on another thread because the paste waits on the manual clock, which moves only while
  // this thread is in serve_until.
  auto pasted = std::async(std::launch::async, [&] { return paste_tx::paste_transcript(*app_, "Hei"); });
  std::optional<base::Instant> recording_ended;
  ASSERT_TRUE(serve_until([&] {
    // The recording ends after 5 s on the paste's clock. That is longer than the three-second
    // limit, so a paste that counted from its own start would have given up too early. The empty
    // optional lets this happen once.
    if (!recording_ended && paste_clock_.monotonic() - start >= 5s) {
      rm_->take_live.store(false);
      recording_ended = paste_clock_.monotonic();
    }
    return pasted.wait_for(0s) == std::future_status::ready;
  }));
  auto result = pasted.get();
  // Released before the ASSERTs, which may leave the test and would otherwise leave the key held.
  desktop_->keyboard().set_key_state(platform::VK_CONTROL, false);
  ASSERT_TRUE(recording_ended);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "copy instead of pasting");
  EXPECT_GE(paste_clock_.monotonic() - *recording_ended, 3s);
  // The clock moves in steps of 5 ms, so the end cannot be met exactly; 50 ms leaves room for ten
  // steps.
  EXPECT_LT(paste_clock_.monotonic() - *recording_ended, 3s + 50ms);
  EXPECT_TRUE(logs.contains("[paste] no chord (StillHeld); copying instead"));
  EXPECT_EQ(desktop_->received_text(notepad_), "");
}

// The paste and everything after it as a test scripts and records it; nothing reaches the application.
class FakePaste final : public PasteServices {
 public:
  std::optional<std::string> paste_error;  // none: pasted
  std::uint64_t newest = 0;  // the newest dictation

  bool join_space_wanted() override { return false; }
  std::uint64_t newest_dictation_id() override { return newest; }
  base::Result<void, std::string> paste(const std::string& text) override {
    // Noted before the error is returned, so a failed paste also has its place in the order of
    // calls.
    note("paste " + text);
    if (paste_error) return base::err(*paste_error);
    return {};
  }
  // The parameter hides the member of the same name, so the note shows the id the step handed in
  // and not the one the fake would tell.
  base::Result<void, std::string> copy(std::uint64_t newest, std::string_view text) override {
    note(fmt::format("copy {} for {}", text, newest));
    return {};
  }
  void after_paste(const std::optional<std::string>& text, std::optional<std::int64_t> entry_id, AppKind) override {
    note(fmt::format("after {} row {}", text.value_or("none"), entry_id ? std::to_string(*entry_id) : "none"));
  }
  void tell_paste_error() override { note("paste error"); }
  void end_pill_session() override { note("pill ended"); }
  void pill_recording_off() override { note("pill not recording"); }
  void show_microphone_failed() override { note("mic failed"); }
  // The outcome is noted as its number: the rows have 0 for a text pasted or copied after a
  // refusal, and 3 for a failed paste.
  void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant, std::uint64_t dictation_id,
                     std::pair<std::string, std::string> texts) override {
    note(fmt::format("complete {} {} of {}: {}", static_cast<int>(outcome), samples, dictation_id, texts.second));
  }
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
};

TEST_F(PasteRoad, TheStepReachesOnlyThePasteServicesItIsHanded) {
  desktop_->focus(notepad_);
  struct Row {
    std::string name;
    std::optional<std::string> paste_error;
    std::uint64_t dictation_id;
    std::uint64_t mic_failed;  // the dictation whose microphone failed
    bool cancelled;
    std::vector<std::string> calls;
    // Last and with a default, so only the row with a dictation begun during the paste gives it:
    // 13 against the hand-over's 12.
    std::uint64_t newest = 12;  // the newest dictation as the services tell it after the paste
  };
  // A refused chord comes back from paste as this error text. The step has to tell it from other
  // errors: it leads to a copy without a paste error, while "no chord" leads to both.
  const std::string kCopy{paste_tx::kCopyInstead};
  // The completion comes last wherever there is one; the cancelled row has neither paste nor
  // completion and only ends the pill. No pill call is made when the services tell a newer id than
  // the dictation's own, as with 11 against 12 or 12 against 13.
  const std::vector<Row> rows = {
      {"pasted", std::nullopt, 12, 0, false,
       {"paste Hei", "after Hei row 4", "pill ended", "pill not recording", "complete 0 16000 of 12: Hei"}},
      {"a guard refuses the chord", kCopy, 12, 0, false,
       {"paste Hei", "after none row none", "copy Hei for 12", "pill not recording", "complete 0 16000 of 12: Hei"}},
      {"the paste fails", std::string("no chord"), 12, 0, false,
       {"paste Hei", "after none row none", "paste error", "copy Hei for 12", "pill not recording",
        "complete 3 16000 of 12: Hei"}},
      // The recording manager marked this dictation's microphone failed: the pill says so.
      {"pasted after the microphone failed", std::nullopt, 12, 12, false,
       {"paste Hei", "after Hei row 4", "mic failed", "pill not recording", "complete 0 16000 of 12: Hei"}},
      {"pasted after another dictation's microphone failed", std::nullopt, 12, 11, false,
       {"paste Hei", "after Hei row 4", "pill ended", "pill not recording", "complete 0 16000 of 12: Hei"}},
      // A later dictation has the pill: this one leaves it alone.
      {"a later dictation began", std::nullopt, 11, 0, false, {"paste Hei", "after Hei row 4", "complete 0 16000 of 11: Hei"}},
      // One began while this one was pasted: the copy is told of the newest at the paste's start.
      {"a dictation began during the paste", kCopy, 12, 0, false,
       {"paste Hei", "after none row none", "copy Hei for 12", "complete 0 16000 of 12: Hei"}, 13},
      {"cancelled after the hand-over", std::nullopt, 12, 0, true, {"pill ended", "pill not recording"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fake = std::make_shared<FakePaste>();
    fake->paste_error = row.paste_error;
    fake->newest = row.newest;
    // Set anew for each row, since the manager is shared; 12 has an effect and 11 has none,
    // because the id must be this dictation's.
    rm_->mic_failed_dictation_id = row.mic_failed;
    auto h = handover("Hei");
    h.services = fake;
    // Both ids get the row's number. For the later dictation that is 11 while the services tell
    // 12, so the step can learn of the newer one only by asking them.
    h.dictation_id = h.newest_dictation_id = row.dictation_id;
    std::promise<std::optional<std::int64_t>> saved;
    // Fulfilled beforehand, so the step has its row number at once. Only a successful paste passes
    // the 4 on; the refused and the failed one give none.
    saved.set_value(4);
    h.history_row = saved.get_future().share();
    if (row.cancelled) h.take_generation += 1;
    // Can run on this thread because the fake posts nothing that the main thread would have to
    // serve.
    run_paste_step(std::move(h));
    EXPECT_EQ(fake->calls, row.calls);
  }
  rm_->mic_failed_dictation_id = 0;
  // The fake took every call, so the application's completions, the notepad and the clipboard are
  // as they were at the start.
  EXPECT_TRUE(completions().empty());
  EXPECT_EQ(desktop_->received_text(notepad_), "");
  EXPECT_EQ(clipboard_text(), "gammel");
}

}  // namespace
}  // namespace vimse::actions::testing
