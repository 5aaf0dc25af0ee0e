/*
 * Turns timed key events into the start, stop and cancel of a dictation. Commands get a time stamp
 * when sent and pass through a queue to run_coordinator_loop, which gives them one at a time to a
 * Coordinator: handle() lets an expired tap run out, decide() changes the state and returns an
 * action, and perform() carries it out through the effects. The stage goes from Idle to Recording
 * to Processing, and Processing ends only with PipelineDrained; one press made meanwhile can be
 * remembered and started then. Key times and the front window are left in globals under one mutex,
 * set just before the start or stop effect runs.
 */
#include "3_managers/transcription/transcription_coordinator.hpp"

#include <memory>
#include <mutex>

#include "shell/application.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "base/debug_fmt.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

namespace {
constexpr std::string_view kTranscriptionCoordinatorLogTarget = "vimse_app_lib::transcription_coordinator";
// A gap of exactly 30 ms is no longer a bounce: the comparisons count only shorter ones.
constexpr auto kDebounce = std::chrono::milliseconds(30);
// Leads to a warning and nothing else; a long processing is never broken off here.
constexpr auto kLongProcessing = std::chrono::seconds(30);
// A remembered press doesn't store the double-tap window of its input, so the take it starts uses
// this one.
constexpr auto kRememberedDoubleTapWindow = std::chrono::milliseconds(500);

// Each slot holds one value: setting it again before it is taken overwrites the older one.
struct PendingKeys {
  std::optional<base::Instant> down;
  std::optional<base::Instant> up;
  std::optional<platform::ForegroundWindow> stop_front;
};
std::mutex g_pending_mutex;
PendingKeys g_pending;

std::string_view phase_name(RecordingPhase phase) {
  // Indexed by the enum's value, so the order must follow RecordingPhase, and a new phase needs
  // its name here or the lookup runs past the end.
  static constexpr std::string_view kNames[] = {"started", "locked", "stopped", "cancelled"};
  return kNames[static_cast<std::size_t>(phase)];
}

// Stamps come from the senders, so a release can carry an earlier time than its press. Unclamped,
// a hold of -5 ms would be below even the zero threshold of PushToTalk and count as a tap; as 0 it
// ends the recording.
base::Nanos non_negative(base::Nanos d) { return d < base::Nanos{0} ? base::Nanos{0} : d; }
}  // namespace

// The stamp is taken at sending, so time spent in the queue doesn't lengthen a hold or use up a
// double-tap window. If the channel is closed the command is lost with a warning.
void send_coordinator_command(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                              const base::Clock& clock) {
  if (!coordinator.sender.send(StampedCommand{std::move(command), clock.monotonic()}))
    base::log::warn(kTranscriptionCoordinatorLogTarget, "Transcription coordinator channel closed");
}

// For a caller that knows when the event happened: debounce, hold length and deadlines are all
// reckoned from this instant, not from when the command is handled.
void send_coordinator_command_at(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                                 base::Instant at) {
  if (!coordinator.sender.send(StampedCommand{std::move(command), at}))
    base::log::warn(kTranscriptionCoordinatorLogTarget, "Transcription coordinator channel closed");
}

std::string_view coordinator_command_name(const CoordinatorCommand& command) {
  // Indexed by the variant's index, so the names must stand in the order of CoordinatorCommand's
  // alternatives.
  static constexpr std::string_view kNames[] = {"Input", "Cancelled", "PipelineDrained", "KeyWhileHeld", "Stop"};
  return kNames[command.index()];
}

std::uint64_t newest_dictation_id(const shell::App& app) {
  auto coordinator = app.try_state<TranscriptionCoordinator>();
  // 0 also stands for an app that has no coordinator in its state, so a caller can't tell that
  // from a counter still at 0.
  return coordinator ? coordinator->dictation_counter->load() : 0;
}

// ---- events and shared instants

void emit_recording_state(shell::App& app, RecordingPhase phase) {
  if (auto sent = bindings::emit_event(app, RecordingStateEvent{phase}); !sent)
    base::log::warn(kTranscriptionCoordinatorLogTarget, "Failed to emit recording state {}: {}", phase_name(phase), sent.error());
}

