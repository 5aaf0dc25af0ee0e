/*
 * Joins a meeting's transcript with its separate speaker file and derives the speaker list and the
 * labels from the result. The segment id links the two files: the parser takes it from a line's
 * tag, and the segment map turns it into a speaker id. The speaker list is built from those joined
 * lines, with names supplied by the caller. Nothing is kept between calls, so each read goes back
 * to the files.
 */
#include "4_product/mote/transcript_view.hpp"

#include <algorithm>

#include "base/fs.hpp"
#include "2_tools/referat/transcript.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

constexpr std::string_view kTranscript = "transkript.txt";
constexpr std::string_view kSpeakers = "talere.json";
constexpr std::uint8_t kOtherColours = 5;

}  // namespace

std::map<std::string, std::string> read_speaker_segments(std::string_view text) {
  // The strict reader refuses repeated keys, numbers out of range or of the wrong kind and
  // trailing text; the whole file then counts as absent.
  auto read = base::json::from_str<Talere>(text);
  if (!read) return {};
  return std::move(read->segmenter);
}

std::optional<std::string> read_transcript_text(const std::filesystem::path& dir) {
  auto text = base::read_file(dir / kTranscript);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<Replikk> read_meeting_transcript(const std::filesystem::path& dir) {
  std::map<std::string, std::string> speakers;
  // A missing speaker file leaves the map empty, just as a broken one does.
  if (auto file = base::read_file(dir / kSpeakers)) speakers = read_speaker_segments(*file);
  const std::optional<std::string> text = read_transcript_text(dir);
  if (!text) return {};
  std::vector<Replikk> lines;
  for (referat::TranscriptSegment& segment : referat::parse_transcript_lines(*text)) {
    Replikk line;
    line.tid = referat::line_tag(segment.line);
    line.tekst = std::move(segment.text);
    // The lookup must come before the id is moved into the line below, or it would search for a
    // moved-from string.
    if (auto found = speakers.find(segment.sid); found != speakers.end()) line.taler = found->second;
    line.sid = std::move(segment.sid);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<Taler> build_speaker_list(const std::vector<Replikk>& lines,
                                      const std::optional<std::map<std::string, std::string>>& names) {
  // A vector searched linearly keeps the order of first appearance, which decides the colours; a
  // sorted set would lose it.
  std::vector<std::string> seen;
  for (const Replikk& line : lines)
    if (!line.taler.empty() && std::find(seen.begin(), seen.end(), line.taler) == seen.end()) seen.push_back(line.taler);
  std::vector<Taler> speakers;
  if (std::find(seen.begin(), seen.end(), "deg") != seen.end()) speakers.push_back(Taler{"deg", "", 0});
  std::uint8_t next = 0;
  for (const std::string& id : seen) {
    if (id == "deg") continue;
    speakers.push_back(Taler{id, "", static_cast<std::uint8_t>(next % kOtherColours + 1)});
    ++next;
    // Without this wrap the eight-bit counter would step from 255 to 0, and both give colour 1, so
    // two neighbours in the list would share it.
    next %= kOtherColours;
  }
  if (names) {
    for (Taler& speaker : speakers)
      if (auto found = names->find(speaker.id); found != names->end()) speaker.navn = found->second;
  }
  return speakers;
}

std::string speaker_label(std::string_view id, std::string_view name) {
  const std::string_view trimmed = base::unicode::trim(name);
  if (!trimmed.empty()) return std::string(trimmed);
  if (id == "deg") return "Du";
  // What follows the dash is copied unchecked: "andre-3" gives "Andre 3".
  if (id.starts_with("andre-")) return "Andre " + std::string(id.substr(6));
  if (id == "andre") return "Andre";
  return {};
}

}  // namespace kvisl::mote
