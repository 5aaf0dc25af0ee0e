// The paste routine against a simulated desktop: what reaches the application in front by each
// method, what the guards refuse (the text is then copied by the caller), the legacy paste's
// restore, the auto-submit and the external script.
#include <signal.h>

#include <fstream>

#include "paste_fixture.hpp"
#include "6_dictation/paste_tx/main_thread.hpp"

namespace vimse::paste_tx::testing {
namespace {

using platform::ClipboardReads;

// Counts presses only, so a chord injected as Control down, V down, V up, Control up gives 1 for
// V: the release of V carries KEYEVENTF_KEYUP and is passed over.
int key_downs(const std::vector<platform::KeyboardInput>& keys, std::uint16_t vk) {
  int n = 0;
  for (const auto& k : keys)
    if (k.vk == vk && (k.flags & platform::KEYEVENTF_KEYUP) == 0) ++n;
  return n;
}

// The case tables below hold functions that take a Paste& and reach into the fixture through it.
// The members they use must therefore be public: a test's own class derives from Paste and could
// not reach protected ones through a reference to its base.
class Paste : public PasteFixture {};

TEST_F(Paste, TheClipboardMethodsPasteIntoTheNotepadAndGiveTheClipboardBack) {
  struct Case {
    PasteMethod method;
    bool reliable;
    std::string window_class;
    std::uint16_t modifier;  // the chord's first key
    std::uint16_t key;
  };
  const std::vector<Case> cases = {
      {PasteMethod::CtrlV, false, "Notepad", platform::VK_CONTROL, 'V'},
      {PasteMethod::CtrlV, true, "Notepad", platform::VK_CONTROL, 'V'},
      {PasteMethod::CtrlShiftV, false, "Notepad", platform::VK_CONTROL, 'V'},
      {PasteMethod::ShiftInsert, true, "Notepad", platform::VK_SHIFT, platform::VK_INSERT},
      // One line into mintty goes as Shift+Insert, which it pastes.
      {PasteMethod::CtrlV, false, "mintty", platform::VK_SHIFT, platform::VK_INSERT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(paste_method_name(c.method)) + (c.reliable ? " reliable " : " legacy ") + c.window_class);
    const auto window = desktop_->open_app("app.exe", c.window_class);
    settings([&](AppSettings& s) {
      s.paste_method = c.method;
      s.reliable_paste = c.reliable;
    });
    // Each case looks at its own keys alone. The injected list keeps growing from case to case, so
    // its length before the paste marks where this case's keys begin.
    desktop_->keyboard().clear_delivered();
    const auto before = desktop_->keyboard().injected().size();
    auto pasted = paste("Hei der");
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(desktop_->received_text(window), "Hei der");
    const auto all = desktop_->keyboard().injected();
    // Guards the index below: without a new key, all[before] would read past the end.
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all[before].vk, c.modifier);
    // Exactly one press of the chord's key: a second one would paste the text twice.
    EXPECT_EQ(key_downs({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, c.key), 1);
    // A modifier left down would turn the user's next key into a shortcut, and would meet the next
    // case as a held key.
    EXPECT_FALSE(desktop_->keyboard().is_down(platform::VK_CONTROL));
    EXPECT_FALSE(desktop_->keyboard().is_down(platform::VK_SHIFT));
    // A reliable paste returns before its window has settled, so the clipboard is compared only
    // once no job is current. After a legacy paste there is no job to wait for and the condition
    // holds at once.
    ASSERT_TRUE(pump_until([] { return current_reliable_job() == nullptr; }));
    EXPECT_EQ(clipboard_text(), "gammel");
  }
}

TEST_F(Paste, TheGuardsRefuseTheChordAndAskForACopy) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(Paste&)> arrange;
    // The least test time the refusal may take. Zero sets no bound, as the time that passed is
    // never negative; the held Control key sets 3 s, since the routine first waits for the
    // modifiers to come up.
    base::Nanos at_least{0};
  };
  // Both kinds of line break must be refused, "\n" and "\r\n". The text matters as much as the
  // window: the test above pastes a single line into mintty.
  const std::vector<Case> cases = {
      {"lines into a console", "ls\nrm x", [](Paste& t) { t.desktop_->open_app("cmd.exe", "ConsoleWindowClass"); }},
      {"lines into mintty", "ls\r\nrm x", [](Paste& t) { t.desktop_->open_app("mintty.exe", "mintty"); }},
      {"an elevated application",
       "Hei",
       [](Paste& t) { t.desktop_->set_integrity(t.desktop_->process_of(t.notepad_), platform::kHighIntegrity); }},
      {"an application that cannot be opened",
       "Hei",
       [](Paste& t) { t.desktop_->set_unopenable(t.desktop_->process_of(t.notepad_)); }},
      {"Control still held", "Hei", [](Paste& t) { t.desktop_->keyboard().set_key_state(platform::VK_CONTROL, true); },
       3s},
      {"another window in front once the modifiers are up",
       "Hei",
       [](Paste& t) {
         t.desktop_->keyboard().set_key_state(platform::VK_CONTROL, true);
         const auto start = t.clock_.monotonic();
         // Control keeps the paste waiting until 100 ms of test time have passed. The other window
         // is opened before Control is let go, so that the routine cannot find the modifiers up
         // with the notepad still in front.
         t.step_ = [&t, start] {
           if (t.clock_.monotonic() - start < 100ms || !t.step_) return;
           t.desktop_->open_app("other.exe");
           t.desktop_->keyboard().set_key_state(platform::VK_CONTROL, false);
           // Clearing the hook makes it act once. It comes last because the captures may go with
           // the closure, and nothing captured is used after it.
           t.step_ = nullptr;
         };
       }},
  };
  for (bool reliable : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (reliable ? " (reliable)" : " (legacy)"));
      // The cases share one desktop. An earlier one may have left another window in front or the
      // notepad elevated, so both are put back before the next one is arranged.
      desktop_->focus(notepad_);
      desktop_->set_integrity(desktop_->process_of(notepad_), platform::kMediumIntegrity);
      settings([&](AppSettings& s) {
        s.paste_method = PasteMethod::CtrlV;
        s.reliable_paste = reliable;
      });
      c.arrange(*this);
      const auto start = clock_.monotonic();
      auto pasted = paste(c.text);
      // The hook and the held key are cleared before the first assertion, because a failing ASSERT
      // leaves the test at once and would skip them.
      step_ = nullptr;
      desktop_->keyboard().set_key_state(platform::VK_CONTROL, false);
      ASSERT_FALSE(pasted);
      EXPECT_EQ(pasted.error(), "copy instead of pasting");
      EXPECT_GE(clock_.monotonic() - start, c.at_least);
      // A refusal must come before any effect: no text in the notepad and the old clipboard still
      // there. The error's text is what tells the caller to make the copy.
      EXPECT_EQ(desktop_->received_text(notepad_), "");
      EXPECT_EQ(clipboard_text(), "gammel");
    }
  }
}