void set_pending_key_down(base::Instant at) {
  std::lock_guard lock(g_pending_mutex);
  g_pending.down = at;
}
void set_pending_key_up(base::Instant at) {
  std::lock_guard lock(g_pending_mutex);
  g_pending.up = at;
}
// Taking empties the slot, so a key time serves one take; a second call gets nullopt until the
// next press sets it.
std::optional<base::Instant> take_pending_key_down() {
  std::lock_guard lock(g_pending_mutex);
  return std::exchange(g_pending.down, std::nullopt);
}
std::optional<base::Instant> take_pending_key_up() {
  std::lock_guard lock(g_pending_mutex);
  return std::exchange(g_pending.up, std::nullopt);
}

void set_pending_stop_front(std::optional<platform::ForegroundWindow> front) {
  std::lock_guard lock(g_pending_mutex);
  // A nullopt is stored as well, which keeps a stop without a known window from inheriting the
  // window of an earlier one.
  g_pending.stop_front = front;
}
std::optional<platform::ForegroundWindow> take_pending_stop_front() {
  std::lock_guard lock(g_pending_mutex);
  return std::exchange(g_pending.stop_front, std::nullopt);
}

// ---- the state machine

bool Coordinator::locked_recording() const {
  // Locked means hands-free: letting go of the key doesn't end the recording, the next press does.
  return state_.stage == CoordinatorStage::Recording && state_.active_press && state_.active_press->locked;
}

// Set only while a tap waits for its second press. The loop sleeps until this time and then calls
// tick().
std::optional<base::Instant> Coordinator::deadline() const {
  if (state_.stage != CoordinatorStage::Recording || !state_.active_press) return std::nullopt;
  return state_.active_press->second_press_deadline;
}

void Coordinator::tick(base::Instant now) {
  auto deadline_at = deadline();
  // The deadline itself already counts as expired, which matches on_press, where a second press
  // must come strictly before it.
  if (!deadline_at || now < *deadline_at) return;
  base::log::debug(kTranscriptionCoordinatorLogTarget, "Tap with no second press: cancelling silently");
  perform(cancel_from_coordinator(false));
}

void Coordinator::handle(const StampedCommand& command) {
  // Runs first and on the command's own time. With a deadline at 380 ms, a press stamped 450 ms
  // first cancels the waiting tap and then starts a new take; without this step the tap's
  // recording would still be open when the press arrives.
  tick(command.at);
  const bool was_locked = locked_recording();
  perform(decide(command));
  // Compared after perform(), so a start that failed and went back to Idle reports no lock, and a
  // take that starts locked sends "started" before "locked".
  if (locked_recording() && !was_locked) effects_.emit(RecordingPhase::locked);
}

CoordinatorAction Coordinator::decide(const StampedCommand& command) {
  const base::Instant at = command.at;
  return std::visit(
      [&](const auto& c) -> CoordinatorAction {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, CoordinatorInput>) {
          return c.pressed ? on_press(c, at) : on_release(c, at);
        } else if constexpr (std::is_same_v<T, CoordinatorCancelled>) {
          return on_cancelled(c);
        } else if constexpr (std::is_same_v<T, CoordinatorPipelineDrained>) {
          state_.stage = CoordinatorStage::Idle;
          state_.active_press.reset();
          if (!state_.remembered_press) return {};
          // Moved out and cleared before the start, so the slot is empty while the new take
          // records.
          RememberedPress press = std::move(*state_.remembered_press);
          state_.remembered_press.reset();
          base::log::debug(kTranscriptionCoordinatorLogTarget, "Pipeline drained; starting remembered press for '{}'", press.binding_id);
          // Keeps the time of the real press, so a hold counts from there: pressed at 0 ms,
          // drained at 800 ms and released at 1000 ms is a hold of 1000 ms.
          return start_press(press.binding_id, press.shortcut, press.pressed_at, kRememberedDoubleTapWindow,
                             press.lock_on, press.activation);
        } else if constexpr (std::is_same_v<T, CoordinatorKeyWhileHeld>) {
          return on_key_while_held(c, at);
        } else {
          // Stops whichever binding is recording, locked or not; in the other stages there is
          // nothing to stop.
          if (state_.stage != CoordinatorStage::Recording) return {};
          std::string shortcut = state_.active_press ? state_.active_press->shortcut : std::string();
          return stop_recording(state_.recording_binding, shortcut, at);
        }
      },
      command.command);
}

