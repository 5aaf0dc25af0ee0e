#include "4_product/mote/jobb/retry.hpp"

#include <filesystem>
#include <system_error>

#include "1_ground/env/portable.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/store.hpp"

namespace kvisl::mote {

namespace {

// A failure that left no transcript worth keeping: the next attempt starts from the audio.
bool heard_nothing(const Status& status) {
  const auto* failed = std::get_if<Feilet>(&status);
  return failed && (failed->feil == "ingen_tale" || failed->feil == "ingen_lyd");
}

}  // namespace

base::Result<void, std::string> retry_meeting(shell::App& app, const std::string& id) {
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  auto dir = owned_meeting_dir(*data, id);
  if (!dir) return base::err(std::string("ugyldig"));
  auto meta = read_meeting_meta(*dir);
  if (!meta) return base::err(std::string("ugyldig"));
  const MoteMeta stored = *meta;
  if (std::holds_alternative<TarOpp>(meta->status)) {
    // Not a meeting that records (or is being stopped): its stop could not write the record (a
    // full disk), so it gets its length from its tracks here.
    if (meeting_records(id)) return base::err(std::string("tar_opp"));
    settle_unsaved_stop(*dir, *meta);
  }
  const bool start_over = heard_nothing(meta->status);
  if (start_over) {
    if (meta->lyd_slettet) return base::err(std::string("ingen_lyd"));
    meta->nytt_forsok = true;
  }
  const MeetingPaths paths = decide_meeting_paths(app);
  meta->tale_vei = paths.tale_vei;
  meta->referat_vei = paths.referat_vei;
  meta->status = IKo{};
  // A record the disk refuses is not queued: the job would work on a meeting whose every result
  // is lost, and the page keeps offering the retry.
  if (!save_meeting_step(app, *meta, stored)) return base::err(std::string("lagring"));
  if (start_over) {
    std::error_code ec;
    std::filesystem::remove(*dir / std::string(kTranscriptFile), ec);
    std::filesystem::remove(*dir / std::string(kPartsFile), ec);
  }
  enqueue_meeting_job(id);
  return {};
}

bool save_meeting_step(shell::App& app, const MoteMeta& meta, const MoteMeta& stored) {
  if (set_meeting_status(app, meta)) return true;
  emit_meeting_changed(app, as_shown(stored));
  return false;
}

}  // namespace kvisl::mote
