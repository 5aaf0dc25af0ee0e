#pragma once
// Cancelling whatever a dictation is doing and returning to idle: the take's recording is ended
// and its audio dropped, the live stream and the engine runs are stopped, the pill and the tray
// are reset, the coordinator is told and the loaded model gets its after-use treatment. Runs on the
// caller's thread and returns once every step has been issued; it waits for none of them.
namespace shell {
class App;
}

namespace vimse {

// Logs "Initiating operation cancellation...", cancels, sends the coordinator `Cancelled` (with
// whether a take was live when the cancel began) and logs "Operation cancellation completed -
// returned to idle state".
void cancel_current_operation(shell::App& app);

}  // namespace vimse
