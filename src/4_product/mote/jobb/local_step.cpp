/*
 * Runs a meeting's two tracks through the speech model on this computer and turns the result into
 * name-corrected segments, which go both to the transcript file and back to the caller. While the
 * model runs, a progress observer owns a copy of the record and saves the percentage into it; the
 * caller's record is brought up to date from that copy afterwards. Deletion of the meeting is
 * checked through the observer during the work and once more before the file is written.
 */
#include "4_product/mote/jobb/local_step.hpp"

#include <algorithm>
#include <cmath>

#include "shell/application.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "2_tools/referat/name_fix.hpp"
#include "2_tools/referat/record.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {

// 360 s of work on a 7200 s meeting is 6 minutes over 2 hours, so 3. The negated test also turns a
// NaN length into 0.
double minutes_per_meeting_hour(double work_seconds, double meeting_seconds) {
  if (!(meeting_seconds > 0)) return 0.0;
  return (work_seconds / 60.0) / (meeting_seconds / 3600.0);
}

// Finished work shows 99, since completion is told by a later status and not by 100. Negative and
// NaN results return 0 before the cast, which is undefined for values the byte can't hold.
std::uint8_t progress_percent(double done, double total) {
  if (!(total > 0)) return 0;
  const double p = done / total * 100.0;
  if (!(p > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(p, 99.0));
}

bool MeetingJobProgress::dictation_active() { return dictation_recording_ && dictation_recording_(app_); }

bool MeetingJobProgress::keep_going() { return !meeting_deleted(id_); }

void MeetingJobProgress::report_progress(double done_seconds, double total_seconds) {
  const std::uint8_t p = progress_percent(done_seconds, total_seconds);
  std::lock_guard lock(mutex_);
  // With 10 shown, 11 is dropped and 12 is saved; this spares a save of the record for each small
  // step. A 0 gets through whatever is shown, so a restart of the count is visible.
  if (const auto* shown = std::get_if<Skriver>(&meta_.status); shown && p != 0 && p < shown->prosent + 2) return;
  meta_.status = Skriver{p};
  set_meeting_status(app_, meta_);
}

MoteMeta MeetingJobProgress::take() {
  std::lock_guard lock(mutex_);
  return meta_;
}

TranscriptStep transcribe_meeting_locally(shell::App& app, const std::string& id, const std::filesystem::path& dir,
                                          MoteMeta& meta, const MeetingTermList& terms, Tider& tider,
                                          const MeetingJobLinks& links) {
  const TranscriptStep stopped{TranscriptStep::Kind::stopped, {}};
  auto audio = open_meeting_audio_or_fail(app, dir, meta);
  if (!audio) return stopped;
  auto services = meeting_services(app);
  if (!services) return stopped;

  MeetingJobProgress progress(app, meta, links.dictation_recording);
  // 0 of 1 gives 0 percent, which passes the filter and saves the writing status before the model
  // starts.
  progress.report_progress(0, 1);
  const base::Clock& clock = links.clock_or_system();
  const referat::RunTimer stopwatch(clock);
  services->clock = &clock;
  vimse::meeting::MeetingOutcome outcome =
      vimse::meeting::transcribe_meeting(*services, audio->reader, audio->total_samples, progress);
  const double work_seconds = stopwatch.seconds();
  // From the observer's construction to here, status changes went to its copy. Taking it back must
  // come before the failure status below, or it would overwrite that status.
  meta = progress.take();

  using Kind = vimse::meeting::MeetingOutcome::Kind;
  if (outcome.kind == Kind::Failed) {
    base::log::warn(kJobLogTarget, "Meeting: transcription failed ({})", outcome.error);
    meta.status = Feilet{"tale_feil"};
    set_meeting_status(app, meta);
    return stopped;
  }
  if (outcome.kind == Kind::Stopped) return stopped;

  const vimse::meeting::MeetingTranscript& heard = outcome.transcript;
  // Only the job's running times are filled in here; they reach the record when a later step
  // copies them into it.
  tider.tale_s = work_seconds;
  tider.modell = heard.model_id;
  std::vector<referat::TimedPiece> pieces;
  pieces.reserve(heard.spans.size());
  for (const auto& span : heard.spans) pieces.push_back({span.start_seconds, span.end_seconds, span.words});
  // Names are corrected before the file is written, so a later turn that starts from the stored
  // transcript gets the corrected text too.
  auto [segments, fixes] =
      referat::correct_names_in_transcript(referat::minutes_source_text(heard.text, pieces, heard.audio_seconds), terms);
  base::log::info(kJobLogTarget, "Meeting: {} segments, {} names fixed, {:.1f} min of speech work per meeting hour",
                  segments.size(), fixes.size(), minutes_per_meeting_hour(work_seconds, heard.audio_seconds));
  if (meeting_deleted(id)) return stopped;
  // A failed write costs only the stored copy: this turn goes on with the segments in memory,
  // while a later turn would have to transcribe again.
  if (auto written = write_transcript_file(dir, segments); !written)
    base::log::warn(kJobLogTarget, "Meeting: transcript not saved ({})", written.error().message());
  return TranscriptStep{TranscriptStep::Kind::done, std::move(segments)};
}

}  // namespace kvisl::mote