CoordinatorAction Coordinator::start_press(const std::string& binding_id, const std::string& shortcut,
                                           base::Instant at, base::Nanos double_tap_window, bool locked,
                                           ShortcutActivation activation) {
  // The stage is set before the recording has really begun; perform() puts it back to Idle if the
  // start effect fails. A press that starts locked has no locking time, so the triple-tap rule in
  // on_press doesn't apply to it.
  state_.stage = CoordinatorStage::Recording;
  state_.recording_binding = binding_id;
  state_.active_press = ActivePress{shortcut, at, double_tap_window, locked, std::nullopt, std::nullopt, activation};
  return {CoordinatorAction::Kind::Start, at, binding_id, shortcut};
}

CoordinatorAction Coordinator::stop_recording(const std::string& binding_id, const std::string& shortcut,
                                              base::Instant at, std::optional<platform::ForegroundWindow> front) {
  // Only PipelineDrained leads out of this stage, so each stop relies on that command to let a new
  // take start.
  state_.stage = CoordinatorStage::Processing;
  state_.processing_since = at;
  state_.active_press.reset();
  CoordinatorAction action{CoordinatorAction::Kind::Stop, at, binding_id, shortcut};
  action.front = std::move(front);
  return action;
}

// A press less than the debounce after a release of the same binding is the key bouncing: the
// release is taken back (the tap it began no longer counts) and the press is not a new one.
bool Coordinator::undo_bounced_release(const CoordinatorInput& input, base::Instant at) {
  auto& release = state_.last_release;
  // With a release at 200 ms, a press at 215 ms is a bounce and one at 230 ms is not. Command-line
  // input has no key that can bounce.
  if (input.from_command_line || !release || release->binding_id != input.binding_id || at - release->at >= kDebounce)
    return false;
  auto& press = state_.active_press;
  if (state_.stage == CoordinatorStage::Recording && state_.recording_binding == input.binding_id && press) {
    // The flags tell what this very release did, so a deadline or lock that was there before it
    // stays. If the release had already stopped the recording there is nothing to take back, but
    // the press is still swallowed.
    if (release->set_second_press_deadline) press->second_press_deadline.reset();
    if (release->locked) press->locked = false;
  }
  release.reset();
  base::log::debug(kTranscriptionCoordinatorLogTarget, "Debounced press for '{}'", input.binding_id);
  return true;
}

CoordinatorAction Coordinator::cancel_from_coordinator(bool mis_press) {
  state_.stage = CoordinatorStage::Idle;
  state_.active_press.reset();
  // Counts this cancel so that on_cancelled swallows one Cancelled command for it. Taken at face
  // value, that command could arrive after a new press and reset the take it had just started.
  ++state_.own_cancels;
  CoordinatorAction action;
  action.kind = CoordinatorAction::Kind::Cancel;
  action.mis_press = mis_press;
  return action;
}

