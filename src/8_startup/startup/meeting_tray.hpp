#pragma once
// What the tray reads of the meetings and asks of them: the start flag, the recording in progress,
// the folders, and the move of the recording into a folder.
namespace shell {
class App;
}

namespace vimse {

// Puts the meetings' side of the tray into the managed state.
void manage_meeting_tray(shell::App& app);

}  // namespace vimse
