#pragma once
// Audio and video files picked by the user, decoded to what the speech engine and the recordings
// use: mono 32-bit float samples at 16 kHz.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/engine_binding/transcription_limit.hpp"
#include "base/result.hpp"

namespace vimse::audio_toolkit {

// Reads the whole file (blocking) and gives its first audio track mixed to mono (the mean of the
// channels) and resampled to 16 kHz: exactly ceil(frames x 16000 / rate) samples, or the frames
// themselves at 16 kHz. The file is untrusted: only the containers WAV, AIFF, MP4/M4A, Matroska/
// WebM, Ogg, FLAC, ADTS AAC and MPEG audio are read, and only the decoders of MPEG audio layers
// I to III, AAC, Vorbis, FLAC, ALAC, PCM and ADPCM are opened; nothing else the file names is
// opened; a rate outside 1000..=768000 Hz is refused. Audio longer than `max_samples` at 16 kHz
// (by default what one transcription takes) is refused as soon as the container states so or the
// decoded length passes it, so memory never grows beyond it. An error is a message text ("The
// file has no audio track", "The file's audio format is not supported: ...", "The file is too
// long to transcribe: ...", ...).
base::Result<std::vector<float>, std::string> decode_audio_file(const std::filesystem::path& path,
                                                                std::uint64_t max_samples = kMaxTranscriptionSamples);

// What the reader of a long file is told, and how it is stopped: `progress` is called as the file
// is read with the bytes read so far and the bytes it will be read to; when it answers false the
// decode ends with kDecodeStopped.
struct DecodeWatch {
  std::function<bool(std::uint64_t read, std::uint64_t size)> progress;
};
inline constexpr std::string_view kDecodeStopped = "The decoding was stopped";

// The same from a file its caller opened for reading (and judged as opened): read from its start
// through `fd`, which stays the caller's; `name` only names it (in errors, and by its extension as
// the container's hint). A file that is not regular is refused.
base::Result<std::vector<float>, std::string> decode_audio_file(int fd, const std::filesystem::path& name,
                                                                const DecodeWatch& watch = {},
                                                                std::uint64_t max_samples = kMaxTranscriptionSamples);

// The refusal of audio that is too long: "The file is too long to transcribe: N minutes (limit M
// minutes)" for a stated length of `stated_samples` at 16 kHz.
std::string too_long_to_transcribe_text(std::uint64_t stated_samples, std::uint64_t max_samples = kMaxTranscriptionSamples);

// The container hint of a file name: the text after its last dot; none when the name has no dot,
// when its only dot is its first character, for "." and "..", or when it is not valid UTF-8.
std::optional<std::string> extension_hint(std::string_view file_name);

}  // namespace vimse::audio_toolkit