CoordinatorAction Coordinator::on_press(const CoordinatorInput& input, base::Instant at) {
  // Must come before last_release is cleared on the next line, since the check needs that release.
  if (undo_bounced_release(input, at)) return {};
  state_.last_release.reset();
  if (!input.from_command_line) {
    // Catches two presses without a release between them, whatever their bindings. A swallowed
    // press doesn't move last_press_at, so the 30 ms run from the first one.
    if (state_.last_press_at && at - *state_.last_press_at < kDebounce) {
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Debounced press for '{}'", input.binding_id);
      return {};
    }
    state_.last_press_at = at;
  }
  const bool toggle = input.activation == ShortcutActivation::Toggle;
  switch (state_.stage) {
    case CoordinatorStage::Idle:
      return start_press(input.binding_id, input.shortcut, at, input.double_tap_window, toggle, input.activation);
    case CoordinatorStage::Recording: {
      if (state_.recording_binding != input.binding_id) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring press for '{}': another binding is recording", input.binding_id);
        return {};
      }
      auto& press = state_.active_press;
      if (press && press->activation == ShortcutActivation::HoldOrDoubleTap && !toggle) {
        // With a window of 300 ms, a tap released at 80 ms waits until 380 ms. A press at 250 ms
        // locks the take; another at 500 ms comes 250 ms after the lock and cancels it, while one
        // at 550 ms is no longer inside the window and stops it normally.
        if (press->second_press_deadline && at < *press->second_press_deadline) {
          base::log::debug(kTranscriptionCoordinatorLogTarget, "Double tap: session locked hands-free");
          press->locked = true;
          press->locked_at = at;
          press->second_press_deadline.reset();
          return {};
        }
        if (press->locked && press->locked_at && at - *press->locked_at < press->double_tap_window) {
          base::log::debug(kTranscriptionCoordinatorLogTarget, "Press right after locking (triple tap): cancelling");
          return cancel_from_coordinator(false);
        }
      }
      const bool lock_on_remembered = state_.remembered_press && state_.remembered_press->lock_on;
      // A locked take ends on the press. An unlocked one is being held, so this press is ignored
      // and its release decides, unless the input is a toggle, which acts on presses alone.
      if ((press && press->locked) || lock_on_remembered || toggle)
        return stop_recording(input.binding_id, input.shortcut, at, input.front);
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring press for '{}': key is held", input.binding_id);
      return {};
    }
    case CoordinatorStage::Processing: {
      // Only a warning: the press goes on to the handling below. The 30 in the message is written
      // out and has to change along with kLongProcessing.
      if (state_.processing_since && at - *state_.processing_since >= kLongProcessing)
        base::log::warn(kTranscriptionCoordinatorLogTarget,
                        "Dictation key pressed while the last take has been processing for over {} s; not starting",
                        30);
      auto& remembered = state_.remembered_press;
      // There is one slot, and the first binding keeps it until the press is started or forgotten.
      if (remembered && remembered->binding_id != input.binding_id) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring input for '{}': '{}' is already pending", input.binding_id,
                         remembered->binding_id);
        return {};
      }
      if (!remembered) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Remembering press for '{}': pipeline busy", input.binding_id);
        remembered = RememberedPress{input.binding_id, input.shortcut, at, toggle, input.activation};
        return {};
      }
      // A remembered press that would start locked is undone by pressing again, just as a press
      // would stop a locked take.
      if (remembered->lock_on || toggle) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Forgetting remembered press for '{}'", input.binding_id);
        remembered.reset();
        return {};
      }
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring input for '{}': pipeline busy", input.binding_id);
      return {};
    }
  }
  return {};
}

