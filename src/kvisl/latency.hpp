#pragma once
// The dictation timeline's marks: the moments of one dictation, from key-down to the history row,
// each recorded once into the current dictation's timeline record.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvisl {

enum class LatencyMark : std::uint8_t {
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

// Records now for `mark` in the current dictation's timeline when the mark is not set yet; does
// nothing without a current record.
void latency_mark(LatencyMark mark);

// Stamps now as the start (`start` true) or the end of piece `index`'s decode in the current
// dictation's timeline; does nothing without a current record.
void latency_mark_piece(std::size_t index, bool start);

// The same for the timeline of dictation `dictation_id`.
void latency_mark_for(std::uint64_t dictation_id, LatencyMark mark);

// The dictation whose timeline is open, taken out (none when none is open).
std::optional<std::uint64_t> take_current_dictation_id();

enum class LatencyOutcome : std::uint8_t { Completed, Cancelled, Failed };
// Closes the open timeline record of the dictation with the outcome and writes it.
void latency_finish_record(std::uint64_t dictation_id, LatencyOutcome outcome);

// Current behaviour: the timeline log is not part of the tree yet, so no dictation timeline record
// is ever current and these calls record nothing.

}  // namespace kvisl