TEST_F(Paste, DirectTypingTrimsTheEdgesAndTypesTabsAndLineBreaksAsKeys) {
  settings([](AppSettings& s) { s.paste_method = PasteMethod::Direct; });
  // The leading "\n  " and the trailing " \n" are cut, while the tab and the line feed inside
  // stay. Each of these two arrives as one key press, which the counts below check.
  ASSERT_TRUE(paste("\n  Hei\tder\nhallo \n"));
  EXPECT_EQ(desktop_->received_text(notepad_), "Hei\tder\nhallo");
  const auto keys = injected_keys();
  EXPECT_EQ(key_downs(keys, platform::VK_TAB), 1);
  EXPECT_EQ(key_downs(keys, platform::VK_RETURN), 1);
  EXPECT_EQ(clipboard_text(), "gammel");
}

TEST_F(Paste, AutoSubmitFollowsOnlyATextWithoutATrailingLineFeed) {
  struct Case {
    PasteMethod method;
    std::string text;
    std::string received;
    int returns;  // Return presses injected as keys
  };
  // The second row shows that the choice is made on the text before direct typing trims it: "Hei\n
  // " is typed as "Hei", with no line feed left, and still gets no Return. Spaces after the line
  // feed do not hide it either. The clipboard method hands the same kind of text over untrimmed.
  const std::vector<Case> cases = {
      {PasteMethod::Direct, "Hei", "Hei\n", 1},
      {PasteMethod::Direct, "Hei\n  ", "Hei", 0},
      {PasteMethod::CtrlV, "Hei", "Hei\n", 1},
      {PasteMethod::CtrlV, "Hei\n ", "Hei\n ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto window = desktop_->open_app("chat.exe");
    settings([&](AppSettings& s) {
      s.paste_method = c.method;
      s.reliable_paste = false;
      s.auto_submit = true;
      s.auto_submit_key = AutoSubmitKey::Enter;
    });
    const auto before = injected_keys().size();
    ASSERT_TRUE(paste(c.text));
    EXPECT_EQ(desktop_->received_text(window), c.received);
    const auto keys = injected_keys();
    // Only the keys from this case's start are counted, as the list still holds the Returns of
    // earlier cases.
    EXPECT_EQ(key_downs({keys.begin() + static_cast<std::ptrdiff_t>(before), keys.end()}, platform::VK_RETURN),
              c.returns);
  }
}

TEST_F(Paste, NoneWithTheCopySettingPastesNothingAndLeavesTheTextOnTheClipboard) {
  settings([](AppSettings& s) {
    s.paste_method = PasteMethod::None;
    s.clipboard_handling = ClipboardHandling::CopyToClipboard;
  });
  // Pasting nothing counts as success here, not as a refusal, so the caller gets no error.
  ASSERT_TRUE(paste("Hei der"));
  EXPECT_EQ(desktop_->received_text(notepad_), "");
  EXPECT_EQ(clipboard_text(), "Hei der");
  EXPECT_TRUE(desktop_->keyboard().injected().empty());
}

TEST_F(Paste, TheTrailingSpaceFollowsATextThatDoesNotEndTheLine) {
  settings([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    s.append_trailing_space = true;
  });
  // "Hei" becomes "Hei ", but "Hei\n" stays as it is: a space there would open the next line. Each
  // text gets a new window, so what was received starts empty.
  for (const auto& [text, received] : std::vector<std::pair<std::string, std::string>>{{"Hei", "Hei "}, {"Hei\n", "Hei\n"}}) {
    const auto window = desktop_->open_app("notes.exe");
    ASSERT_TRUE(paste(text));
    EXPECT_EQ(desktop_->received_text(window), received);
  }
}

TEST_F(Paste, TheLegacyPasteRestoresASecondAfterAChordAndAtOnceAfterAFailedOne) {
  settings([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
    // With these delays a failed chord restores after 60 + 200 = 260 ms. After a chord that went
    // through, the 200 ms are raised to a second, which gives 60 + 1000 = 1060 ms.
    s.paste_delay_ms = 60;
    s.paste_delay_after_ms = 200;
  });
  for (bool chord_fails : {false, true}) {
    SCOPED_TRACE(chord_fails ? "failed chord" : "chord");
    // With a limit of zero the keyboard takes no event, so the chord fails after the text has
    // already been written to the clipboard.
    if (chord_fails) desktop_->keyboard().limit_send_input(0);
    // The moments of the clipboard's changes: the write, then the restore.
    std::vector<base::Instant> changes;
    std::uint32_t seen = platform::system_clipboard().sequence_number();
    // The sequence number moves with each change of the clipboard, so comparing it at every step
    // dates the changes without reading the content, which could itself look like a paste.
    step_ = [&] {
      const auto now = platform::system_clipboard().sequence_number();
      if (now != seen) changes.push_back(clock_.monotonic());
      seen = now;
    };
    auto pasted = paste("Hei");
    step_ = nullptr;
    EXPECT_EQ(pasted.has_value(), !chord_fails);
    ASSERT_GE(changes.size(), 2u);
    // First to last, so a write or a restore that changes the clipboard in several steps at one
    // moment does not alter the result.
    const auto waited = changes.back() - changes.front();
    // The delay before, then the delay after (at least a second after a chord), in test time.
    EXPECT_EQ(waited, chord_fails ? base::Nanos(260ms) : base::Nanos(1060ms));
    EXPECT_EQ(clipboard_text(), "gammel");
  }
  desktop_->keyboard().limit_send_input(std::nullopt);
}

// What the legacy paste gives back when the user's clipboard held no text: the picture, or
// nothing at all.
TEST_F(Paste, TheLegacyPasteGivesBackAPictureOrAnEmptyClipboard) {
  settings([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = false;
  });
  const std::vector<std::uint8_t> picture{7, 8, 9, 10};
  // Takes away the text the fixture put there, so that the picture is all the user has.
  platform::system_clipboard().reset();
  platform::system_clipboard().write_as_other_program({{platform::kCfBitmap, picture}});
  ASSERT_TRUE(paste("Hei der"));
  EXPECT_EQ(desktop_->received_text(notepad_), "Hei der");
  EXPECT_EQ(platform::system_clipboard().read_as_other_program(platform::kCfBitmap), picture);
  EXPECT_EQ(clipboard_text(), std::nullopt) << "the pasted text is not left behind";

  // Now there is nothing to save. The restore must still remove the pasted text, and must not
  // bring back the picture from the paste before.
  platform::system_clipboard().reset();
  ASSERT_TRUE(paste("igjen"));
  EXPECT_EQ(clipboard_text(), std::nullopt);
  EXPECT_EQ(platform::system_clipboard().read_as_other_program(platform::kCfBitmap), std::nullopt);
}

TEST_F(Paste, TheExternalScriptGetsTheTextAsItsOnlyArgumentAndAtMostTenSeconds) {
  const auto write_script = [&](std::string name, std::string body) {
    const auto path = dir_ / name;
    // The stream is a temporary and closes at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  const auto out = dir_ / "argument.txt";
  // Writes the first argument, a bar and the number of arguments, so a text split at its spaces
  // would show as a count other than 1.
  const std::string ok = write_script("ok.sh", "printf '%s|%s' \"$1\" \"$#\" > '" + out.string() + "'");
  const std::string fails = write_script("fails.sh", "exit 2");
  // It hangs with a helper of its own, which must not outlive the limit either.
  const auto helper_pid = dir_ / "helper.pid";
  // The process number is written under another name and then moved, so the file appears only when
  // it is complete. The final wait keeps the script itself alive beside its helper.
  const std::string hangs =
      write_script("hangs.sh", "sleep 60 &\necho $! > '" + helper_pid.string() + ".tmp'\nmv '" + helper_pid.string() +
                                   ".tmp' '" + helper_pid.string() + "'\nwait");

  settings([&](AppSettings& s) {
    s.paste_method = PasteMethod::ExternalScript;
    s.external_script_path = ok;
  });
  // Quotes, a semicolon and a command substitution must arrive as plain characters. A shell in
  // between would split or evaluate them.
  auto ran = paste("Hei; $(rm -rf x) \"der\"");
  ASSERT_TRUE(ran) << ran.error();
  std::ifstream in(out);
  std::string argument((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(argument, "Hei; $(rm -rf x) \"der\"|1");

  settings([&](AppSettings& s) { s.external_script_path = fails; });
  auto failed = paste("Hei");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), fmt::format("External script '{}' failed with exit code 2", fails));

  settings([&](AppSettings& s) { s.external_script_path = hangs; });
  // Were the clock to run from the start, the limit could pass before the helper exists, and there
  // would be no process number to check.
  const auto start = clock_.monotonic();
  // Test time runs once the helper is up.
  step_ = [&] {
    if (std::filesystem::exists(helper_pid)) clock_.advance(100ms);
  };
  auto hung = paste("Hei");
  step_ = nullptr;
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), fmt::format("External script '{}' did not finish within 10 s", hangs));
  EXPECT_GE(clock_.monotonic() - start, 10s);
  int helper = 0;
  std::ifstream(helper_pid) >> helper;
  ASSERT_GT(helper, 0);
  // Gone, or a zombie waiting for its new parent.
  const auto running = [helper] {
    // The state letter follows the process name, which stands in parentheses and may contain some
    // itself, hence the search for the last one. In "123 (sleep) S 1" the letter is two places
    // after it.
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  };
  // Real time, not test time: the kernel ends the process at its own pace, whatever the test's
  // clock says.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_FALSE(running()) << "the script's helper outlived the time-out";
  // Keeps a failed run from leaving the helper asleep for the rest of its minute.
  if (running()) ::kill(helper, SIGKILL);

  settings([&](AppSettings& s) { s.external_script_path = std::nullopt; });
  auto unset = paste("Hei");
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), "External script path is not configured");
}