CoordinatorAction Coordinator::on_release(const CoordinatorInput& input, base::Instant at) {
  // Noted in every stage, before the release is judged, so that a press right after it can be
  // recognised as a bounce.
  state_.last_release = CoordinatorState::Release{input.binding_id, at};
  const bool toggle = input.activation == ShortcutActivation::Toggle;
  // With a threshold of 0 no hold is too short, so a PushToTalk release always ends the recording
  // and never counts as a tap.
  const base::Nanos threshold =
      input.activation == ShortcutActivation::PushToTalk ? base::Nanos{0} : base::Nanos{input.hold_threshold};
  if (state_.stage == CoordinatorStage::Recording && state_.recording_binding == input.binding_id && !toggle &&
      !(state_.active_press && state_.active_press->locked)) {
    auto& press = state_.active_press;
    if (!press) return stop_recording(input.binding_id, input.shortcut, at, input.front);
    // With a threshold of 200 ms, a hold of 80 ms is a tap and one of exactly 200 ms is a hold
    // that ends the take.
    const base::Nanos held = non_negative(at - press->pressed_at);
    if (held < threshold) {
      auto& release = *state_.last_release;
      if (press->activation == ShortcutActivation::HoldOrDoubleTap) {
        // The deadline is set once, so a further release during the wait doesn't prolong it.
        // Recording goes on meanwhile, and no audio is lost if the second press comes.
        if (!press->second_press_deadline) {
          base::log::debug(kTranscriptionCoordinatorLogTarget, "Tap ({}) for '{}': waiting for a second press", base::format_duration(held),
                           input.binding_id);
          press->second_press_deadline = at + press->double_tap_window;
          release.set_second_press_deadline = true;
        }
      } else {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Tap ({}) for '{}': recording locked on until the next press",
                         base::format_duration(held), input.binding_id);
        release.locked = !press->locked;
        // No locking time is set here, so the next press stops the take however soon it comes,
        // once past the debounce.
        press->locked = true;
      }
      return {};
    }
    return stop_recording(input.binding_id, press->shortcut, at, input.front);
  }
  if (state_.stage == CoordinatorStage::Processing) {
    auto& remembered = state_.remembered_press;
    // The remembered key is let go before the pipeline has drained. If it is still down at the
    // drain, the take starts and this release ends it like any other.
    if (!toggle && remembered && remembered->binding_id == input.binding_id && !remembered->lock_on) {
      const base::Nanos held = non_negative(at - remembered->pressed_at);
      // A tap that needs a second press is dropped, since it would record nothing by itself. For
      // other activations a tap means "lock on", which is kept for the drain. A longer hold is
      // dropped because its speech is already over.
      if (held < threshold && remembered->activation == ShortcutActivation::HoldOrDoubleTap) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Tap ({}) for '{}' while busy: forgotten", base::format_duration(held),
                         input.binding_id);
        remembered.reset();
      } else if (held < threshold) {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Tap ({}) for '{}' while busy: will start locked on when the pipeline drains",
                         base::format_duration(held), input.binding_id);
        remembered->lock_on = true;
      } else {
        base::log::debug(kTranscriptionCoordinatorLogTarget, "Forgetting remembered press for '{}': released after a {} hold while busy",
                         input.binding_id, base::format_duration(held));
        remembered.reset();
      }
      return {};
    }
    if (remembered && remembered->binding_id != input.binding_id)
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring input for '{}': '{}' is already pending", input.binding_id,
                       remembered->binding_id);
    else
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Ignoring input for '{}': pipeline busy", input.binding_id);
  }
  return {};
}

CoordinatorAction Coordinator::on_cancelled(const CoordinatorCancelled& cancelled) {
  // This is the answer to a cancel made here, whose state and event are already dealt with;
  // handling it again would send "cancelled" twice.
  if (state_.own_cancels > 0) {
    --state_.own_cancels;
    return {};
  }
  const bool was_processing = state_.stage == CoordinatorStage::Processing;
  state_.remembered_press.reset();
  // While processing, the stage stays as it is until the pipeline drains. Going to Idle now would
  // let a press start a new take beside one that is still winding up.
  if (!was_processing) {
    state_.stage = CoordinatorStage::Idle;
    state_.active_press.reset();
  }
  if (cancelled.was_recording || was_processing) effects_.emit(RecordingPhase::cancelled);
  return {};
}

CoordinatorAction Coordinator::on_key_while_held(const CoordinatorKeyWhileHeld& key, base::Instant at) {
  auto& press = state_.active_press;
  // Applies only to an unlocked HoldOrDoubleTap take; in a locked one the user may type freely
  // without ending it.
  if (state_.stage != CoordinatorStage::Recording || !press ||
      press->activation != ShortcutActivation::HoldOrDoubleTap || press->locked)
    return {};
  // A deadline means the dictation key was tapped and is already up, so another key now is
  // ordinary typing and cancels the take, even when the command itself isn't marked as a
  // mis-press.
  if (key.mis_press || press->second_press_deadline) {
    base::log::debug(kTranscriptionCoordinatorLogTarget, "Key with the dictation key held: mis-press, cancelling silently");
    return cancel_from_coordinator(true);
  }
  base::log::debug(kTranscriptionCoordinatorLogTarget, "fn+Space: session locked hands-free");
  press->locked = true;
  // Having a locking time, this lock also falls under the triple-tap rule: a press of the
  // dictation key within the double-tap window cancels instead of stopping.
  press->locked_at = at;
  press->second_press_deadline.reset();
  return {};
}

