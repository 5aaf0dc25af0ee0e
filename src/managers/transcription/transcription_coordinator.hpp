#pragma once
// The coordinator's channel: the commands that the shortcut handler, a second start, the cancel
// action, the end of a dictation and the pill send to the coordinator thread, each stamped with
// the monotonic instant it was sent. The coordinator's loop (the press state machine) reads the
// receiving end; the managed TranscriptionCoordinator holds the sending end.
#include <chrono>
#include <string>
#include <variant>

#include "channel.hpp"
#include "clock.hpp"
#include "settings/settings_enums.hpp"

namespace vimse {

struct CoordinatorInput {
  std::string binding_id;
  std::string shortcut;  // the shortcut text reported with the key; "CLI" from a second start
  std::chrono::milliseconds hold_threshold{0};
  std::chrono::milliseconds double_tap_window{0};
  bool pressed = false;
  bool from_command_line = false;
  ShortcutActivation activation = ShortcutActivation::Toggle;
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

// The managed handle of the coordinator: the sending end of its queue.
struct TranscriptionCoordinator {
  base::Sender<StampedCommand> sender;
};

// Stamps the command with the clock's monotonic instant and sends it; when the coordinator thread
// is gone, logs "Transcription coordinator channel closed" at warn and drops the command.
void send_coordinator_command(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                              const base::Clock& clock = base::system_clock());

// "Input", "Cancelled", "PipelineDrained", "KeyWhileHeld", "Stop".
std::string_view coordinator_command_name(const CoordinatorCommand& command);

}  // namespace vimse
