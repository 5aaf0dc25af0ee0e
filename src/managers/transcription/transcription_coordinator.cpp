/*
 * Stamps each command with the sender's clock before queueing it, so time spent waiting in the
 * queue does not shift the recorded instant.
 */
#include "managers/transcription/transcription_coordinator.hpp"

#include "log.hpp"

namespace vimse {

void send_coordinator_command(const TranscriptionCoordinator& coordinator, CoordinatorCommand command,
                              const base::Clock& clock) {
  if (!coordinator.sender.send(StampedCommand{std::move(command), clock.monotonic()}))
    base::log::warn("vimse_app_lib::transcription_coordinator", "Transcription coordinator channel closed");
}

std::string_view coordinator_command_name(const CoordinatorCommand& command) {
  // Indexed by the variant's active alternative, so the order must match CoordinatorCommand's:
  // index 3 is KeyWhileHeld.
  static constexpr std::string_view kNames[] = {"Input", "Cancelled", "PipelineDrained", "KeyWhileHeld", "Stop"};
  return kNames[command.index()];
}

}  // namespace vimse
