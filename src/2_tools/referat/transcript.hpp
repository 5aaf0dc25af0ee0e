#pragma once
// A meeting transcript as tagged, timed segments, one a line: «[S0012 ~03:41] Vi går videre».
// Reading and writing the line format, building the segments of a fresh transcription from its
// text and timed pieces, and the repair of a full stop after a conjunction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl::referat {

struct TranscriptSegment {
  std::string sid;   // "S" and decimal digits (S0001, ...)
  std::string line;  // the whole line, tag included
  std::string text;  // what was said: the line after its tag
  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// One timed piece of a transcription.
struct TimedPiece {
  double start_s = 0.0;
  double end_s = 0.0;
  std::uint64_t words = 0;  // the words it gave the transcription text
};

// The segment of one line, or nothing when the line is not a tagged segment line.
std::optional<TranscriptSegment> parse_transcript_line(std::string_view line);
// Every segment of a transcript text, in line order; other lines are skipped.
std::vector<TranscriptSegment> parse_transcript_lines(std::string_view text);
// Gives the next line, or nothing when the lines have run out.
using LineSource = std::function<std::optional<std::string>()>;
// Takes lines until one is a segment line and gives its segment; nothing when the lines run out.
std::optional<TranscriptSegment> next_transcript_line(const LineSource& next_line);
// The transcript text: every line followed by "\n" (no segments: "\n").
std::string join_segment_texts(const std::vector<TranscriptSegment>& segments);
// The segments of a fresh transcription: blocks of about 35 words, each timed by its first word.
std::vector<TranscriptSegment> minutes_source_text(std::string_view text, const std::vector<TimedPiece>& pieces,
                                                   double duration_s);
// Drops the full stop that speech recognition puts after «å», «og», «men», «at», «som» or «fordi»
// before a capitalised word, which then takes its lower-case form unless it is a name.
std::string fix_transcript_words(std::string_view text);
// The time a line's tag shows: the text between its first "~" and the next "]"; "" without one.
std::string line_tag(std::string_view line);
// The texts of the segments from i - before to i + 1 (within the list) joined by spaces; "" when
// no index is given.
std::string context_window(const std::vector<TranscriptSegment>& segments, std::optional<std::size_t> index,
                           std::size_t before);

// The tag of a segment line as written: «[S0007 ~03:12]» for segment 7 at 192 s.
std::string segment_line(std::size_t number, double time_s, std::string_view text);

}  // namespace kvisl::referat
