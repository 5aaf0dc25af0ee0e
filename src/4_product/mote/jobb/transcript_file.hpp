#pragma once
// A meeting's transcript as the meeting folder keeps it (`transkript.txt`, one tagged paragraph a
// line), and the meeting's term list: the notable words that the name correction and the minutes
// get.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "2_tools/referat/transcript.hpp"
#include "base/result.hpp"

namespace kvisl::mote {

inline constexpr std::string_view kTranscriptFile = "transkript.txt";
// The cloud parts already transcribed of a meeting whose transcript is not written yet.
inline constexpr std::string_view kPartsFile = "deler.json";

// Ordered, without duplicates (compared exactly).
using MeetingTermList = std::vector<std::string>;

// Every segment's line followed by a line feed (no segments: one line feed), in one step: a
// failed write leaves the earlier file whole, which later turns take for the whole meeting.
base::Result<void, std::error_code> write_transcript_file(const std::filesystem::path& dir,
                                                          const std::vector<referat::TranscriptSegment>& segments);

// Appends the word stripped of what is not a letter or digit at both ends, when its matching key
// has five characters or more, its lower-case form is no common word and the list does not hold it.
void add_notable_term(MeetingTermList& terms, std::string_view word);

}  // namespace kvisl::mote
