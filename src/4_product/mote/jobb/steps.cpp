/*
 * Supplies the small steps around a meeting's transcript: terms and context for the engines,
 * checks for silence and length, and the split of paragraphs between the user and the other side.
 * For the split, assign_speakers reads a loudness envelope per track and passes both to
 * speakers_json. That places each segment on the frames by its time tag, counts the loud frames of
 * each side and lets speaker_for judge. Apart from assign_speakers, which writes a file, the steps
 * return their results to the caller.
 */
#include "4_product/mote/jobb/steps.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "base/json.hpp"
#include "4_product/mote/capture/meeting_wav.hpp"
#include "4_product/mote/store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

// The limit lies between two 16-bit steps: 3 / 32767 is still quiet, 4 / 32767 is not.
constexpr float kSilentSample = 3.5f / 32767.0f;
constexpr float kLowestThreshold = 0.008f;
constexpr std::uint64_t kFewestFrames = 10;
constexpr double kClearLead = 1.5;

// The views point into `text`, which must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::optional<std::size_t> start;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (base::unicode::is_white_space(base::unicode::next_char(text, pos))) {
      if (start) words.push_back(text.substr(*start, at - *start));
      start.reset();
    } else if (!start) {
      start = at;
    }
  }
  if (start) words.push_back(text.substr(*start));
  return words;
}

bool starts_with_capital(std::string_view word) {
  std::size_t pos = 0;
  return !word.empty() && base::unicode::is_uppercase(base::unicode::next_char(word, pos));
}

// Three times the level a fifth of the way up the sorted frames, taken as the track's background.
// With 100 frames and 0.004 at index 20 the threshold is 0.012; with 0.002 it would be 0.006, so
// the floor of 0.008 holds.
float track_threshold(std::span<const float> levels) {
  if (levels.empty()) return kLowestThreshold;
  std::vector<float> sorted(levels.begin(), levels.end());
  std::sort(sorted.begin(), sorted.end());
  return std::max(3.0f * sorted[sorted.size() / 5], kLowestThreshold);
}

std::uint64_t seconds_to_frame(double seconds) {
  const double samples = seconds * 16000.0;
  // Written as a negation so that NaN ends here too; the next check keeps the cast within range,
  // since casting a larger double is undefined.
  if (!(samples > 0)) return 0;
  if (samples >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max() / kLevelFrame;
  return static_cast<std::uint64_t>(samples) / kLevelFrame;
}

}  // namespace

MeetingTermList meeting_term_list(const std::vector<referat::Deltaker>& participants,
                                  const std::vector<std::string>& custom_words) {
  MeetingTermList terms;
  for (const auto& p : participants)
    for (std::string_view word : split_white_space(p.navn)) add_notable_term(terms, word);
  for (const std::string& word : custom_words)
    if (starts_with_capital(word) && word.find(' ') == std::string::npos) add_notable_term(terms, word);
  return terms;
}

MinutesContext minutes_context(const MoteMeta& meta, std::vector<referat::Deltaker> participants,
                               const MeetingTermList& terms) {
  MinutesContext context;
  context.mote = meta.tittel;
  context.deltakere = std::move(participants);
  context.rettenavn = terms;
  return context;
}

// Reads `audio` onwards from where it stands and leaves it partly read when a loud sample ends the
// search.
bool mixed_recording_is_silent(MeetingAudio& audio) {
  while (auto chunk = read_mixed_chunk(audio))
    for (float s : *chunk)
      if (std::fabs(s) >= kSilentSample) return false;
  return true;
}

std::size_t transcript_word_count(const std::vector<referat::TranscriptSegment>& segments) {
  std::size_t words = 0;
  for (const auto& s : segments) words += split_white_space(s.text).size();
  return words;
}

std::uint64_t segment_start_frame(std::string_view line, std::uint64_t frames) {
  const std::size_t tilde = line.find('~');
  if (tilde == std::string_view::npos) return 0;
  const std::size_t close = line.find(']', tilde);
  if (close == std::string_view::npos) return 0;
  const std::string_view tag = line.substr(tilde + 1, close - tilde - 1);
  double seconds = 0.0;
  std::size_t start = 0;
  while (start <= tag.size()) {
    std::size_t end = tag.find(':', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view part = tag.substr(start, end - start);
    start = end + 1;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part moves the sum up by sixty: "~01:30]" gives 1, then 1 * 60 + 30 = 90 s, which is
    // frame 3000. A part that is not a number to its last character is skipped.
    if (ec == std::errc() && ptr == part.data() + part.size() && !part.empty()) seconds = seconds * 60.0 + value;
  }
  return std::min(seconds_to_frame(seconds), frames);
}

// With 15 frames against 10 the first side wins, 14 against 10 is too close to call, and 9 against
// 0 is too little sound to judge.
std::optional<std::string_view> speaker_for(std::uint64_t user_frames, std::uint64_t other_frames) {
  if (user_frames + other_frames < kFewestFrames) return std::nullopt;
  if (static_cast<double>(user_frames) >= kClearLead * static_cast<double>(other_frames)) return "deg";
  if (static_cast<double>(other_frames) >= kClearLead * static_cast<double>(user_frames)) return "andre";
  return std::nullopt;
}

std::string speakers_json(std::span<const float> microphone, std::span<const float> system,
                          const std::vector<referat::TranscriptSegment>& segments) {
  const float mic_threshold = track_threshold(microphone);
  const float sys_threshold = track_threshold(system);
  const std::uint64_t frames = std::max(microphone.size(), system.size());
  std::vector<std::uint64_t> starts;
  starts.reserve(segments.size());
  for (const auto& s : segments) starts.push_back(segment_start_frame(s.line, frames));
  std::map<std::string, std::string_view> speakers;  // byte order
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::uint64_t start = starts[i];
    // A segment lasts until the next one starts, the last one to the end of the longer track. If
    // the next tag lies earlier, the range is empty and the segment gets no speaker.
    const std::uint64_t end = i + 1 < segments.size() ? std::max(starts[i + 1], start) : frames;
    std::uint64_t user = 0, other = 0;
    for (std::uint64_t f = start; f < end; ++f) {
      // The system track is asked first, so a frame loud on both tracks counts for the other side
      // alone.
      if (f < system.size() && system[f] > sys_threshold) {
        ++other;
      } else if ((f < microphone.size() ? microphone[f] : 0.0f) > mic_threshold) {
        ++user;
      }
    }
    if (auto who = speaker_for(user, other)) speakers[segments[i].sid] = *who;
  }
  std::string out = R"({"versjon":1,"segmenter":{)";
  bool first = true;
  for (const auto& [sid, who] : speakers) {
    if (!first) out += ',';
    first = false;
    out += base::json::quote(sid);
    out += ':';
    out += base::json::quote(who);
  }
  out += R"(},"andre":0})";
  return out;
}

void assign_speakers(const std::filesystem::path& dir, const std::vector<referat::TranscriptSegment>& segments) {
  const std::filesystem::path target = dir / std::string(kSpeakersFile);
  std::error_code ec;
  // Looks at the link itself, so even a dangling link counts as present and is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return;
  auto microphone = track_level_envelope(dir / std::string(kMicrophoneTrack));
  if (!microphone) return;
  auto system = track_level_envelope(dir / std::string(kSystemTrack));
  if (!system) return;
  (void)vimse::write_file_atomically(target, speakers_json(*microphone, *system, segments));
}

}  // namespace kvisl::mote
