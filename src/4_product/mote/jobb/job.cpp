#include "4_product/mote/jobb/job.hpp"

#include <exception>
#include <mutex>

#include "base/clock.hpp"
#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/capture/meeting_wav.hpp"
#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/jobb/deler.hpp"
#include "4_product/mote/jobb/local_step.hpp"
#include "4_product/mote/jobb/minutes_step.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/retry.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/jobb/steps.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/recording.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

constexpr double kShortestMeetingSeconds = 60.0;
constexpr std::size_t kFewestWords = 100;

// The final status of the transcript's checks, with the job's times.
void end_turn(MeetingTurn& turn, std::string feil, bool remove_audio) {
  turn.meta.status = Feilet{std::move(feil)};
  turn.meta.tider = turn.tider;
  if (remove_audio) delete_meeting_audio(turn.dir, turn.meta);
  set_meeting_status(turn.app, turn.meta);
}

// The transcript that an earlier turn wrote, when it reads as text.
std::optional<std::vector<referat::TranscriptSegment>> stored_transcript(const std::filesystem::path& dir) {
  auto text = base::read_file(dir / std::string(kTranscriptFile));
  if (!text || !base::unicode::is_valid_utf8(*text)) return std::nullopt;
  return referat::parse_transcript_lines(*text);
}

// False when the turn ended here (silence, or a transcription step that stopped).
bool get_transcript(MeetingTurn& turn) {
  if (auto stored = stored_transcript(turn.dir)) {
    turn.segments = std::move(*stored);
    return true;
  }
  {
    MeetingAudio audio;
    audio.reader.microphone = open_meeting_track(turn.dir, kMicrophoneTrack);
    audio.reader.system = open_meeting_track(turn.dir, kSystemTrack);
    // Without either track the transcription step reports the missing audio itself.
    if ((audio.reader.microphone || audio.reader.system) && mixed_recording_is_silent(audio)) {
      base::log::warn(kJobLogTarget, "Meeting: the recording is silence from start to end; nothing sent");
      end_turn(turn, "stille", true);
      return false;
    }
  }
  const MeetingTermList& terms = turn.context.rettenavn;
  TranscriptStep step{TranscriptStep::Kind::local, {}};
  if (turn.meta.tale_vei == Vei::sky) {
    // The links' own cloud step, else the cloud parts.
    step = turn.links.transcribe_in_cloud
               ? turn.links.transcribe_in_cloud(turn.app, turn.id, turn.dir, turn.meta, terms, turn.tider)
               : transcribe_meeting_in_cloud_parts(turn.app, turn.id, turn.dir, turn.meta, terms, turn.tider, turn.links);
  }
  if (step.kind == TranscriptStep::Kind::local)
    step = transcribe_meeting_locally(turn.app, turn.id, turn.dir, turn.meta, terms, turn.tider, turn.links);
  if (step.kind != TranscriptStep::Kind::done) return false;
  turn.segments = std::move(step.segments);
  return true;
}

// False when the transcript ended the turn.
bool transcript_will_do(MeetingTurn& turn) {
  if (turn.segments.empty()) {
    // A first empty result keeps the audio for the retry to start from.
    end_turn(turn, "ingen_tale", turn.meta.nytt_forsok);
    return false;
  }
  if (turn.meta.varighet_s < kShortestMeetingSeconds || transcript_word_count(turn.segments) < kFewestWords) {
    end_turn(turn, "for_kort", true);
    return false;
  }
  return true;
}

// False when another account owns the meeting folder.
bool owner_matches(const std::filesystem::path& dir, const base::Clock& clock) {
  const std::optional<std::string> marker = read_owner_marker(dir);
  if (!marker) return true;
  ensure_session_loaded(clock.wall());
  const std::optional<CurrentAccount> account = current_account();
  return account && account->user_id == *marker;
}

// The meeting's folder and record; none when either is out of reach.
std::optional<std::pair<std::filesystem::path, MoteMeta>> meeting_record(const std::string& id) {
  auto data = vimse::app_data_dir();
  if (!data) return std::nullopt;
  auto dir = meeting_dir(*data, id);
  if (!dir) return std::nullopt;
  auto meta = read_meeting_meta(*dir);
  if (!meta) return std::nullopt;
  return std::make_pair(std::move(*dir), std::move(*meta));
}

void turn_body(shell::App& app, const std::string& id, const MeetingJobLinks& links) {
  // A stop queues its meeting before it lets it go: its record, saved or refused, is final once it
  // has. The stop waits for nothing of the job's, so neither waits on the other.
  wait_for_stop(id, [] { base::log::info(kJobLogTarget, "Meeting job: waits for the meeting's stop"); });
  auto record = meeting_record(id);
  if (!record) return;
  MeetingTurn turn{app, links, id, std::move(record->first), std::move(record->second), {}, {}, {}};
  if (std::holds_alternative<TarOpp>(turn.meta.status)) {
    // A record whose stop could not be written (a full disk). One that records is not the job's
    // yet; one the disk still refuses waits for the retry, since nothing the job made of it could
    // be saved.
    if (meeting_records(id)) return;
    const MoteMeta stored = turn.meta;
    settle_unsaved_stop(turn.dir, turn.meta);
    turn.meta.status = IKo{};
    if (!save_meeting_step(app, turn.meta, stored)) return;
  }

  if (!owner_matches(turn.dir, links.clock_or_system())) {
    turn.meta.status = Venter{"konto"};
    set_meeting_status(app, turn.meta);
    return;
  }
  reroute_if_sky_turned_off(app, turn.meta);

  std::vector<referat::Deltaker> participants = read_participants(turn.meta.deltakere);
  const MeetingTermList terms = meeting_term_list(participants, vimse::read_app_settings().custom_words);
  turn.context = minutes_context(turn.meta, std::move(participants), terms);
  turn.tider = turn.meta.tider.value_or(Tider{});

  if (!get_transcript(turn)) return;
  if (!transcript_will_do(turn)) return;
  assign_speakers(turn.dir, turn.segments);
  make_meeting_minutes(turn);
}

}  // namespace

void run_meeting_turn(shell::App& app, const std::string& id, const MeetingJobLinks& links) {
  try {
    turn_body(app, id, links);
  } catch (...) {
    base::log::warn(kJobLogTarget, "Meeting job panicked");
    try {
      auto record = meeting_record(id);
      if (!record) return;
      record->second.status = Feilet{"referat_feil"};
      set_meeting_status(app, record->second);
    } catch (...) {
      base::report_panic(std::current_exception());
    }
  }
}

void run_meeting_job(shell::App& app, MeetingJobLinks links) {
  MeetingJobQueue& q = meeting_job_queue();
  for (;;) {
    std::string id;
    {
      std::unique_lock lock(q.mutex);
      q.changed.wait(lock, [&] { return q.stopping || !q.pending.empty(); });
      if (q.stopping) {
        // The stop is taken by the thread it ends, so a job thread started later runs.
        q.stopping = false;
        return;
      }
      id = q.pending.front();
      q.pending.pop_front();
      q.current = id;
    }
    run_meeting_turn(app, id, links);
    {
      std::lock_guard lock(q.mutex);
      q.current.reset();
    }
    meeting_deleted_set().lock()->erase(id);
  }
}

void stop_meeting_job() {
  MeetingJobQueue& q = meeting_job_queue();
  std::lock_guard lock(q.mutex);
  q.stopping = true;
  q.changed.notify_all();
}

}  // namespace kvisl::mote
