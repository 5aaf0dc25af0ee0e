#pragma once
// The meeting that records now, with its running capture, in one process-wide slot; and the flag
// that a start is under way. The slot's lock is held only to look at, take or put the content:
// never while a capture stops, a file is written or an event is sent, and never while another
// meeting lock is taken.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "4_product/mote/store.hpp"
#include "base/poison.hpp"

namespace kvisl::mote {

struct MeetingCapture;  // 4_product/mote/capture/setup.hpp

struct RecordingMeeting {
  RecordingMeeting();
  RecordingMeeting(std::unique_ptr<MeetingCapture> capture, MoteMeta meta);
  RecordingMeeting(RecordingMeeting&&) noexcept;
  RecordingMeeting& operator=(RecordingMeeting&&) noexcept;
  ~RecordingMeeting();

  // Dropping it ends both tracks (finish_meeting_tracks): only ever outside the slot's lock.
  std::unique_ptr<MeetingCapture> capture;
  // The recording's own copy of its record; the edits change it and the stop writes it back.
  MoteMeta meta;
  // Set when it is taken out of the slot: while this is held, the meeting still records (see
  // meeting_records). It goes with the taken meeting, after its tracks and its record.
  std::shared_ptr<const std::string> stopping;
};

base::PoisonMutex<std::optional<RecordingMeeting>>& recording_meeting();

// Takes the meeting out of the slot (only the one with `id`, when given); whoever gets it owns it
// (and ends its capture outside the lock), and a later taker finds the slot empty. The meeting
// records on as long as the taken meeting lives: its owner drops it once its record is written.
std::optional<RecordingMeeting> take_recording_meeting(std::optional<std::string_view> id = std::nullopt);

// The one answer to "does this meeting record": it is in the slot, or a stop took it out and has
// not yet finished its tracks and its record. Neither a retry nor the job may take it up meanwhile.
bool meeting_records(const std::string& id);

// Returns once no stop holds the meeting `id` any more: its tracks are ended, its record is
// written (or refused) and it is queued. `before_waiting` is called first when a stop holds it.
// The caller holds no lock of the meetings and no lock of the job's queue.
void wait_for_stop(const std::string& id, const std::function<void()>& before_waiting = {});

// A record that says it records while its meeting does not (and no start is under way, whose
// record is written just before its meeting enters the slot): its stop could not write it, the
// disk being full. The job and the retry bring it up to date from its tracks.
bool stopped_unsaved(const MoteMeta& meta);

// The record as the page is shown it: a stop that could not be saved is a failure of the saving
// ("lagring"), which the page explains and offers to retry. The stored record is left as it is.
MoteMeta as_shown(MoteMeta meta);

// True while a start path runs, from before it opens anything until it has told the pill, and
// while the stop at exit ends the tracks. Raised and lowered only by a StartSpan, which wakes
// whoever waits for it to go down.
inline std::atomic<bool> meeting_start_in_progress{false};

// Raises meeting_start_in_progress for as long as it lives, when it is down (`held()`): a start
// path, or the stop at exit, that no start may begin under. A stop that finds the slot empty while
// it is up waits for its end, so a meeting a start begins is stopped, not left to record on behind
// a "nothing records" answer.
class StartSpan {
 public:
  StartSpan();
  ~StartSpan();
  StartSpan(const StartSpan&) = delete;
  StartSpan& operator=(const StartSpan&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Blocks until meeting_start_in_progress is down, calling `before_waiting` first when it is up;
// false when it was down as it was called.
bool wait_for_starts(const std::function<void()>& before_waiting);

}  // namespace kvisl::mote