void Coordinator::perform(const CoordinatorAction& action) {
  switch (action.kind) {
    case CoordinatorAction::Kind::None: return;
    case CoordinatorAction::Kind::Start: {
      // Set before the start effect so that code run by it can already take the time of the press.
      set_pending_key_down(action.at);
      kvisl::latency_note_key_down(action.at);
      const bool found = effects_.start(action.binding_id, action.shortcut);
      if (!found) base::log::warn(kTranscriptionCoordinatorLogTarget, "No action in ACTION_MAP for '{}'", action.binding_id);
      // An action that exists may still fail to begin recording, so the recorder is asked before
      // "started" is sent.
      if (found && effects_.is_recording()) {
        base::log::info(kTranscriptionCoordinatorLogTarget, "dictation: start ({})", "recording");
        effects_.emit(RecordingPhase::started);
        return;
      }
      if (found) base::log::debug(kTranscriptionCoordinatorLogTarget, "Start for '{}' did not begin recording; staying idle", action.binding_id);
      // Undoes what start_press set in advance; otherwise the next press would be taken for one
      // during a recording that doesn't exist.
      if (state_.stage == CoordinatorStage::Recording && state_.recording_binding == action.binding_id) {
        state_.stage = CoordinatorStage::Idle;
        state_.active_press.reset();
      }
      base::log::info(kTranscriptionCoordinatorLogTarget, "dictation: start ({})", "not started");
      return;
    }
    case CoordinatorAction::Kind::Stop:
      // Both slots are filled before the stop effect, which may pass the take on to another thread
      // that reads them.
      set_pending_key_up(action.at);
      set_pending_stop_front(action.front);
      kvisl::latency_note_key_up(action.at);
      base::log::info(kTranscriptionCoordinatorLogTarget, "dictation: stop");
      // Told before the stop hands the take to its processing, which may end it (a silent take's
      // transcription-complete-event) before this thread runs again: a page that heard the end
      // first took the late stop for a take being written, and kept saying so.
      effects_.emit(RecordingPhase::stopped);
      if (!effects_.stop(action.binding_id, action.shortcut))
        base::log::warn(kTranscriptionCoordinatorLogTarget, "No action in ACTION_MAP for '{}'", action.binding_id);
      return;
    case CoordinatorAction::Kind::Cancel:
      base::log::debug(kTranscriptionCoordinatorLogTarget, "Soft cancel (mispress: {})", action.mis_press);
      base::log::info(kTranscriptionCoordinatorLogTarget, "dictation: cancel (mispress: {})", action.mis_press);
      // The stage is Idle already, set by cancel_from_coordinator, so only the running operation
      // and the listeners are left to tell.
      effects_.cancel_current_operation();
      effects_.emit(RecordingPhase::cancelled);
      return;
  }
}

// ---- the loop

void run_coordinator_loop(const base::Receiver<StampedCommand>& queue, CoordinatorEffects& effects,
                          const base::Clock& clock) {
  Coordinator coordinator(effects);
  for (;;) {
    // Queued commands go before the clock. A second press stamped 370 ms but read at 400 ms still
    // beats a deadline of 380 ms and locks the take; a tick on the clock first would have
    // cancelled it.
    auto next = queue.try_recv();
    if (!next && next.error() == base::RecvError::Timeout) {
      coordinator.tick(clock.monotonic());
      if (auto deadline = coordinator.deadline()) {
        next = queue.recv_until(clock, *deadline);
        // The deadline passed without a command. The next round looks at the queue once more and
        // then lets tick() cancel the tap.
        if (!next && next.error() == base::RecvError::Timeout) continue;
      } else if (auto got = queue.recv()) {
        next = std::move(*got);
      } else {
        next = base::err(base::RecvError::Closed);
      }
    }
    // Only a closed queue gets here without a command, since a timeout has been waited out or sent
    // round again; it ends the loop.
    if (!next) break;
    coordinator.handle(*next);
  }
  base::log::debug(kTranscriptionCoordinatorLogTarget, "Transcription coordinator exited");
}

}  // namespace vimse
