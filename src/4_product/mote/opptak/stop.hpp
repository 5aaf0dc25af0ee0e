#pragma once
// The end of a meeting's recording: the stop (a meeting under 10 s without notes is discarded,
// any other is queued for the meeting job), the stop when the application exits or restarts for
// an update, and the deletion of a meeting in any state.
#include <string>

#include "4_product/mote/store.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// Under this many seconds of both audio and time since the start, a meeting without notes is
// thrown away.
inline constexpr double kDiscardBelowS = 10.0;

// The kept meeting's record (`i_ko`, queued), or "tar_ikke_opp" or "forkastet". A stop while a start
// runs waits for it and ends the meeting it started.
base::Result<MoteMeta, std::string> stop_meeting(shell::App& app);

// At exit and before an update's restart: ends the tracks of a meeting that records, keeps it as
// `i_ko` (saved through the product layer's handle when there is one) or removes it by the same
// rule, and stops the minutes' model server in every case. No meeting starts while it runs.
void stop_meeting_on_exit();

// Stops the meeting when it records (without keeping it), takes it out of the job's queue, marks it
// deleted for the job in work and removes its folder: "ingen_mappe", "ugyldig" or "slett_feil".
base::Result<void, std::string> delete_meeting(shell::App& app, const std::string& id);

}  // namespace kvisl::mote
