/*
 * Goes through the stored meetings once and settles each by its status. `recover_meetings` holds
 * the rules and reaches files, settings and clock only through the operations it is given;
 * `recover_meetings_at_start` fills those in with the real meeting store and runs it.
 */
#include "8_startup/startup/meeting_recovery.hpp"

#include <limits>

#include "base/clock.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse {

namespace {

using kvisl::mote::MoteMeta;

// Clamps where plain signed subtraction would overflow, which is undefined. With `a` at the
// maximum and `b` = -1, the first test compares the maximum with one less and returns the maximum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  if (b < 0 && a > std::numeric_limits<std::int64_t>::max() + b) return std::numeric_limits<std::int64_t>::max();
  if (b > 0 && a < std::numeric_limits<std::int64_t>::min() + b) return std::numeric_limits<std::int64_t>::min();
  return a - b;
}

// Two texts are spent at once, two more after a retry or once the age reaches the limit, and any
// other text keeps its audio. An age of exactly 604'800'000 ms is spent, one millisecond less is
// not; a start time in the future gives a negative age and is kept.
bool failed_audio_is_spent(const std::string& feil, const MoteMeta& meta, std::int64_t now_ms) {
  if (feil == "stille" || feil == "for_kort") return true;
  if (feil == "ingen_lyd" || feil == "ingen_tale")
    return meta.nytt_forsok || saturating_sub(now_ms, meta.startet) >= kFailedAudioKeepMs;
  return false;
}

}  // namespace

void recover_meetings(const MeetingRecoveryOps& ops) {
  // Each entry is a copy, because the steps below change it before it is stored.
  for (MoteMeta meta : ops.scan()) {
    if (std::holds_alternative<kvisl::mote::Ferdig>(meta.status)) continue;
    if (const auto* failed = std::get_if<kvisl::mote::Feilet>(&meta.status)) {
      if (!failed_audio_is_spent(failed->feil, meta, ops.now_ms)) continue;
      // The meeting's own wish to keep its audio and the general setting each block the deletion;
      // audio already deleted is not deleted twice.
      if (meta.behold_lyd || meta.lyd_slettet || ops.keep_audio_setting) continue;
      auto dir = ops.meeting_dir(meta.id);
      if (!dir) continue;
      ops.delete_audio(*dir, meta);
      // Stored after the deletion, which takes `meta` by reference and may change it.
      ops.set_status(meta);
      continue;
    }
    // Unfinished: a track cut off keeps the sizes of its last header refresh, which every other
    // player believes, so they are set right first; one still recording then gets its length
    // from its audio.
    if (auto dir = ops.meeting_dir(meta.id)) {
      if (ops.repair_tracks) ops.repair_tracks(*dir);
      if (std::holds_alternative<kvisl::mote::TarOpp>(meta.status)) {
        // Without a sample count the stored duration stays.
        if (auto samples = ops.audio_samples(*dir)) meta.varighet_s = kvisl::mote::meeting_track_seconds(*samples);
      }
    }
    // A meeting whose folder cannot be resolved still gets here. The status is stored before the
    // id is queued, so a job that starts at once does not find the old one.
    meta.status = kvisl::mote::IKo{};
    ops.set_status(meta);
    ops.enqueue(meta.id);
  }
}

void recover_meetings_at_start(shell::App& app, const std::filesystem::path& data_dir) {
  MeetingRecoveryOps ops;
  // Capturing locals by reference is fine, since `recover_meetings` finishes before this function
  // returns.
  ops.scan = [&] { return kvisl::mote::scan_meetings(data_dir); };
  ops.meeting_dir = [&](const std::string& id) -> std::optional<std::filesystem::path> {
    auto dir = kvisl::mote::meeting_dir(data_dir, id);
    if (!dir) return std::nullopt;
    return *dir;
  };
  ops.repair_tracks = kvisl::mote::repair_meeting_tracks;
  ops.audio_samples = kvisl::mote::meeting_audio_samples;
  ops.set_status = [&app](const MoteMeta& meta) { kvisl::mote::set_meeting_status(app, meta); };
  ops.enqueue = kvisl::mote::enqueue_meeting_job;
  ops.delete_audio = kvisl::mote::delete_meeting_audio;
  ops.keep_audio_setting = read_app_settings().kvisl.mote.behold_lyd;
  ops.now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(base::system_clock().wall().time_since_epoch()).count();
  recover_meetings(ops);
}

}  // namespace vimse
