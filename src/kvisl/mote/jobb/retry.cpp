#include "kvisl/mote/jobb/retry.hpp"

#include <filesystem>
#include <system_error>

#include "env/portable.hpp"
#include "kvisl/mote/jobb/queue.hpp"
#include "kvisl/mote/jobb/routes.hpp"
#include "kvisl/mote/jobb/transcript_file.hpp"
#include "kvisl/mote/recording.hpp"
#include "kvisl/mote/store.hpp"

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
  if (std::holds_alternative<TarOpp>(meta->status)) {
    // Not a meeting that records (or is being stopped): its stop could not write the record (a
    // full disk). The job brings it up to date from its tracks and goes on with it.
    if (meeting_records(id)) return base::err(std::string("tar_opp"));
    enqueue_meeting_job(id);
    return {};
  }
  if (heard_nothing(meta->status)) {
    if (meta->lyd_slettet) return base::err(std::string("ingen_lyd"));
    meta->nytt_forsok = true;
    std::error_code ec;
    std::filesystem::remove(*dir / std::string(kTranscriptFile), ec);
    std::filesystem::remove(*dir / std::string(kPartsFile), ec);
  }
  const MeetingPaths paths = decide_meeting_paths(app);
  meta->tale_vei = paths.tale_vei;
  meta->referat_vei = paths.referat_vei;
  meta->status = IKo{};
  set_meeting_status(app, *meta);
  enqueue_meeting_job(id);
  return {};
}

}  // namespace kvisl::mote
