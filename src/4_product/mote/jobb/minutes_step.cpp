/*
 * Makes the notes of a transcribed meeting and settles its final status. The meeting's route
 * decides whether a cloud client is built; if the cloud attempt gives nothing, the local model is
 * tried when it is on disk. A refused token allows one more pass with a renewed session, and other
 * failures end in waiting or in failure. Finished notes are written before the audio is deleted,
 * and the status is saved last.
 */
#include "4_product/mote/jobb/minutes_step.hpp"

#include <chrono>

#include "shell/application.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mote/jobb/local_step.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/local_services.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "base/log.hpp"

namespace kvisl::mote {

namespace {

using referat::Referat;
using sky::SkyError;

// How often a wait looks again, so a deletion or the end of a dictation is noticed up to about 200
// ms late.
constexpr auto kDictationStep = std::chrono::milliseconds(200);

// The times go into the record before it is saved, so the speech work already done stays on record
// for a failed meeting.
void fail(MeetingTurn& turn, std::string feil) {
  turn.meta.tider = turn.tider;
  turn.meta.status = Feilet{std::move(feil)};
  set_meeting_status(turn.app, turn.meta);
}

// The outcome of a client that could not be built.
void end_with_client_error(MeetingTurn& turn, const SkyError& error) {
  turn.meta.tider = turn.tider;
  if (auto reason = cloud_wait_reason(error)) {
    apply_cloud_outcome(turn.app, turn.meta, CloudOutcome{true, *reason});
  } else {
    apply_cloud_outcome(turn.app, turn.meta, CloudOutcome{false, "referat_feil"});
  }
}

// Minutes that the local run made with at least one call that did not fail.
bool counts(const Referat& minutes) { return minutes.logg.kall > 0 && minutes.logg.kall_feil < minutes.logg.kall; }

// The local attempt on the minutes' own server instance, stopped again whatever came of it; the
// polish instance that dictation uses is never touched.
std::optional<Referat> local_attempt(MeetingTurn& turn, MinutesEngines& engines, const SidecarConfig& model) {
  // Filled from inside the callback; it stays empty, and so counts as no notes, if the callback is
  // never run.
  std::optional<Referat> minutes;
  run_on_minutes_server(model, [&](const std::shared_ptr<Sidecar>& server) {
    shell::App& app = turn.app;
    const MeetingJobLinks& links = turn.links;
    const std::string id = turn.id;
    const std::vector<referat::TranscriptSegment> segments = turn.segments;
    const MinutesContext context = turn.context;
    // The callback is both a pause and a stop: it blocks the pipeline at its check while someone
    // dictates, and answers false only when the meeting is deleted.
    minutes = engines.make_minutes(server, [&app, &links, id] { return meeting_wait_while_dictating(app, id, links); }, segments,
                                   context);
  });
  // Notes whose calls all failed are dropped: 2 failures in 3 calls are kept, 3 in 3 are not, and
  // neither are notes made with no calls.
  if (minutes && !counts(*minutes)) minutes.reset();
  return minutes;
}

void save_minutes(MeetingTurn& turn, const referat::RunTimer& timer, const Referat& minutes) {
  turn.tider.referat_s = timer.seconds();
  base::log::info(kJobLogTarget,
                  "Meeting notes ({}): {} decisions, {} tasks, {} points, {} calls ({} failed), {:.1f} min per meeting hour",
                  referat::motor_display_name(minutes.motor), minutes.beslutninger.size(), minutes.oppgaver.size(),
                  minutes.poeng.size(), minutes.logg.kall, minutes.logg.kall_feil,
                  minutes_per_meeting_hour(turn.tider.referat_s, turn.meta.varighet_s));
  // The audio is deleted only once the notes are on disk; when the write fails it stays, and the
  // meeting is marked as failed.
  if (auto written = referat::write_minutes(turn.dir, minutes); !written) {
    base::log::warn(kJobLogTarget, "Meeting: notes not saved ({})", written.error().message());
    turn.meta.status = Feilet{"referat_feil"};
    set_meeting_status(turn.app, turn.meta);
    return;
  }
  delete_meeting_audio(turn.dir, turn.meta);
  turn.meta.tider = turn.tider;
  turn.meta.status = Ferdig{};
  set_meeting_status(turn.app, turn.meta);
  mcp::nudge_mcp_sync();
}

}  // namespace

// Sorts errors into those that may pass and those that won't: 401 waits for the account, 429 and
// 503 for the network. Other statuses, such as 500, give no reason to wait, and the callers then
// treat the error as a failure.
std::optional<std::string> cloud_wait_reason(const SkyError& error) {
  switch (error.kind) {
    case SkyError::Kind::IngenKonto:
      return "konto";
    case SkyError::Kind::Tidsavbrudd:
    case SkyError::Kind::Nett:
      return "nett";
    case SkyError::Kind::Http:
      if (error.status == 401) return "konto";
      if (error.status == 429 || error.status == 503) return "nett";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void apply_cloud_outcome(shell::App& app, MoteMeta& meta, const CloudOutcome& outcome) {
  if (outcome.wait) {
    meta.status = Venter{outcome.reason};
  } else {
    meta.status = Feilet{outcome.reason};
  }
  set_meeting_status(app, meta);
}

bool meeting_wait_while_dictating(shell::App& app, const std::string& id, const MeetingJobLinks& links) {
  const base::Clock& clock = links.clock_or_system();
  for (;;) {
    // Deletion is tested before dictation, so a deleted meeting stops even while a dictation is
    // still running.
    if (meeting_deleted(id)) return false;
    if (!links.dictating(app)) return true;
    clock.sleep_for(kDictationStep);
  }
}

void make_meeting_minutes(MeetingTurn& turn) {
  shell::App& app = turn.app;
  MinutesEngines& engines = minutes_engines(app);
  // Must come before the route is read below, since that decides whether a client or a local model
  // is needed.
  reroute_if_sky_turned_off(app, turn.meta);

  std::optional<sky::SkyClient> client;
  if (turn.meta.referat_vei == Vei::sky) {
    // The renewal is done before the client is built, so that the client starts from the renewed
    // session.
    engines.refresh_access_token_blocking(app);
    auto built = meeting_owner_client(app, turn.dir);
    if (!built) return end_with_client_error(turn, built.error());
    client = std::move(*built);
  } else if (!engines.minutes_model_on_disk()) {
    return fail(turn, "ingen_modell");
  }

  turn.meta.status = LagerReferat{};
  set_meeting_status(app, turn.meta);
  // Runs across both passes, so the saved time includes a failed cloud attempt, the local fallback
  // and its pauses for dictation.
  const referat::RunTimer timer(turn.links.clock_or_system());

  std::optional<Referat> minutes;
  // The second pass is reached only through the continue after a 401; every other outcome leaves
  // the loop during the first.
  for (int pass = 1; pass <= 2; ++pass) {
    std::optional<CloudMinutesError> cloud_failure;
    // New for each pass, so an error from the first can't be taken for one from the second.
    CloudLastError last_error;
    if (client) {
      auto made = engines.make_minutes_with_cloud_llm(*client, last_error, turn.id, turn.segments, turn.context,
                                                     turn.links.clock_or_system());
      if (made) {
        minutes = std::move(*made);
      } else {
        cloud_failure = made.error();
      }
    }
    // The fallback also follows a 401, before any renewal: with a working local model the notes
    // are made here and the cloud isn't asked again.
    if (!minutes) {
      if (auto model = engines.minutes_model_on_disk()) minutes = local_attempt(turn, engines, *model);
    }
    if (cloud_failure)
      base::log::warn(kJobLogTarget, "Meeting notes: Sky not used ({}){}", cloud_minutes_error_name(*cloud_failure),
                      minutes ? ", local notes instead" : "");

    // The attempts can take long, so deletion is checked again before notes or a status are
    // written.
    if (meeting_deleted(turn.id)) return;
    if (minutes) return save_minutes(turn, timer, *minutes);
    if (!client) break;
    // The cloud may have been turned off during the call. The turn then doesn't wait for it, and
    // the route is updated before the final reason is chosen.
    if (!sky_wanted(app)) {
      reroute_if_sky_turned_off(app, turn.meta);
      break;
    }
    const std::optional<SkyError> error = *last_error.lock();
    // Without a recorded request error there is nothing to wait for, so the meeting fails below.
    if (!error) break;
    if (pass == 1 && error->kind == SkyError::Kind::Http && error->status == 401) {
      // The owner may have signed out while the call ran: then no other account's session is
      // renewed or used, and the turn waits for the owner.
      if (auto owner = meeting_owner_client(app, turn.dir); !owner) return end_with_client_error(turn, owner.error());
      engines.refresh_after_unauthorized(app);
      // The client is built anew to take up the renewed session, and ownership is checked again
      // because the account may have changed during the renewal.
      auto rebuilt = meeting_owner_client(app, turn.dir);
      if (!rebuilt) return end_with_client_error(turn, rebuilt.error());
      client = std::move(*rebuilt);
      continue;
    }
    // A 401 on the second pass ends here as a wait for the account, so renewal is tried at most
    // once per turn.
    if (auto reason = cloud_wait_reason(*error)) {
      turn.meta.tider = turn.tider;
      return apply_cloud_outcome(app, turn.meta, CloudOutcome{true, *reason});
    }
    break;
  }
  const bool local_model = engines.minutes_model_on_disk().has_value();
  // The missing model is given as the reason only when the route is local and no model is on disk;
  // otherwise an attempt was possible and the notes themselves failed.
  fail(turn, local_model || turn.meta.referat_vei == Vei::sky ? "referat_feil" : "ingen_modell");
}

}  // namespace kvisl::mote
