#pragma once
// A recorded meeting's two tracks, the microphone and the system audio (16 kHz mono 16-bit WAV,
// either of which may be missing), read block by block so that a long meeting never sits in
// memory whole.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vimse::meeting {

// One track read from the start: at most `max` samples at a time; empty once exhausted.
class MeetingTrack {
 public:
  virtual ~MeetingTrack() = default;
  virtual std::vector<std::int16_t> read(std::size_t max) = 0;
  // The track's length in samples.
  virtual std::uint64_t samples() const = 0;
  // A read found fewer samples than the file held when it was opened (those read as silence).
  virtual bool failed() const { return false; }
};

// The two-track reader of a meeting; each track may be absent.
struct MeetingAudioReader {
  std::unique_ptr<MeetingTrack> microphone;
  std::unique_ptr<MeetingTrack> system;
};

// A 16 kHz mono 16-bit WAV file as a track; fails when it cannot be opened or is another format.
base::Result<std::unique_ptr<MeetingTrack>, std::string> open_wav_track(const std::filesystem::path& path);

struct OpenedMeetingAudio {
  MeetingAudioReader reader;
  std::uint64_t total_samples = 0;  // of the longer track
};

// Opens the tracks that can be read; fails only when neither can.
base::Result<OpenedMeetingAudio, std::string> open_meeting_audio(const std::filesystem::path& microphone,
                                                                 const std::filesystem::path& system);

// Up to 60 s of each present track, as floats (v / 32767), mixed: over the shorter block the sum
// clamped to -1..1, the rest of the longer block unchanged. None once both tracks are exhausted.
std::optional<std::vector<float>> read_mixed_block(MeetingAudioReader& reader);

}  // namespace vimse::meeting
