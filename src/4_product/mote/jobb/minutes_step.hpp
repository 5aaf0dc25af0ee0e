#pragma once
// The last step of a meeting job turn: the minutes by the cloud or the local model (the local one
// also when the cloud fails), a cloud failure mapped to waiting or failed, then `referat.json` and
// `ferdig`.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "4_product/mote/jobb/engines.hpp"
#include "2_tools/referat/transcript.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/sky/client.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// One meeting's turn as the steps hand it on.
struct MeetingTurn {
  shell::App& app;
  const MeetingJobLinks& links;
  std::string id;
  std::filesystem::path dir;
  MoteMeta meta;
  Tider tider;  // the job's copy, written back with every final status
  std::vector<referat::TranscriptSegment> segments;
  MinutesContext context;
};

// What a cloud failure leaves the meeting in: `venter` with `grunn` or `feilet` with `feil`.
struct CloudOutcome {
  bool wait = false;
  std::string reason;
  friend bool operator==(const CloudOutcome&, const CloudOutcome&) = default;
};
// "konto" for no account (and a refused token), "nett" for the network, a time-out, 429 and 503;
// none for every other error.
std::optional<std::string> cloud_wait_reason(const sky::SkyError& error);

// Sets and saves the outcome's status.
void apply_cloud_outcome(shell::App& app, MoteMeta& meta, const CloudOutcome& outcome);

// False once the meeting is deleted; else true as soon as no dictation records, waiting in steps
// of 200 ms meanwhile.
bool meeting_wait_while_dictating(shell::App& app, const std::string& id, const MeetingJobLinks& links);

// The step; the turn ends after it.
void make_meeting_minutes(MeetingTurn& turn);

}  // namespace kvisl::mote
