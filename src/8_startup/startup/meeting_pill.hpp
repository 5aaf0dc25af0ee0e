#pragma once
// How a meeting's start and end reach the pill and the mute shortcut, which live above the
// meetings: the hooks the meetings call, filled at start-up.
#include <set>
#include <string>

namespace shell {
class App;
}

namespace vimse {

void install_meeting_pill(shell::App& app);

// Registers the mute shortcut while a meeting records (unless one of the user's bindings has the
// same keys) and releases it after; serialised, each run acting on the meeting flag it reads.
void sync_mute_shortcut_now(shell::App& app);

}  // namespace vimse
