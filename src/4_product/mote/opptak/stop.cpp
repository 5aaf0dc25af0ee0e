#include "4_product/mote/opptak/stop.hpp"

#include <algorithm>
#include <chrono>

#include "1_ground/env/portable.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "4_product/mote/demp.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/opptak/start.hpp"
#include "4_product/mote/recording.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;

double elapsed_since_start(const MeetingCapture& capture) {
  const auto since = capture.clock->monotonic() - capture.started;
  return since.count() > 0 ? std::chrono::duration<double>(since).count() : 0.0;
}

// A recording taken out of the slot, its tracks ended: the record with its length, and whether it
// was thrown away.
struct EndedRecording {
  MoteMeta meta;
  bool discarded = false;
};

// The one rule of both stops: the length is the audio's, or what the tracks hold when the disk
// refused some of it; under kDiscardBelowS of both audio and time, a meeting without notes is
// thrown away with its folder. The taken meeting stays with the caller, which drops it (and so
// lets the retry and the job take the meeting up) only once its record is written.
EndedRecording end_recording(RecordingMeeting& taken) {
  EndedRecording ended{std::move(taken.meta), false};
  double audio_s = 0.0, elapsed_s = 0.0;
  fs::path dir;
  bool write_failed = false;
  if (taken.capture) {
    elapsed_s = elapsed_since_start(*taken.capture);
    audio_s = finish_meeting_tracks(*taken.capture);
    dir = taken.capture->folder;
    write_failed = taken.capture->teller && taken.capture->teller->skrivefeil.load();
    // The writers closed, so the headers read below are final.
    taken.capture.reset();
  }
  if (write_failed) {
    if (auto samples = meeting_audio_samples(dir)) audio_s = meeting_track_seconds(*samples);
  }
  ended.meta.varighet_s = audio_s;
  const std::string notes = dir.empty() ? std::string() : read_meeting_notes(dir);
  ended.discarded = std::max(audio_s, elapsed_s) < kDiscardBelowS && base::unicode::trim(notes).empty();
  if (ended.discarded && !dir.empty()) (void)remove_meeting_dir(dir);
  return ended;
}

}  // namespace

base::Result<MoteMeta, std::string> stop_meeting(shell::App& app) {
  std::optional<RecordingMeeting> taken = take_recording_meeting();
  // The user pressed stop while a start opened the devices: what that start began ends now.
  if (!taken && wait_for_starts([] { base::log::info(kMoteLogTarget, "Meeting: a stop waits for the start under way"); })) {
    taken = take_recording_meeting();
    base::log::info(kMoteLogTarget, "Meeting: the start under the stop {}", taken ? "recorded; it ends now" : "did not record");
  }
  if (!taken) return base::err(std::string("tar_ikke_opp"));
  auto [meta, discarded] = end_recording(*taken);

  if (discarded) {
    set_pill_meeting_state(app, false, PillNotice::none);
    meta.status = Feilet{"forkastet"};
    emit_meeting_changed(app, meta);
    return base::err(std::string("forkastet"));
  }
  meta.status = IKo{};
  meta.behold_lyd = vimse::read_app_settings().kvisl.mote.behold_lyd;
  const MeetingPaths paths = decide_meeting_paths(app);
  meta.tale_vei = paths.tale_vei;
  meta.referat_vei = paths.referat_vei;
  // Saved before it is queued: the job reads `i_ko`. A record the disk refused is not reported as
  // saved; the job, or the next start, gives it its length from the tracks.
  const bool saved = set_meeting_status(app, meta);
  if (!saved) {
    // Refused: the page is told what its list will show once the hold goes, a stop to retry.
    MoteMeta unsaved = meta;
    unsaved.status = Feilet{"lagring"};
    emit_meeting_changed(app, unsaved);
  }
  // Told and queued before the hold goes: a delete waiting for this stop takes it out of the queue
  // after, never before, it is put there, and no word of it follows the delete. The job waits for
  // the hold to go, and then settles a refused record.
  enqueue_meeting_job(meta.id);
  taken.reset();
  set_pill_meeting_state(app, false, saved ? PillNotice::saved : PillNotice::not_saved);
  if (!saved) return base::err(std::string("lagring"));
  return meta;
}

void stop_meeting_on_exit() {
  // Held until the tracks are finished, so no meeting starts into the ending process. A start
  // under way is waited for, as the stop waits, and what it began ends here with the rest.
  std::optional<StartSpan> span;
  for (span.emplace(); !span->held(); span.emplace())
    (void)wait_for_starts([] { base::log::info(kMoteLogTarget, "Meeting: the stop at exit waits for the start under way"); });
  // Out of the slot before the tracks are joined: the pill's status poll and the mute shortcut
  // must not wait on the slot's lock for the recorder's stop.
  if (std::optional<RecordingMeeting> taken = take_recording_meeting(); taken && taken->capture) {
    auto [meta, discarded] = end_recording(*taken);
    if (!discarded) {
      meta.status = IKo{};
      if (shell::App* app = meeting_shutdown_handle()) set_meeting_status(*app, meta);
    }
  }
  span.reset();
  stop_sidecar_for_exit(*minutes_sidecar());
}

base::Result<void, std::string> delete_meeting(shell::App& app, const std::string& id) {
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  auto dir = owned_meeting_dir(*data, id);
  // Another owner's meeting stays, with the answer for a meeting that is already gone.
  if (!dir) return is_meeting_id(id) ? base::Result<void, std::string>{} : base::err(std::string("ugyldig"));

  if (std::optional<RecordingMeeting> taken = take_recording_meeting(id)) {
    if (taken->capture) (void)finish_meeting_tracks(*taken->capture);
    taken.reset();
    set_pill_meeting_state(app, false, PillNotice::none);
  }
  // A stop that took the meeting first writes its record and queues it before the folder goes:
  // removed under it, the stop failed to save it and told the pill so, of a meeting the user
  // deleted.
  wait_for_stop(id, [] { base::log::info(kMoteLogTarget, "Meeting: a delete waits for the meeting's stop"); });
  {
    MeetingJobQueue& queue = meeting_job_queue();
    std::lock_guard lock(queue.mutex);
    std::erase(queue.pending, id);
  }
  meeting_deleted_set().lock()->insert(id);
  if (!remove_meeting_dir(*dir)) return base::err(std::string("slett_feil"));
  mcp::nudge_mcp_sync();
  return {};
}

}  // namespace kvisl::mote
