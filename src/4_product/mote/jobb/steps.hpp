#pragma once
// The steps of a meeting job turn between its checks and the minutes: the participants and the
// term list, the minutes context, the silence check of the recording, the checks of the
// transcript, and which paragraphs the user spoke and which the other side (`talere.json`).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/mote/jobb/engines.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "2_tools/referat/name_list.hpp"
#include "2_tools/referat/transcript.hpp"

namespace kvisl::mote {

inline constexpr std::string_view kSpeakersFile = "talere.json";

// The participants' name words, then the custom words that start with a capital and hold no space.
MeetingTermList meeting_term_list(const std::vector<referat::Deltaker>& participants,
                                  const std::vector<std::string>& custom_words);

MinutesContext minutes_context(const MoteMeta& meta, std::vector<referat::Deltaker> participants,
                               const MeetingTermList& terms);

// Whether no mixed sample reaches 3.5 / 32767; a recording of no samples is silent. Stops at the
// first sample that is not quiet.
bool mixed_recording_is_silent(MeetingAudio& audio);

// The words of all segments' texts.
std::size_t transcript_word_count(const std::vector<referat::TranscriptSegment>& segments);

// The 30 ms frame a segment line's "~mm:ss]" tag starts at, at most `frames`; 0 without a tag.
std::uint64_t segment_start_frame(std::string_view line, std::uint64_t frames);

// "deg", "andre" or none, from the frames that counted for each side.
std::optional<std::string_view> speaker_for(std::uint64_t user_frames, std::uint64_t other_frames);

// The compact `talere.json` of the two envelopes over the segments.
std::string speakers_json(std::span<const float> microphone, std::span<const float> system,
                          const std::vector<referat::TranscriptSegment>& segments);

// Writes `talere.json` when it is missing and both tracks give levels; a failed write is ignored.
void assign_speakers(const std::filesystem::path& dir, const std::vector<referat::TranscriptSegment>& segments);

}  // namespace kvisl::mote
