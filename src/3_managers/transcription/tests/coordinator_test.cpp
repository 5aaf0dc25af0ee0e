// The coordinator's press state machine: every table feeds commands with explicit instants and
// records what the actions were asked to do and which phases reached the pages.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "6_dictation/actions/coordinator_app.hpp"
#include "shell/application.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/tests/overlay_fixture.hpp"
#include "5_desktop/shortcut/handler.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;
using Act = ShortcutActivation;

// Stands in for the real actions and writes each call and phase into one log, so a test can check
// their order across both kinds. The log has a lock because the loop test fills it from another
// thread. A cancel here sends no CoordinatorCancelled back; tables that need that echo feed it as
// a step.
class RecordingEffects final : public CoordinatorEffects {
 public:
  // The call is logged before the outcome is decided, so a refused start still shows. There are
  // two ways to fail: without an entry it returns false, and with begins_recording off it returns
  // true while is_recording stays false. The coordinator has to treat both as no recording.
  bool start(const std::string& binding_id, const std::string&) override {
    note("start " + binding_id);
    if (!has_entry) return false;
    recording = begins_recording;
    return true;
  }
  bool stop(const std::string& binding_id, const std::string&) override {
    note("stop " + binding_id);
    recording = false;
    return true;
  }
  bool is_recording() override { return recording; }
  void cancel_current_operation() override {
    note("cancel");
    recording = false;
  }
  void emit(RecordingPhase phase) override {
    // Indexed by the value of the phase, so the names must keep the order in which RecordingPhase
    // declares its values.
    static constexpr const char* kNames[] = {"started", "locked", "stopped", "cancelled"};
    note(kNames[static_cast<int>(phase)]);
  }

  // Empties the log as it reads it, so the next call returns just the effects that came after this
  // one.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(log, {});
  }
  // Returns at once if the entry is already logged, and leaves it there for take(). The minute is
  // a bound for a hung loop, after which the result is false; a passing test does not wait it out.
  bool wait_for(const std::string& entry) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return std::find(log.begin(), log.end(), entry) != log.end(); });
  }

  // These flags have no lock: a test sets them before another thread uses the object, or between
  // steps on its own thread.
  bool has_entry = true;
  bool begins_recording = true;
  bool recording = false;

 private:
  void note(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
};

// Instants count from the clock's zero point, so the tables run without any real waiting.
base::Instant ms(int n) { return base::Instant{std::chrono::milliseconds(n)}; }

// One step of a table: a command at an instant, or the timer step.
struct Step {
  // Left empty, the step calls tick() at its instant instead of handling a command.
  std::optional<CoordinatorCommand> command;
  int at = 0;
};

CoordinatorInput input(bool pressed, Act activation, std::string binding = "transcribe", bool cli = false) {
  CoordinatorInput in;
  in.binding_id = std::move(binding);
  in.shortcut = cli ? "CLI" : "ctrl+super";
  // With this threshold a release 200 ms after the press is a tap and one after 400 ms is a hold,
  // which is what the hold rows in the table rely on.
  in.hold_threshold = 300ms;
  // The window runs from the release of the first tap: released at 100, it ends at 600, hence the
  // timer steps at 599 and 600.
  in.double_tap_window = 500ms;
  in.pressed = pressed;
  in.from_command_line = cli;
  in.activation = activation;
  return in;
}
Step press(int at, Act a, std::string binding = "transcribe") { return {input(true, a, std::move(binding)), at}; }
Step release(int at, Act a, std::string binding = "transcribe") { return {input(false, a, std::move(binding)), at}; }
// Same binding and activation as a toggle key, but marked as coming from the command line, which
// exempts it from the debounce.
Step cli_press(int at) { return {input(true, Act::Toggle, "transcribe", true), at}; }
Step drained(int at) { return {CoordinatorCommand{CoordinatorPipelineDrained{}}, at}; }
Step cancelled(int at, bool was_recording) { return {CoordinatorCommand{CoordinatorCancelled{was_recording}}, at}; }
Step stop_command(int at) { return {CoordinatorCommand{CoordinatorStop{}}, at}; }
// With mis_press false the key held alongside locks the recording; with true it cancels it.
Step key_held(int at, bool mis_press) { return {CoordinatorCommand{CoordinatorKeyWhileHeld{mis_press}}, at}; }
Step tick(int at) { return {std::nullopt, at}; }

