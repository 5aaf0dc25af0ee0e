#pragma once
// Cancelling whatever runs and returning the dictation to idle.
//
// Of the work it cancels, only the coordinator's part exists in this program so far: it is told
// through `Cancelled`. The recording, the live stream, the cloud take and the transcription join
// this function as those parts of the program land.
namespace shell {
class App;
}

namespace vimse {

// Logs "Initiating operation cancellation...", cancels, sends the coordinator `Cancelled` (with
// whether a recording was running when the cancel began) and logs "Operation cancellation
// completed - returned to idle state".
void cancel_current_operation(shell::App& app);

}  // namespace vimse
