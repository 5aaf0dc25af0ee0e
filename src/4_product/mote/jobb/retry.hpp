#pragma once
// A stored meeting processed again from the meetings page: the checks that it may be, the
// clean-up of a first attempt that heard nothing, the routes decided anew, and the hand-over to
// the meeting job, which does the work.
#include <string>

#include "base/result.hpp"
#include "4_product/mote/store.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// Queues the meeting again as `i_ko`; fails with "ingen_mappe", "ugyldig", "tar_opp", "ingen_lyd"
// or "lagring" (the disk refused the record), each of which leaves the meeting as it was.
// Blocking (files and settings).
base::Result<void, std::string> retry_meeting(shell::App& app, const std::string& id);

// Saves the record that moves a meeting on from `stored`. When the disk refuses it, the pages are
// told `stored` again as they are shown it, so that none shows a step that was never saved.
bool save_meeting_step(shell::App& app, const MoteMeta& meta, const MoteMeta& stored);

}  // namespace kvisl::mote
