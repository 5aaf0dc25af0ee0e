#pragma once
// The dictation timeline: each stage of a dictation (recording start, the microphone, the key
// release, transcription, polish, the paste, the history row) reports monotonic marks into one
// process-wide state that keeps an open record per dictation. When the dictation ends the record
// is closed (marks become signed milliseconds from the key release) and handed to the latency log.
//
// Every operation is quick and never delays a dictation: the clock is read before the state's lock
// is taken, and closed records are written after it is released.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.hpp"

namespace kvisl {

struct DictationTimeline;
using DictationId = std::uint64_t;

// The fourteen marks, in record order; the value is the mark's index.
enum class Mark : std::uint8_t {
  KeyDown,
  OverlayVisible,
  MicFirstSample,
  FirstSpeech,
  KeyUp,
  StopCalled,
  SamplesReady,
  SkySent,
  AsrDone,
  TextDone,
  PolishDone,
  ChordInjected,
  PasteRead,
  HistoryDone,
};
inline constexpr std::size_t kMarkCount = 14;

// How a record ended.
enum class TimelineOutcome : std::uint8_t { Typed, Empty, Silent, Failed, Cancelled, Abandoned };

// Sets `mark` to now on the current dictation's record, if it is open and the mark unset.
void latency_mark(Mark mark);
// The same on the open record of dictation `id`.
void latency_mark_for(DictationId id, Mark mark);
// Stamps now as piece `index`'s cut time (`cut`) or done time on the current record.
void latency_mark_piece(std::size_t index, bool cut);
// Changes the record of dictation `id` (the current one when unset) under the lock; nothing when
// that record is not open. The change must be quick and must not call back into the timeline.
void latency_update(std::optional<DictationId> id, const std::function<void(DictationTimeline&)>& change);
// The dictation key's press and release instants as the input path saw them.
void latency_note_key_down(base::Instant at);
void latency_note_key_up(base::Instant at);
// The dictation being recorded or processed, if any (the cancellation finishes its record).
std::optional<DictationId> latency_current_dictation();
// The key release of the current record.
std::optional<base::Instant> latency_current_key_up();

// A recording start with its new dictation id: older records may be written as abandoned.
void latency_begin_record(DictationId id);
// The stop action of dictation `id`: key release and stop time on its record.
void latency_mark_stop(DictationId id);
// The end of a dictation: closes and writes its record (or parks a typed one whose paste has not
// been read yet). The wait in seconds from the key release, when one is known.
std::optional<double> latency_finish_record(DictationId id, TimelineOutcome outcome);

// Paste receipt, from the paste stage.
void latency_await_paste_read(DictationId id);
void latency_mark_chord(base::Instant at);
void latency_clipboard_read();
void latency_paste_settled(std::optional<base::Instant> chord);

// Switches the log file in `folder` on or off and prunes it.
void configure_latency_log(std::optional<std::filesystem::path> folder, bool enabled);
// The same with the folder given to the last configuration (after a settings change).
void reconfigure_latency_log(bool enabled);
// A copy of the last closed records, oldest first (at most 500).
std::vector<DictationTimeline> recent_timelines();

}  // namespace kvisl
