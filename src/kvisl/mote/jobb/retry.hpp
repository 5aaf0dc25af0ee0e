#pragma once
// A stored meeting processed again from the meetings page: the checks that it may be, the
// clean-up of a first attempt that heard nothing, the routes decided anew, and the hand-over to
// the meeting job, which does the work.
#include <string>

#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// Queues the meeting again as `i_ko`; fails with "ingen_mappe", "ugyldig", "tar_opp" or
// "ingen_lyd", each of which leaves the meeting as it was. Blocking (files and settings).
base::Result<void, std::string> retry_meeting(shell::App& app, const std::string& id);

}  // namespace kvisl::mote
