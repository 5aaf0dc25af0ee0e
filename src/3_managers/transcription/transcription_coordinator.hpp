#pragma once
// The coordinator's channel: the commands that the shortcut handler, a second start, the cancel
// action, the end of a dictation and the pill send to the coordinator thread, each stamped with
// the monotonic instant it was sent. The coordinator's loop (the press state machine) reads the
// receiving end; the managed TranscriptionCoordinator holds the sending end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "platform/foreground.hpp"
#include "base/json.hpp"
#include "3_managers/transcription/dictation_record.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace shell {
class App;
}

namespace vimse {

struct CoordinatorInput {
  std::string binding_id;
  std::string shortcut;  // the shortcut text reported with the key; "CLI" from a second start
  std::chrono::milliseconds hold_threshold{0};
  std::chrono::milliseconds double_tap_window{0};
  bool pressed = false;
  bool from_command_line = false;
  ShortcutActivation activation = ShortcutActivation::Toggle;
  // The window in front when the keyboard hook saw the key; a stop made by this key fixes the
  // paste target there. None: the stop takes the window in front when it runs.
  std::optional<platform::ForegroundWindow> front;
  friend bool operator==(const CoordinatorInput&, const CoordinatorInput&) = default;
};
struct CoordinatorCancelled {
  bool was_recording = false;
  friend bool operator==(const CoordinatorCancelled&, const CoordinatorCancelled&) = default;
};
struct CoordinatorPipelineDrained {
  friend bool operator==(const CoordinatorPipelineDrained&, const CoordinatorPipelineDrained&) = default;
};
struct CoordinatorKeyWhileHeld {
  bool mis_press = false;
  friend bool operator==(const CoordinatorKeyWhileHeld&, const CoordinatorKeyWhileHeld&) = default;
};
struct CoordinatorStop {
  friend bool operator==(const CoordinatorStop&, const CoordinatorStop&) = default;
};

using CoordinatorCommand = std::variant<CoordinatorInput, CoordinatorCancelled, CoordinatorPipelineDrained,
                                        CoordinatorKeyWhileHeld, CoordinatorStop>;

struct StampedCommand {
  CoordinatorCommand command;
  base::Instant at;  // when it was sent
};

// The managed handle of the coordinator: the sending end of its queue, the dictation that the
// cancel key ended while it was being processed (the shortcut handler marks it, the dictation's
// processing task reads it to keep the text the cancel cut short), and the count of dictations:
// each start takes the count plus one as its dictation's id, so the count is the newest
// dictation, the one the stop ends and the pill belongs to; and what the start and the stop note
// of the newest dictations (the take's start, its target, the application in front at the stop).
struct TranscriptionCoordinator {
  base::Sender<StampedCommand> sender;
  std::shared_ptr<std::atomic<std::uint64_t>> cancelled_dictation_id = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> dictation_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<DictationRecord> dictation = std::make_shared<DictationRecord>();
};

// The newest dictation's id by the coordinator's count; 0 without a coordinator.
std::uint64_t newest_dictation_id(const shell::App& app);

// Stamps the command with the clock's monotonic instant and sends it; when the coordinator thread
// is gone, logs "Transcription coordinator channel closed" at warn and drops the command.
void send_coordinator_command(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                              const base::Clock& clock = base::system_clock());
// The same with the instant the command happened at (a key as the hook saw it).
void send_coordinator_command_at(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                                 base::Instant at);

// "Input", "Cancelled", "PipelineDrained", "KeyWhileHeld", "Stop".
std::string_view coordinator_command_name(const CoordinatorCommand& command);

// ---- the recording phase the pages follow

enum class RecordingPhase : std::uint8_t { started, locked, stopped, cancelled };
struct RecordingStateEvent {
  RecordingPhase phase = RecordingPhase::started;
  friend bool operator==(const RecordingStateEvent&, const RecordingStateEvent&) = default;
};

// Emits `recording-state-event`; a failure is logged at warn and otherwise ignored.
void emit_recording_state(shell::App& app, RecordingPhase phase);

// ---- process-wide dictation state shared with the actions

// Set by dictation stop while a take is transcribed; cleared when the dictation ends.
inline std::atomic<bool> take_processing{false};

// The instants the coordinator decided a start (key-down) and a stop (key-up) at; the dictation
// start and stop take them as the dictation's key marks.
void set_pending_key_down(base::Instant at);
void set_pending_key_up(base::Instant at);
std::optional<base::Instant> take_pending_key_down();
std::optional<base::Instant> take_pending_key_up();
// The window in front at the key that the coordinator decided a stop on; the dictation stop
// takes it (none: the key brought no window, the stop looks itself).
void set_pending_stop_front(std::optional<platform::ForegroundWindow> front);
std::optional<platform::ForegroundWindow> take_pending_stop_front();

// ---- the press state machine

enum class CoordinatorStage : std::uint8_t { Idle, Recording, Processing };

struct ActivePress {
  std::string shortcut;
  base::Instant pressed_at;
  base::Nanos double_tap_window{0};
  bool locked = false;
  std::optional<base::Instant> locked_at;
  std::optional<base::Instant> second_press_deadline;
  ShortcutActivation activation = ShortcutActivation::Toggle;
};

struct RememberedPress {
  std::string binding_id;
  std::string shortcut;
  base::Instant pressed_at;
  bool lock_on = false;
  ShortcutActivation activation = ShortcutActivation::Toggle;
};

struct CoordinatorState {
  CoordinatorStage stage = CoordinatorStage::Idle;
  std::string recording_binding;  // the binding of a Recording stage
  std::optional<ActivePress> active_press;
  std::optional<RememberedPress> remembered_press;
  std::optional<base::Instant> last_press_at;
  std::optional<base::Instant> processing_since;
  std::uint32_t own_cancels = 0;
  // The last release of the recording binding and what it changed, so that a press right after
  // it (a bouncing key) can undo it: the two are one press.
  struct Release {
    std::string binding_id;
    base::Instant at;
    bool set_second_press_deadline = false;
    bool locked = false;
  };
  std::optional<Release> last_release;
};

struct CoordinatorAction {
  enum class Kind : std::uint8_t { None, Start, Stop, Cancel };
  Kind kind = Kind::None;
  base::Instant at;
  std::string binding_id;
  std::string shortcut;
  bool mis_press = false;
  std::optional<platform::ForegroundWindow> front;  // Stop: the window in front at its key
};

// What performing an action reaches: the action map, the recording manager, the cancellation and
// the pages. The application's is built by run_coordinator (actions/coordinator_app.hpp); tests
// record.
class CoordinatorEffects {
 public:
  virtual ~CoordinatorEffects() = default;
  // False when the action map has no entry for the binding.
  virtual bool start(const std::string& binding_id, const std::string& shortcut) = 0;
  virtual bool stop(const std::string& binding_id, const std::string& shortcut) = 0;
  virtual bool is_recording() = 0;
  virtual void cancel_current_operation() = 0;
  virtual void emit(RecordingPhase phase) = 0;
};

// The coordinator thread's state machine; it belongs to one thread and has no lock.
class Coordinator {
 public:
  explicit Coordinator(CoordinatorEffects& effects) : effects_(effects) {}
  // Steps 3 to 7 of the loop for one command.
  void handle(const StampedCommand& command);
  // The timer step at `now`.
  void tick(base::Instant now);
  // When the loop must wake even without a command.
  std::optional<base::Instant> deadline() const;
  const CoordinatorState& state() const { return state_; }

