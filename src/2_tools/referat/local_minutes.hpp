#pragma once
// The minutes of one meeting by the local language model: the model proposes points per block of
// the transcript, decisions per decision window, corrections, themes and the summary; fixed rules
// decide what reaches the record, and every action is counted in its run log.
#include <cstddef>
#include <string>
#include <vector>

#include "2_tools/referat/local_call.hpp"
#include "2_tools/referat/name_list.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat {

// The whole lines of the listed segments, joined by "\n".
std::string segment_lines_text(const std::vector<TranscriptSegment>& segments, const std::vector<std::size_t>& indices);

// Blocks of about 1400 words; each next block starts with the last two segments of the one before.
std::vector<std::vector<std::size_t>> minutes_blocks(const std::vector<TranscriptSegment>& segments);
// Two segments around every segment with a decision cue, touching windows joined.
std::vector<DecisionWindow> decision_windows(const std::vector<TranscriptSegment>& segments);

// Runs on the caller's thread until done; never fails. The server must be started and ready.
Referat make_minutes(const LocalModelContext& context, const std::vector<TranscriptSegment>& segments,
                     const Navneliste& names);

}  // namespace kvisl::referat