TEST_F(Paste, AReliablePasteWhoseWorkerStaysSilentForEightSecondsIsGivenUpAndLeftAsACopy) {
  settings([](AppSettings& s) {
    s.paste_method = PasteMethod::CtrlV;
    s.reliable_paste = true;
  });
  // Another program owns the clipboard with a text it renders late: the worker's save waits for it.
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false, owned = false;
  std::thread owner([&] {
    auto window = platform::MessageWindow::create(
        [](platform::MessageWindow& w, const platform::Message& m) {
          // The first request for the text ends the loop without supplying any data.
          if (m.kind == platform::WindowMessage::RenderFormat) w.post_quit();
        },
        base::system_clock());
    auto& clipboard = platform::system_clipboard();
    ASSERT_TRUE(clipboard.open(window));
    ASSERT_TRUE(clipboard.empty());
    // Setting the format without data promises the text for later, so whoever reads it has to wait
    // for this thread's window to answer.
    ASSERT_TRUE(clipboard.set_data(platform::kCfUnicodeText, std::nullopt));
    ASSERT_TRUE(clipboard.close());
    std::unique_lock lock(mutex);
    owned = true;
    cv.notify_all();
    // While the thread waits here it handles no messages, and so the worker's request stays
    // unanswered for as long as the test wants.
    cv.wait(lock, [&] { return go; });
    lock.unlock();
    window->run_message_loop();
    window->destroy();
  });
  {
    // The paste must not start before the other program owns the clipboard, or the save would find
    // nothing to wait for.
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return owned; });
  }
  const auto start = clock_.monotonic();
  auto pasted = paste("Hei der");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "copy instead of pasting");
  // An exact comparison is possible because the clock is the test's own: the routine gives up at 8
  // s, neither earlier nor at a later check.
  EXPECT_EQ(clock_.monotonic() - start, 8s);
  EXPECT_EQ(desktop_->received_text(notepad_), "");
  {
    // Only now may the owner run its message loop, meet the pending request and destroy its
    // window, which lets the worker's save come to an end.
    std::lock_guard lock(mutex);
    go = true;
    cv.notify_all();
  }
  owner.join();
  // The worker learns that it was given up and, as the newest reliable paste, leaves a copy.
  ASSERT_TRUE(pump_until([] { return clipboard_text() == "Hei der"; }));
  // Its copied notice comes last; the application outlives it.
  ASSERT_TRUE(pump_until([] { return overlay::running_overlay_timers() > 0; }));
}

}  // namespace
}  // namespace vimse::paste_tx::testing
