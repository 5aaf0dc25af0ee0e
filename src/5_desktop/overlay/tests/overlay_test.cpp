// The pill's states, notices, session end, stale hides and the watch thread, on a manual clock.
#include <condition_variable>
#include <functional>
#include <stdexcept>

#include "base/thread.hpp"

#include "1_ground/clipboard/clipboard_text.hpp"
#include "5_desktop/overlay/history_pill.hpp"
#include "overlay_fixture.hpp"

namespace vimse::overlay::testing {
namespace {

using Events = std::vector<std::string>;

class PillStates : public PillFixture {};

// Follows each notice from its show to the hidden window, checking the last millisecond before its
// end and the end itself. For "copied" the whole time is 100 + 2900 = 3000 ms, and the window goes
// 300 ms later.
TEST_F(PillStates, EachNoticeHoldsForItsTimeAfterTheFirst100Ms) {
  // hold counts from the end of the first 100 ms. ends_session is also the value overlay_showing
  // must have while the notice is held: only "saved" leaves it false, since it belongs to no
  // dictation.
  struct Case {
    std::string name;
    std::function<void(shell::App&)> show;
    std::string state;
    base::Nanos hold;
    bool ends_session;
    int sounds;
  };
  const std::vector<Case> cases = {
      {"copied", [](shell::App& a) { show_copied_notice(a); }, "copied", 2900ms, true, 0},
      {"net failure", [](shell::App& a) { show_failure_notice(a, FailureKind::NetFailed); }, "net_failed", 2200ms, true, 1},
      {"mic failure", [](shell::App& a) { show_failure_notice(a, FailureKind::MicFailed); }, "mic_failed", 2200ms, true, 1},
      {"failure", [](shell::App& a) { show_failure_notice(a, FailureKind::Failed); }, "failed", 2200ms, true, 1},
      {"nothing", [](shell::App& a) { show_nothing_notice(a, 12'800); }, "nothing", 1400ms, true, 1},
      {"saved", [](shell::App& a) { show_saved_notice(a); }, "saved", 2400ms, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one application, so the sound count and the events left by the previous case
    // are cleared first.
    sounds_ = 0;
    take_events();
    c.show(*app_);
    run_main();
    EXPECT_EQ(take_events(), Events{"show-overlay \"" + c.state + "\""});
    EXPECT_TRUE(pill_visible());
    EXPECT_EQ(overlay_showing().load(), c.ends_session);
    EXPECT_EQ(sounds_.load(), c.sounds);
    advance(100ms);
    // Stops one millisecond short, so that a notice ending too early is caught as well as one
    // ending too late.
    advance(c.hold - 1ms);
    EXPECT_EQ(overlay_state(), c.state) << "still held";
    EXPECT_EQ(overlay_showing().load(), c.ends_session);
    EXPECT_TRUE(take_events().empty());
    advance(1ms);
    EXPECT_FALSE(overlay_showing().load());
    EXPECT_EQ(take_events(), Events{"hide-overlay"});
    EXPECT_EQ(overlay_state(), std::nullopt);
    EXPECT_TRUE(pill_visible()) << "the page plays its leave animation first";
    advance(300ms);
    EXPECT_FALSE(pill_visible());
  }
}

// The stop asks for "saved" from its own thread; by the time the main thread shows it, a new
// meeting or a dictation may own the pill, and the notice's later hide must not take it from them.
TEST_F(PillStates, TheSavedNoticeGivesWayToANewMeetingOrADictation) {
  // The start of a meeting, as the meetings tell the pill.
  const auto meeting_starts = [this] {
    neighbours_->meeting = true;
    post_overlay_hide(*app_);
  };
  {
    SCOPED_TRACE("a meeting started before the main thread got to the notice");
    // Both requests are queued before the main thread runs either. The notice therefore finds the
    // meeting already recording and must not show, which is why a single "meeting" event is
    // expected.
    show_saved_notice(*app_);
    meeting_starts();
    run_main();
    EXPECT_EQ(take_events(), Events{"show-overlay \"meeting\""});
    // Lets the notice's whole 2.5 s pass, to prove that no late hide takes the pill from the
    // meeting.
    advance(100ms);
    advance(2400ms);
    EXPECT_EQ(overlay_state(), "meeting");
    EXPECT_TRUE(take_events().empty());
  }
  // Ends the meeting pill and runs the hide's 300 ms out, so the next part starts without a state
  // or a pending hide.
  neighbours_->meeting = false;
  hide_recording_overlay(*app_);
  advance(300ms);
  take_events();
  {
    SCOPED_TRACE("a meeting started 1 s into the notice");
    show_saved_notice(*app_);
    run_main();
    EXPECT_EQ(take_events(), Events{"show-overlay \"saved\""});
    advance(100ms);
    // With the 100 ms before it this makes 1 s; the 1500 ms further down complete the notice's 2.5
    // s.
    advance(900ms);
    meeting_starts();
    run_main();
    EXPECT_EQ(take_events(), Events{"show-overlay \"meeting\""});
    advance(1500ms);  // the notice's end: a newer state shows
    EXPECT_EQ(overlay_state(), "meeting");
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(pill_visible());
  }
  neighbours_->meeting = false;
  hide_recording_overlay(*app_);
  advance(300ms);
  take_events();
  {
    SCOPED_TRACE("a dictation shows the pill");
    post_overlay_state(*app_, "recording");
    run_main();
    take_events();
    // The events are not taken between this request and the end, so the empty list below proves
    // both that "saved" was not shown over the dictation and that nothing hid the pill.
    show_saved_notice(*app_);
    run_main();
    advance(100ms);
    advance(2400ms);
    EXPECT_EQ(overlay_state(), "recording");
    EXPECT_TRUE(take_events().empty());
  }
}

// The first failure would end at 100 + 2200 = 2300 ms. The second is shown at 1100 ms and ends
// 2300 ms after that, at 3400 ms. The session has to last until then.
TEST_F(PillStates, OfTwoFailuresWithin2300MsOnlyTheSecondEndsTheSession) {
  show_failure_notice(*app_, FailureKind::NetFailed);
  run_main();
  advance(100ms);
  advance(1000ms);  // t = 1.1 s
  show_failure_notice(*app_, FailureKind::Failed);
  run_main();
  EXPECT_EQ(take_events(), (Events{"show-overlay \"net_failed\"", "show-overlay \"failed\""}));
  advance(100ms);
  advance(1100ms);  // t = 2.3 s: the first notice's end, overtaken by the second show
  EXPECT_TRUE(overlay_showing().load());
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(overlay_state(), "failed");
  advance(1099ms);  // t = 3.399 s
  EXPECT_TRUE(overlay_showing().load());
  advance(1ms);  // t = 3.4 s: the second notice's end
  EXPECT_FALSE(overlay_showing().load());
  EXPECT_EQ(take_events(), Events{"hide-overlay"});
}

// The hide waits 300 ms before it takes the window away. The new dictation comes at 200 ms, so the
// hide wakes at 300 ms to a newer show and must leave the window alone.
TEST_F(PillStates, ADictationShortlyAfterAHideBeganKeepsThePill) {
  post_overlay_state(*app_, "recording");
  run_main();
  end_overlay_session(*app_);
  run_main();
  EXPECT_EQ(take_events(), (Events{"show-overlay \"recording\"", "hide-overlay"}));
  advance(200ms);
  post_overlay_state(*app_, "recording");
  run_main();
  advance(100ms);  // the delayed hide finds a newer show
  EXPECT_EQ(logs_->count("DEBUG Skipping stale overlay hide: a newer session is showing the overlay"), 1);
  EXPECT_TRUE(pill_visible());
  EXPECT_EQ(overlay_state(), "recording");
  EXPECT_EQ(take_events(), Events{"show-overlay \"recording\""});
}

// Three things hold a pending notice back: a session that owns the pill, a running transcription
// and a recording recorder. Each is tried with the other two off, and the notice must still be
// waiting after all three.
TEST_F(PillStates, APendingNoticeWaitsForTheSessionAndAFailureShowsAsFailed) {
  struct Case {
    ClipboardNotice kind;
    std::string shown;
    int sounds;
  };
  for (const Case& c : {Case{ClipboardNotice::Copied, "copied", 0}, Case{ClipboardNotice::Failed, "failed", 1}}) {
    SCOPED_TRACE(c.shown);
    sounds_ = 0;
    post_overlay_state(*app_, "transcribing");
    run_main();
    take_events();
    {
      auto record = last_clipboard_write().lock();
      record->text = "tekst";
      record->sequence = 7;
      record->pending_notice = c.kind;
    }
    EXPECT_FALSE(show_pending_notice(*app_)) << "the session owns the pill";
    neighbours_->busy = true;
    overlay_showing().store(false);
    EXPECT_FALSE(show_pending_notice(*app_)) << "a transcription still runs";
    neighbours_->busy = false;
    neighbours_->recording = true;
    EXPECT_FALSE(show_pending_notice(*app_)) << "the recorder records";
    neighbours_->recording = false;
    // Puts the session back, so that end_overlay_session below has one to end.
    overlay_showing().store(true);
    EXPECT_EQ(last_clipboard_write().lock()->pending_notice, c.kind) << "still waiting";

    end_overlay_session(*app_);
    run_main();
    // The end of the session shows the waiting notice in place of a hide, so no "hide-overlay" is
    // expected here.
    EXPECT_EQ(take_events(), Events{"show-overlay \"" + c.shown + "\""});
    EXPECT_EQ(sounds_.load(), c.sounds);
    // The notice is used up by being shown: the kind and the text are both cleared, and a second
    // call finds nothing to show.
    EXPECT_EQ(last_clipboard_write().lock()->pending_notice, ClipboardNotice::None);
    EXPECT_EQ(last_clipboard_write().lock()->text, std::nullopt);
    EXPECT_FALSE(show_pending_notice(*app_));
    advance(100ms);
    // Long enough for the longer of the two holds, 2900 ms for "copied"; the 300 ms after it
    // belong to the hide.
    advance(3s);
    advance(300ms);
    EXPECT_FALSE(pill_visible());
    take_events();
  }
}

// Tests both sides of the limit: 12,799 samples end the session silently without starting a timer,
// while 12,800 give the notice and its sound.
TEST_F(PillStates, NothingHeardBelow12800SamplesShowsNothingAndPlaysNoSound) {
  // Set by hand so that the end of the session can be seen as a change to false.
  overlay_showing().store(true);
  show_nothing_notice(*app_, 12'799);
  run_main();
  EXPECT_EQ(sounds_.load(), 0);
  EXPECT_FALSE(overlay_showing().load()) << "the session ends at once";
  EXPECT_TRUE(take_events().empty()) << "nothing was shown, so there is nothing to hide";
  EXPECT_EQ(running_overlay_timers(), 0);

  show_nothing_notice(*app_, 12'800);
  run_main();
  EXPECT_EQ(sounds_.load(), 1);
  EXPECT_EQ(take_events(), Events{"show-overlay \"nothing\""});
  advance(100ms);
  advance(1400ms);
  EXPECT_EQ(take_events(), Events{"hide-overlay"});
}

TEST_F(PillStates, StyleNoneShowsNothingWhileTheTimersStillEndTheSession) {
  set_style(OverlayStyle::None);
  post_overlay_state(*app_, "recording");
  run_main();
  EXPECT_FALSE(overlay_showing().load());
  // With the style None the state request does not claim the pill, so the flag is set here to give
  // the notices a session to end.
  overlay_showing().store(true);  // the dictation's own session
  show_copied_notice(*app_);
  show_failure_notice(*app_, FailureKind::Failed);
  run_main();
  EXPECT_TRUE(take_events().empty());
  EXPECT_FALSE(pill_visible());
  advance(100ms);
  // Completes the 3 s of the copied notice; the failure's 2.3 s pass within it. The session has to
  // end although neither was shown.
  advance(2900ms);
  EXPECT_FALSE(overlay_showing().load());
  EXPECT_EQ(overlay_show_count().load(), 0u);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PillStates, StreamingShownFollowsTheLastState) {
  post_overlay_state(*app_, "streaming");
  // Checked before the main thread has run: the flag follows the request, not the moment the pill
  // is shown.
  EXPECT_TRUE(streaming_shown());
  post_overlay_state(*app_, "transcribing");
  EXPECT_FALSE(streaming_shown());
  run_main();
  EXPECT_EQ(take_events(), (Events{"show-overlay \"streaming\"", "show-overlay \"transcribing\""}));
  EXPECT_TRUE(pill_info().topmost);
}

TEST_F(PillStates, ShowsAndHidesWithoutAWindowDoNothing) {
  window_->request_close();
  run_main();
  // Asserted because the checks below would prove nothing if the window were still there.
  ASSERT_EQ(app_->window(kOverlayLabel), nullptr);
  post_overlay_state(*app_, "recording");
  run_main();
  EXPECT_EQ(overlay_show_count().load(), 0u);
  EXPECT_EQ(overlay_state(), std::nullopt);
  overlay_showing().store(false);
  post_overlay_hide(*app_);
  run_main();
  EXPECT_TRUE(take_events().empty());
}

// A clock whose waits fail, as a fault inside a pill timer would.
class FailingClock final : public base::Clock {
 public:
  base::Instant monotonic() const override { return base::system_clock().monotonic(); }
  base::Instant boot_time() const override { return base::system_clock().boot_time(); }
  base::WallTime wall() const override { return base::system_clock().wall(); }
  // The only member that fails; the others pass through to the system clock. The test therefore
  // depends on the pill's timers waiting through sleep_for.
  void sleep_for(base::Nanos) const override { throw std::runtime_error("the clock failed"); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    return base::system_clock().wait_until(lock, cv, deadline, pred);
  }
};

TEST_F(PillStates, AFailingTimerReachesTheCrashHookByNameAndEndsAlone) {
  std::mutex mutex;
  std::vector<std::string> panics;
  // The hook is global to the process, so the previous one is kept and put back before the checks,
  // where a failure could no longer skip it.
  base::PanicHook previous = base::set_panic_hook([&](const base::PanicInfo& info) {
    std::lock_guard lock(mutex);
    panics.push_back(info.thread);
  });
  set_overlay_state(*app_, "recording");
  run_main();
  const FailingClock failing;
  set_overlay_clock(&failing);
  hide_recording_overlay(*app_);  // the hide's timer
  // The timer must be over before the clock is changed back, or it might sleep on the working
  // clock and not fail. It also means that panics can be read below without the mutex.
  wait_for_overlay_timers();
  set_overlay_clock(&clock_);
  base::set_panic_hook(std::move(previous));
  EXPECT_EQ(panics, std::vector<std::string>{"overlay-timer"});
  EXPECT_EQ(running_overlay_timers(), 0);
}

TEST_F(PillStates, DictationRecordingFlagStampsTheStopAndSetsTheTray) {
  // The test keeps a share of the tray state it hands to the application, so it can read what
  // set_dictation_recording wrote there.
  auto tray = std::make_shared<tray::TrayStateLock>();
  app_->manage(tray::ManagedTrayState(tray));
  set_dictation_recording(*app_, true);
  EXPECT_TRUE(dictation_recording());
  EXPECT_TRUE(tray::lock_tray_state(*tray)->dictation_recording());
  EXPECT_EQ(last_dictation_stop(), std::nullopt);
  clock_.advance(5s);
  set_dictation_recording(*app_, false);
  EXPECT_FALSE(tray::lock_tray_state(*tray)->dictation_recording());
  // Nothing else moves the manual clock before the stop, so the stamp is exactly the 5 s advanced
  // above. Starting the dictation leaves no stamp.
  EXPECT_EQ(last_dictation_stop(), base::Instant{5s});
}

// ---- the watch thread

TEST_F(PillStates, WatchPassByMeetingAndState) {
  // One pass of the watch: the state before it, the state after it and the events it causes. A
  // meeting replaces an empty pill or "recording" but leaves "saved" to finish; without a meeting
  // only the "meeting" state is taken away.
  struct Case {
    bool meeting;
    std::optional<std::string> state;
    std::optional<std::string> after;
    Events events;
  };
  const std::vector<Case> cases = {
      {true, std::nullopt, "meeting", {"show-overlay \"meeting\""}},
      {true, "meeting", "meeting", {}},
      {true, "saved", "saved", {}},
      {true, "recording", "meeting", {"show-overlay \"meeting\""}},
      {false, "meeting", std::nullopt, {"hide-overlay"}},
      {false, std::nullopt, std::nullopt, {}},
      {false, "recording", "recording", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "meeting " << c.meeting << ", state " << c.state.value_or("(none)"));
    // The meeting is switched off before the hide, which would otherwise bring up the meeting pill
    // and spoil the case's starting state. The case's own meeting value is set only just before
    // the pass.
    neighbours_->meeting = false;
    overlay_showing().store(false);
    hide_recording_overlay(*app_);
    advance(300ms);
    if (c.state) set_overlay_state(*app_, *c.state);
    run_main();
    take_events();
    neighbours_->meeting = c.meeting;
    overlay_watch_pass(*app_);
    run_main();
    EXPECT_EQ(overlay_state(), c.after);
    EXPECT_EQ(take_events(), c.events);

    // A session owns the pill: the watch leaves it alone.
    overlay_showing().store(true);
    const auto before = overlay_state();
    overlay_watch_pass(*app_);
    run_main();
    EXPECT_EQ(overlay_state(), before);
    EXPECT_TRUE(take_events().empty());
  }
}

TEST_F(PillStates, TheMeetingPillFollowsTheForegroundWindowToAnotherMonitor) {
  auto& table = platform::window_table();
  table.set_monitors({monitor_at(0, 0, 1.0, "A"), monitor_at(1920, 0, 1.0, "B")});
  // A non-zero process and a class other than the desktop's, so that pill_monitor accepts this
  // window and does not fall back to the cursor or the primary monitor.
  platform::WindowInfo editor{.handle = 500, .class_name = "Notepad", .process_id = 4242};
  editor.monitor = monitor_at(0, 0, 1.0, "A");
  table.add_window(editor);
  table.set_foreground(500);
  neighbours_->meeting = true;
  overlay_watch_pass(*app_);
  run_main();
  ASSERT_EQ(overlay_state(), "meeting");
  // The pill is 200 wide and centred on 1920 pixels: (1920 - 200) / 2 = 860. On the second monitor
  // the same offset counts from its left edge at 1920, giving 2780.
  EXPECT_EQ(pill_info().bounds->x, 860);

  editor.monitor = monitor_at(1920, 0, 1.0, "B");
  // The same handle again with the other monitor, as if the user had moved the window. The state
  // is already "meeting", so only the change of monitor can make the next pass move the pill.
  table.add_window(editor);
  overlay_watch_pass(*app_);
  run_main();
  EXPECT_EQ(pill_info().bounds->x, 1920 + 860);
  EXPECT_EQ(placed_monitor(), (PlacedMonitor{1920, 0}));
  EXPECT_EQ(overlay_state(), "meeting");
}


TEST_F(PillStates, TheHistoryNoticeEndsThroughThePill) {
  HistoryPill pill(*app_);
  post_overlay_state(*app_, "copied");
  run_main();
  // Clears the session flag by hand, so that no session owns the pill when the history asks for
  // its hide.
  overlay_showing().store(false);
  EXPECT_EQ(pill.show_count(), 1u);
  pill.post_overlay_hide();
  run_main();
  EXPECT_EQ(take_events(), (Events{"show-overlay \"copied\"", "hide-overlay"}));
}

// A notice left running when the test ends: the fixture's end must run it out, with the hide it
// posts and that hide's own timer, on this test's clock, so that the next test in the same process
// (whose clock is another) neither waits for it nor meets it.
class PillsLeftShowing : public PillFixture {};

// Has no checks of its own: the fixture's TearDown reports a failure if the timers left here do
// not end.
TEST_F(PillsLeftShowing, ACopiedNoticeStillHeldAtTheEnd) {
  post_overlay_state(*app_, "recording");
  run_main();
  show_copied_notice(*app_);
  run_main();
}

TEST_F(PillsLeftShowing, AndAnotherInTheSameProcess) {
  post_overlay_state(*app_, "recording");
  run_main();
  show_copied_notice(*app_);
  run_main();
  // The one timer is this test's own copied notice; one left over from the test before would make
  // it two.
  EXPECT_EQ(running_overlay_timers(), 1) << "the first test's timers are over";
}

}  // namespace
}  // namespace vimse::overlay::testing
