#pragma once
// A meeting track's WAV file: 16 kHz mono 16-bit PCM, written through an 8,192-byte buffer. The
// header's sizes are rewritten every 10 s of audio, so a file left behind by a crash says how much
// it held then; the close writes them a last time. After its first failure a writer refuses every
// block.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kvisl::mote {

// The two tracks in a meeting's folder.
inline constexpr std::string_view kMicrophoneTrack = "mikrofon.wav";
inline constexpr std::string_view kSystemTrack = "system.wav";

class MeetingWavWriter {
 public:
  virtual ~MeetingWavWriter() = default;
  // False on a write or seek failure, and at once for every block after one.
  virtual bool write(std::span<const float> samples) = 0;
  // Keeps the first `samples` and drops the rest (a track that ran ahead of the meeting's end);
  // false on a failure, and at once after one.
  virtual bool cut_to(std::uint64_t samples) = 0;
  // Rewrites the header's sizes and closes the file.
  virtual base::Result<void, std::string> finalize() = 0;
};

// A failure to store the meeting, with the file system's reason as its cause.
struct MeetingStorageError {
  std::string cause;
  static constexpr std::string_view kText = "the meeting could not be saved";
  // "the meeting could not be saved: {cause}"
  std::string text() const;
};

// Samples between two header refreshes (10 s).
inline constexpr std::uint64_t kHeaderRefreshSamples = 160'000;

// The 16-bit value of a float sample: clamped to -1..1, times 32767, the fraction cut off; a NaN
// is silence.
std::int16_t meeting_pcm16(float sample);

// Creates the file, or empties one that exists, with a header for no audio yet.
base::Result<std::unique_ptr<MeetingWavWriter>, MeetingStorageError> create_meeting_track(
    const std::filesystem::path& path);

// A track left without its close (a crash, a full disk): its RIFF and data sizes rewritten to the
// whole samples the file holds, a stray half sample cut off, so that every player reads it whole.
// Gives the sample count; a file that is not a track of this writer's form is left as it is.
base::Result<std::uint64_t, std::string> repair_meeting_track(const std::filesystem::path& path);

// Finalises and closes the file; a failure is logged, never returned.
void close_meeting_wav(std::unique_ptr<MeetingWavWriter> writer);

}  // namespace kvisl::mote
