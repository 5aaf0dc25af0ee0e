#pragma once
// Transcript segments for the tests of the remote minutes: S0001, S0002, ... a minute apart
// unless the test gives its own lines.
#include <string>
#include <vector>

#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat::sky::testing {

inline std::vector<TranscriptSegment> segments_of(const std::vector<std::string>& texts, double step_s = 60.0) {
  std::vector<TranscriptSegment> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto s = parse_transcript_line(segment_line(i + 1, static_cast<double>(i) * step_s, texts[i]));
    out.push_back(*s);
  }
  return out;
}

}  // namespace kvisl::referat::sky::testing
