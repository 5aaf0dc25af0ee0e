#pragma once
// One decode of a dictation: a piece, or the whole take once more, with its timing, word counts
// and the guards that fired. The one-shot transcription tool and the speed test collect a take's
// records and print them as a JSON array; no record carries text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vimse {

struct PieceRecord {
  std::uint64_t decode = 0;  // this record's index in decode order
  std::uint64_t piece = 0;   // the piece result this decode fills
  double start_s = 0;
  double end_s = 0;
  double speech_s = 0;
  double tail_s = 0;  // seconds after the last speech
  bool live = false;  // decoded before the take's finish began
  bool replaces_last = false;
  bool replaced = false;  // the decode's text was later discarded
  double decode_ms = 0;
  std::uint64_t words = 0;
  std::optional<std::uint64_t> marks_words;  // none without a partner text
  std::uint64_t final_words = 0;             // after the seam check and the merge
  bool truncation_guard = false;
  bool witness_guard = false;
  bool lead_guard = false;
  bool fragment_guard = false;
  bool runaway_guard = false;
  std::uint64_t windows = 0;
  std::uint64_t seam_repeat_removed = 0;
  bool whole = false;  // the whole-dictation decode

  friend bool operator==(const PieceRecord&, const PieceRecord&) = default;
};

// The records as one compact JSON array of objects, keys in the order of the record.
std::string piece_records_json(std::span<const PieceRecord> records);

// The process-wide record collector, absent until a tool switches it on. While it is on, each
// finished take's records replace its content.
void enable_piece_collection();
// Switches it off again, as the process starts: for a test that runs again in the same process.
void disable_piece_collection_for_tests();
// Replaces the collector's content with a take's records; does nothing while collection is off.
void store_collected_pieces(std::vector<PieceRecord> records);
// Takes the records out and leaves the collector empty (still on); empty while it is off.
std::vector<PieceRecord> take_collected_pieces();

}  // namespace vimse

namespace base::json {

template <>
struct RecordDesc<vimse::PieceRecord> {
  using T = vimse::PieceRecord;
  static constexpr std::string_view name = "PieceRecord";
  static constexpr auto fields = field_list(
      field("decode", &T::decode), field("piece", &T::piece), field("start_s", &T::start_s),
      field("end_s", &T::end_s), field("speech_s", &T::speech_s), field("tail_s", &T::tail_s),
      field("live", &T::live), field("replaces_last", &T::replaces_last), field("replaced", &T::replaced),
      field("decode_ms", &T::decode_ms), field("words", &T::words), field("marks_words", &T::marks_words),
      field("final_words", &T::final_words), field("truncation_guard", &T::truncation_guard),
      field("witness_guard", &T::witness_guard), field("lead_guard", &T::lead_guard),
      field("fragment_guard", &T::fragment_guard), field("runaway_guard", &T::runaway_guard),
      field("windows", &T::windows), field("seam_repeat_removed", &T::seam_repeat_removed),
      field("whole", &T::whole));
};

}  // namespace base::json
