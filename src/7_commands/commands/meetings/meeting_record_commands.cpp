// A meeting's recording from the pages: its start and stop (both block while the devices open or
// the tracks are finished, so they run on the blocking pool), the status the pill and the meeting
// page poll, the deletion of a meeting in any state, the retry of a stored one, and the vote on a
// meeting's minutes. Safe side by side: one meeting records at a time (a start while one records
// or starts is refused), a stop or a deletion takes the recording out of its slot under the slot's
// lock, so of two only one ends it (the other answers "tar_ikke_opp", or deletes what the stop
// saved once the stop is done), and the meeting's owner is fixed at its start, whatever the
// account does meanwhile.
#include <optional>
#include <string>

#include "7_commands/commands/blocking_pool.hpp"
#include "7_commands/commands/command_table.hpp"
#include "4_product/mote/feedback.hpp"
#include "4_product/mote/jobb/retry.hpp"
#include "4_product/mote/opptak/start.hpp"
#include "4_product/mote/status.hpp"
#include "4_product/mote/opptak/stop.hpp"

namespace vimse::commands {

namespace {

namespace mote = kvisl::mote;

base::Task<base::Result<mote::MoteMeta, std::string>> kvisl_mote_start(shell::App& app, std::string tittel,
                                                                       std::string deltakere) {
  return on_blocking_pool<mote::MoteMeta>(
      [&app, tittel = std::move(tittel), deltakere = std::move(deltakere)] {
        return mote::start_meeting(app, tittel, deltakere);
      },
      "start");
}

base::Task<base::Result<mote::MoteMeta, std::string>> kvisl_mote_stop(shell::App& app) {
  return on_blocking_pool<mote::MoteMeta>([&app] { return mote::stop_meeting(app); }, "stop");
}

std::optional<mote::OpptakStatus> kvisl_mote_status() { return mote::meeting_status(); }

base::Task<base::Result<void, std::string>> kvisl_mote_delete(shell::App& app, std::string id) {
  return on_blocking_pool<void>([&app, id = std::move(id)] { return mote::delete_meeting(app, id); }, "slett_feil");
}

// The work is done by the meeting job; the command only queues the meeting again.
base::Task<base::Result<void, std::string>> kvisl_mote_retry(shell::App& app, std::string id) {
  // A named job: the compiler mishandles a capturing temporary inside the co_await.
  auto work = [&app, id = std::move(id)] { return mote::retry_meeting(app, id); };
  auto joined = co_await base::detail::current_runtime()->spawn_blocking(std::move(work));
  if (!joined) co_return base::err(std::string("ugyldig"));
  co_return std::move(*joined);
}

base::Result<mote::Tilbakemelding, std::string> kvisl_mote_tilbakemelding(std::string id, mote::Verdi verdi,
                                                                         std::optional<std::string> grunn) {
  return mote::give_minutes_feedback(id, verdi, grunn);
}

}  // namespace

void register_group(CommandTable& t, group::meeting_record) {
  t.async<&kvisl_mote_start>(
      "kvisl_mote_start",
      " Starts a meeting recording. Title and participants may be empty: the meeting view sets them\n"
      " while it records. Telling the other participants about the recording is left to the user.",
      "tittel", "deltakere");
  t.async<&kvisl_mote_stop>(
      "kvisl_mote_stop",
      " Stops the recording and queues its transcription and minutes.");
  t.immediate<&kvisl_mote_status>(
      "kvisl_mote_status",
      " The recording in progress; null when none runs.");
  t.async<&kvisl_mote_delete>(
      "kvisl_mote_delete",
      " Deletes a meeting: audio, transcript and minutes. A job running for it stops.",
      "id");
  t.async<&kvisl_mote_retry>(
      kRunsForHours, "kvisl_mote_retry",
      " Makes the minutes again, after a missing model or a failure, and also for a meeting that waits\n"
      " for the cloud service; where the transcript and the minutes are made is decided again, since a\n"
      " model may have arrived or the user may have signed in.",
      "id");
  t.immediate<&kvisl_mote_tilbakemelding>(
      "kvisl_mote_tilbakemelding",
      " Thumbs up or down on a meeting's minutes, with an optional reason. The counts stay on this\n"
      " computer.",
      "id", "verdi", "grunn");
}

}  // namespace vimse::commands
