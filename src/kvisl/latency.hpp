#pragma once
// The dictation timeline's marks: the moments of one dictation, from key-down to the history row,
// each recorded once into the current dictation's timeline record.
#include <cstddef>
#include <cstdint>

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

// Current behaviour: the timeline log is not part of the tree yet, so no dictation timeline record
// is ever current and both calls record nothing.

}  // namespace kvisl
