#include "actions/operation_cancel.hpp"

#include "application.hpp"
#include "log.hpp"
#include "managers/transcription/transcription_coordinator.hpp"

namespace vimse {

namespace {
constexpr std::string_view kTarget = "vimse_app_lib";
}

void cancel_current_operation(shell::App& app) {
  base::log::info(kTarget, "Initiating operation cancellation...");
  // No recording manager exists yet, so nothing can have been recording.
  const bool was_recording = false;
  if (auto coordinator = app.try_state<TranscriptionCoordinator>())
    send_coordinator_command(*coordinator, CoordinatorCancelled{was_recording});
  base::log::info(kTarget, "Operation cancellation completed - returned to idle state");
}

}  // namespace vimse
