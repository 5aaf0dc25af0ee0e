#pragma once
// The normaliser's entry: raw engine text in, written Norwegian out (spoken commands, numbers,
// names, moderate bokmål forms), with the counts the dictation statistics keep.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seeded_dictionary.hpp"

namespace kvisl_text {

// What the normaliser does for one text, one byte per field, filled from the product's text
// settings for the focused application's kind. Codes: skriftform 0 bokmål, 1 nynorsk; bokmalsform
// 0 moderat, 1 som_du_snakker; style 0 formell, 1 noytral, 2 uformell; level 0 to 3 for l1 to l4;
// kind_code 0 assistant or terminal, 1 e-mail with message layout, 2 chat without it,
// 3 document, 4 other; the flags are 0 or 1; the number formats are their settings' codes. The
// caller fills every field; the zeros are only a starting point.
struct PipelineOptions {
  std::uint8_t skriftform = 0;
  std::uint8_t percent = 0;
  std::uint8_t time = 0;
  std::uint8_t phone = 0;
  std::uint8_t group_four_digits = 0;
  std::uint8_t small_numbers_as_words = 0;
  std::uint8_t forget_command = 0;
  std::uint8_t chat_lowercase = 0;
  std::uint8_t message_layout = 0;
  std::uint8_t money = 0;
  std::uint8_t bokmalsform = 0;
  std::uint8_t style = 0;
  std::uint8_t level = 0;
  std::uint8_t kind_code = 0;

  friend bool operator==(const PipelineOptions&, const PipelineOptions&) = default;
};

// A pause the speech engine heard inside the dictation: at `position` characters (Unicode scalar
// values) from the start of the raw text, `duration_ms` long. Given in any order.
struct PauseMark {
  std::uint64_t position = 0;
  std::uint32_t duration_ms = 0;

  friend bool operator==(const PauseMark&, const PauseMark&) = default;
};

// What the normaliser changed, for the history and its statistics.
struct PipelineCounts {
  std::uint32_t fillers_removed = 0;
  std::uint32_t restarts_fixed = 0;
  std::uint32_t dictionary_hits = 0;
  std::uint32_t line_breaks = 0;

  friend bool operator==(const PipelineCounts&, const PipelineCounts&) = default;
};

struct ProcessedText {
  std::string text;
  PipelineCounts counts;
};

// What a run noticed on the way, in the order it arose. Code 4 is never produced.
enum class PipelineSignal : std::uint8_t {
  StyleFormell = 0,       // a spoken style command asked for a formal or polite text
  StyleNoytral = 1,       // ... for anything else ("kortere")
  StyleUformell = 2,      // ... for an informal text
  CorrectionsApplied = 3,  // the level l3 cleanup changed the text
  LevelFallback = 5,      // the level l3 result lost a modal word; the level l2 result was used
  UnpunctuatedLowercase = 6,
};

struct ProcessedTextWithSignals {
  std::string text;
  std::vector<PipelineSignal> signals;
  PipelineCounts counts;
};

struct PipelineRun {
  std::string text;
  bool rejected = false;  // level l3 only: the acceptance check failed
};

// Told the number of each stage a run performs, in order (for tests).
using StageObserver = std::function<void(std::uint32_t stage)>;

// Normalises a raw transcript. The caller holds the read side of the dictionary state's lock for
// the call. Never fails. Clears small_numbers_as_words for kind code 0 and drops the signals.
ProcessedText process_text(const SeededDictionary& dictionary, std::string_view raw_text,
                           std::span<const PauseMark> pauses, const PipelineOptions& options);

// The level handling (l4 runs as l3), the fall-back from l3 to l2, the connective-only fragment
// and the spoken breaks at the edges.
ProcessedTextWithSignals process_text_with_options(const SeededDictionary& dictionary, std::string_view raw_text,
                                                   std::span<const PauseMark> pauses,
                                                   const PipelineOptions& options);

// The stage sequence at `level` (0, 1 or 2). `meeting` skips the spoken symbols and the word-list
// snippets, which meeting transcripts do not take.
PipelineRun run_text_pipeline(const SeededDictionary& dictionary, std::string_view text,
                              std::span<const PauseMark> pauses, const PipelineOptions& options,
                              std::uint8_t level, std::vector<PipelineSignal>& signals, PipelineCounts& counts,
                              bool meeting = false, const StageObserver& observer = {});

// The line-break runs (a "\n" that does not follow another) that a stage added: the runs of
// `after` less those of `before`, or 0.
std::uint32_t added_line_breaks(std::string_view before, std::string_view after);

}  // namespace kvisl_text