 private:
  CoordinatorAction decide(const StampedCommand& command);
  CoordinatorAction on_press(const CoordinatorInput& input, base::Instant at);
  CoordinatorAction on_release(const CoordinatorInput& input, base::Instant at);
  CoordinatorAction on_cancelled(const CoordinatorCancelled& cancelled);
  CoordinatorAction on_key_while_held(const CoordinatorKeyWhileHeld& key, base::Instant at);
  CoordinatorAction start_press(const std::string& binding_id, const std::string& shortcut, base::Instant at,
                                base::Nanos double_tap_window, bool locked, ShortcutActivation activation);
  CoordinatorAction stop_recording(const std::string& binding_id, const std::string& shortcut, base::Instant at,
                                   std::optional<platform::ForegroundWindow> front = std::nullopt);
  bool undo_bounced_release(const CoordinatorInput& input, base::Instant at);
  CoordinatorAction cancel_from_coordinator(bool mis_press);
  void perform(const CoordinatorAction& action);
  bool locked_recording() const;

  CoordinatorEffects& effects_;
  CoordinatorState state_;
};

// The loop over the queue until every sender is gone; the second-press deadline is a receive on
// `clock`'s deadline.
void run_coordinator_loop(const base::Receiver<StampedCommand>& queue, CoordinatorEffects& effects,
                          const base::Clock& clock);

}  // namespace vimse

template <>
struct base::json::EnumDesc<vimse::RecordingPhase> {
  static constexpr std::string_view name = "RecordingPhase";
  static constexpr std::string_view location = "src/transcription_coordinator:33:1";
  static constexpr std::array variants = {
      variant(vimse::RecordingPhase::started, "started"),
      variant(vimse::RecordingPhase::locked, "locked"),
      variant(vimse::RecordingPhase::stopped, "stopped"),
      variant(vimse::RecordingPhase::cancelled, "cancelled"),
  };
};

template <>
struct base::json::RecordDesc<vimse::RecordingStateEvent> {
  using T = vimse::RecordingStateEvent;
  static constexpr std::string_view name = "RecordingStateEvent";
  static constexpr std::string_view location = "src/transcription_coordinator:40:1";
  static constexpr auto fields = field_list(field("phase", &T::phase));
};
