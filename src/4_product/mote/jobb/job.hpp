#pragma once
// The meeting job: the one thread that takes meeting ids from the queue one at a time and carries
// each meeting from `i_ko` to `ferdig`, `feilet` or `venter`: the checks, the transcript, the
// speakers and the minutes.
#include <string>

#include "4_product/mote/jobb/engines.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// The body of "kvisl-mote-jobb": turn after turn in queue order until stop_meeting_job, every
// turn with the links the job was started with.
void run_meeting_job(shell::App& app, MeetingJobLinks links = {});

// Ends the job once its turn is over (tests and shutdown); ids still queued stay.
void stop_meeting_job();

// One turn for the meeting, on the caller's thread, inside the guard: a breakdown logs "Meeting
// job panicked" and fails a readable meeting with "referat_feil".
void run_meeting_turn(shell::App& app, const std::string& id, const MeetingJobLinks& links = {});

}  // namespace kvisl::mote