// The coordinator keeps its state between calls, so a test can run some steps, look at the state
// and go on with later instants. Instants must not go backwards within one coordinator, since
// holds and deadlines are measured between them.
void run_steps(Coordinator& coordinator, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    if (step.command) coordinator.handle(StampedCommand{*step.command, ms(step.at)});
    else coordinator.tick(ms(step.at));
  }
}

// The effects in the order the coordinator calls them: a stop's phase goes out before the stop,
// which hands the take to a processing that may tell its end at once.
using Log = std::vector<std::string>;

// Each row fixes the whole sequence, so an effect too many fails just like one too few. The
// debounce lies between two rows: a toggle press 20 ms after the first is dropped, while one 100
// ms after it stops the recording.
TEST(Coordinator, TurnsPressesIntoTheRightPhases) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Log expected;
    CoordinatorStage stage_after;
  };
  const Act T = Act::Toggle, P = Act::PushToTalk, H = Act::HoldOrToggle, D = Act::HoldOrDoubleTap;
  // In the rows with a third press, the second tap is pressed at 400 and released at 450. A press
  // at 700 is within 500 ms of either instant and cancels; one at 1000 is outside both and stops.
  // In the busy rows a press made during processing starts nothing until the drained step, and by
  // then its own release or a further press may have made it void.
  const Case cases[] = {
      {"toggle: a press starts and locks, the release is ignored, the next press stops",
       {press(0, T), release(100, T), press(1000, T)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"push-to-talk: a held repeat is ignored, the release stops",
       {press(0, P), press(100, P), release(150, P)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"push-to-talk: however short the press, the release stops",
       {press(0, P), release(1, P)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-toggle: a 200 ms tap locks until the next press",
       {press(0, H), release(200, H), press(1000, H)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-toggle: a 400 ms hold stops on release",
       {press(0, H), release(400, H)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-double-tap: a tap with no second press is cancelled at the deadline",
       {press(0, D), release(100, D), tick(599), tick(600)},
       {"start transcribe", "started", "cancel", "cancelled"},
       CoordinatorStage::Idle},
      {"hold-or-double-tap: a deadline passed before a late command is handled first",
       {press(0, D), release(100, D), press(700, D)},
       {"start transcribe", "started", "cancel", "cancelled", "start transcribe", "started"},
       CoordinatorStage::Recording},
      {"hold-or-double-tap: a second press inside the window locks, a third right after cancels",
       {press(0, D), release(100, D), press(400, D), release(450, D), press(700, D)},
       {"start transcribe", "started", "locked", "cancel", "cancelled"},
       CoordinatorStage::Idle},
      {"hold-or-double-tap: a press after the window stops the locked session",
       {press(0, D), release(100, D), press(400, D), release(450, D), press(1000, D)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-double-tap: a first press held past the threshold stops on release",
       {press(0, D), release(400, D)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-double-tap: fn+Space locks, another key while held cancels",
       {press(0, D), key_held(100, false), press(2000, D)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"hold-or-double-tap: a mis-press while held cancels",
       {press(0, D), key_held(100, true)},
       {"start transcribe", "started", "cancel", "cancelled"},
       CoordinatorStage::Idle},
      {"two presses 20 ms apart: the second is debounced",
       {press(0, T), press(20, T)},
       {"start transcribe", "started", "locked"},
       CoordinatorStage::Recording},
      {"hold-or-double-tap: a key bouncing (press, release, press within 30 ms) is one held press",
       {press(0, D), release(10, D), press(20, D), tick(700), release(2000, D)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"toggle: a release and a press 10 ms apart are the key bouncing, not a stop",
       {press(0, T), release(100, T), press(110, T), release(200, T), press(1000, T)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"two presses 20 ms apart from the command line are not debounced",
       {cli_press(0), cli_press(20)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
      {"another binding's press while recording is ignored",
       {press(0, T), press(500, T, "transcribe_with_post_process")},
       {"start transcribe", "started", "locked"},
       CoordinatorStage::Recording},
      {"a press remembered while busy waits for the pipeline, with another binding's ignored",
       {press(0, P), release(100, P), press(200, P), press(300, P, "transcribe_with_post_process"), drained(900)},
       {"start transcribe", "started", "stopped", "stop transcribe", "start transcribe", "started"},
       CoordinatorStage::Recording},
      {"a hold-or-double-tap tap while busy is forgotten",
       {press(0, D), release(400, D), press(500, D), release(550, D), drained(900)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Idle},
      {"a remembered press released after a hold while busy is forgotten",
       {press(0, H), release(400, H), press(500, H), release(900, H), drained(1000)},
       {"start transcribe", "started", "stopped", "stop transcribe"},
       CoordinatorStage::Idle},
      {"a remembered toggle press is forgotten by the next toggle press",
       {press(0, T), press(100, T), press(200, T), press(300, T), drained(900)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Idle},
      {"a coordinator cancel makes one cancelled although the cancellation echoes",
       {press(0, D), key_held(100, true), cancelled(101, true)},
       {"start transcribe", "started", "cancel", "cancelled"},
       CoordinatorStage::Idle},
      {"a foreign cancel while recording resets to idle",
       {press(0, T), cancelled(100, true), press(200, T)},
       {"start transcribe", "started", "locked", "cancelled", "start transcribe", "started", "locked"},
       CoordinatorStage::Recording},
      {"a foreign cancel while processing keeps processing, and emits",
       {press(0, P), release(100, P), cancelled(150, false), press(200, P)},
       {"start transcribe", "started", "stopped", "stop transcribe", "cancelled"},
       CoordinatorStage::Processing},
      {"a foreign cancel with nothing recorded emits nothing",
       {cancelled(0, false)},
       {},
       CoordinatorStage::Idle},
      {"Stop while idle or processing does nothing; while recording it stops",
       {stop_command(0), press(100, T), stop_command(200), stop_command(300)},
       {"start transcribe", "started", "locked", "stopped", "stop transcribe"},
       CoordinatorStage::Processing},
  };
  for (const auto& c : cases) {
    // A fresh pair for each row, so no remembered press or open deadline leaks into the next one.
    RecordingEffects effects;
    Coordinator coordinator(effects);
    run_steps(coordinator, c.steps);
    EXPECT_EQ(effects.take(), c.expected) << c.name;
    // The log cannot tell idle from processing when nothing more is called, so the stage is
    // checked on its own.
    EXPECT_EQ(coordinator.state().stage, c.stage_after) << c.name;
  }
}

TEST(Coordinator, AStopHandsTheWindowOfItsKeyToTheStopAction) {
  RecordingEffects effects;
  Coordinator coordinator(effects);
  CoordinatorInput up = input(false, Act::PushToTalk);
  // The window is set on the release, because under push-to-talk the release is the event that
  // stops; the press carries none.
  up.front = platform::ForegroundWindow{7, 7, 4242};
  coordinator.handle(StampedCommand{input(true, Act::PushToTalk), ms(0)});
  coordinator.handle(StampedCommand{up, ms(500)});
  // The window and the key instant are read through free functions, not from the coordinator: they
  // are left outside it for the stop action to pick up.
  EXPECT_EQ(take_pending_stop_front(), up.front);
  EXPECT_EQ(take_pending_key_up(), ms(500)) << "the latency counts from the key's own instant";
}

// Press 0 to 400 is a hold and stops, so processing is under way when the tap from 600 to 700
// arrives. That tap lasted 100 ms, under the threshold, and is remembered as one to start locked.
TEST(Coordinator, ARememberedTapStartsLockedAtItsOwnTimeWhenThePipelineDrains) {
  RecordingEffects effects;
  Coordinator coordinator(effects);
  run_steps(coordinator, {press(0, Act::HoldOrToggle), release(400, Act::HoldOrToggle)});
  EXPECT_EQ(take_pending_key_up(), ms(400));
  run_steps(coordinator, {press(600, Act::HoldOrToggle), release(700, Act::HoldOrToggle)});
  ASSERT_TRUE(coordinator.state().remembered_press);
  // The release at 700 did not forget the press, as a release after a long hold would; it turned
  // it into a locked start.
  EXPECT_TRUE(coordinator.state().remembered_press->lock_on);
  (void)effects.take();
  (void)take_pending_key_down();

  run_steps(coordinator, {drained(5000)});
  EXPECT_EQ(effects.take(), (Log{"start transcribe", "started", "locked"}));
  // The key-down of the first recording was taken away above, so this value can come only from the
  // remembered press. Using the drain's instant, 5000, would lose when the user really pressed.
  EXPECT_EQ(take_pending_key_down(), ms(600)) << "the remembered press's own time";
  ASSERT_TRUE(coordinator.state().active_press);
  // The timing settings of the input must survive being remembered, since the new recording has no
  // other press to take them from.
  EXPECT_EQ(coordinator.state().active_press->double_tap_window, 500ms);
  // Locked: the next press stops.
  run_steps(coordinator, {press(6000, Act::HoldOrToggle)});
  EXPECT_EQ(effects.take(), (Log{"stopped", "stop transcribe"}));
}

// Runs both failures of the fake: a start that is refused, and one that is accepted without any
// recording beginning.
TEST(Coordinator, AStartThatDoesNotRecordStaysIdle) {
  for (const bool has_entry : {true, false}) {
    RecordingEffects effects;
    effects.has_entry = has_entry;
    effects.begins_recording = false;
    Coordinator coordinator(effects);
    run_steps(coordinator, {press(0, Act::Toggle)});
    EXPECT_EQ(effects.take(), Log{"start transcribe"}) << "no phase";
    EXPECT_EQ(coordinator.state().stage, CoordinatorStage::Idle);
    // A press left active here would make the next one look like a stop, or like a repeat of a
    // held key.
    EXPECT_FALSE(coordinator.state().active_press);
    // The next press starts afresh.
    effects.has_entry = true;
    effects.begins_recording = true;
    run_steps(coordinator, {press(1000, Act::Toggle)});
    EXPECT_EQ(effects.take(), (Log{"start transcribe", "started", "locked"}));
  }
}

// The same tap with no second press as in the table, but the loop itself has to find the deadline:
// no command arrives after the release, so it must wake from its wait by the clock.
TEST(Coordinator, TheLoopWakesAtTheSecondPressDeadlineInTestTime) {
  base::ManualClock clock;
  auto [sender, receiver] = base::make_channel<StampedCommand>();
  RecordingEffects effects;
  const auto start = clock.monotonic();
  ASSERT_TRUE(sender.send({input(true, Act::HoldOrDoubleTap), start}));
  // Both commands are queued before the loop starts. The release at 100 ms plus the 500 ms window
  // puts the deadline at 600 ms.
  ASSERT_TRUE(sender.send({input(false, Act::HoldOrDoubleTap), start + 100ms}));
  // The thread owns the receiving end, while the effects and the clock are borrowed and must
  // outlive the join below.
  std::thread loop([&, rx = std::move(receiver)] { run_coordinator_loop(rx, effects, clock); });

  ASSERT_TRUE(effects.wait_for("started"));
  // Time may move only when the loop is waiting on the clock; moved earlier, the advance could
  // fall before the deadline wait was set up.
  clock.wait_for_waiters(1);  // the receive until the deadline
  clock.advance(599ms);
  // Seeing the loop wait again at 599 ms gives the check below its meaning: the loop is at rest,
  // not merely slow to cancel.
  clock.wait_for_waiters(1);
  EXPECT_EQ(effects.take(), (Log{"start transcribe", "started"})) << "not before the deadline";
  clock.advance(1ms);
  // The phase is logged after the cancel call, so once it is there both entries can be taken
  // together.
  ASSERT_TRUE(effects.wait_for("cancelled"));
  EXPECT_EQ(effects.take(), (Log{"cancel", "cancelled"}));

  // Without this the loop would go on waiting for commands and the join would never return.
  sender = base::Sender<StampedCommand>();  // the last sender gone ends the loop
  loop.join();
}

TEST(Coordinator, RecordingStateEventsGoAsLowerCaseStrings) {
  EXPECT_EQ(base::json::to_string(RecordingStateEvent{RecordingPhase::cancelled}), R"({"phase":"cancelled"})");
}

// The failure notice's sound and timers are detached threads that use the application: here the
// sound is a count and the timers run on a manual clock, to their end before the application goes
// (left alone they outlived it and could meet the static destructors at exit).
class PillThreads {
 public:
  // The overlay's clock and sound are set for the whole process and point into this object, so two
  // of these must not live at the same time.
  explicit PillThreads(shell::App& app) : app_(app) {
    overlay::set_overlay_clock(&clock_);
    overlay::set_error_sound([this](shell::App&) { ++sounds; });
  }
  ~PillThreads() {
    // The timers still use the clock and the application, so they are run to their end before the
    // hooks are cleared and the state is reset.
    overlay::testing::run_overlay_timers_out(clock_, app_);
    overlay::set_error_sound(nullptr);
    overlay::set_overlay_clock(nullptr);
    overlay::reset_overlay_state();
  }
  // Atomic, since the sound may be played on another thread than the one that reads the count.
  std::atomic<int> sounds{0};

 private:
  shell::App& app_;
  base::ManualClock clock_;
};

TEST(TranscriptionSession, ItsEndTellsTheCoordinatorHoweverTheTaskEnded) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = shell::AppBuilder().build(config).value();
  // Declared after the application so that it is destroyed first, while the application its timers
  // use still exists.
  PillThreads pill(*app);
  auto [sender, receiver] = base::make_channel<StampedCommand>();
  // The managed coordinator gets the sender and the test keeps the receiver. No loop runs, so what
  // the session's end sends stays in the channel to be looked at.
  app->manage(TranscriptionCoordinator{std::move(sender)});
  const auto drained = [&] {
    // Does not wait, and takes one message out per call. The end of the session must therefore
    // have sent its message by the time it returns, and each success below needs a message of its
    // own.
    auto got = receiver.try_recv();
    return got && std::holds_alternative<CoordinatorPipelineDrained>(got->command);
  };

  // Both flags are shared by the process and are raised first, so that finding them false
  // afterwards proves the session's end cleared them.
  take_processing = true;
  cancel_shortcut_wanted = true;
  const auto services = app_session_end_services(*app);
  finish_transcription_session(*services, false);
  EXPECT_FALSE(take_processing.load());
  EXPECT_FALSE(cancel_shortcut_wanted.load());
  EXPECT_TRUE(drained());
  EXPECT_EQ(pill.sounds.load(), 0);

  take_processing = true;
  finish_transcription_session(*services, true);
  EXPECT_FALSE(take_processing.load());
  EXPECT_TRUE(drained()) << "a failed task still drains the pipeline";
  // The count runs over both ends; the one that succeeded added nothing, so the single sound
  // belongs to this failure.
  EXPECT_EQ(pill.sounds.load(), 1) << "and shows the failure";
}

TEST(TranscriptionSession, ItsEndReachesOnlyTheServicesItIsHanded) {
  // Two of the calls read the shared flags at the moment they are made, so the recorded text shows
  // whether a flag was cleared before the service ran, which a check afterwards could not.
  struct Fake final : SessionEndServices {
    std::vector<std::string> calls;
    void unload_model_after_use() override { calls.push_back("unload"); }
    // A notice that waited for the dictation may show only once the dictation is over.
    void show_pending_notice() override {
      calls.push_back(take_processing.load() ? "pending notice while processing" : "pending notice");
    }
    void sync_cancel_shortcut() override {
      calls.push_back(cancel_shortcut_wanted.load() ? "cancel binding kept" : "cancel binding dropped");
    }
    void show_failure() override { calls.push_back("failure"); }
    void tell_coordinator_drained() override { calls.push_back("drained"); }
  };
  for (const bool failed : {false, true}) {
    Fake fake;
    // Raised again on each round, because the round before cleared them.
    take_processing = true;
    cancel_shortcut_wanted = true;
    finish_transcription_session(fake, failed);
    // The drained message comes last: it lets the coordinator start a remembered press at once, so
    // the old session must have nothing left to do by then.
    std::vector<std::string> expected = {"unload", "pending notice", "cancel binding dropped", "drained"};
    // The position before the end is that of "drained", so a failure is expected fourth of five,
    // between the dropped binding and the message to the coordinator.
    if (failed) expected.insert(expected.end() - 1, "failure");
    EXPECT_EQ(fake.calls, expected) << failed;
    EXPECT_FALSE(take_processing.load());
  }
}

}  // namespace
}  // namespace vimse
