#pragma once
// Dictation recordings as WAV files: 16 kHz, one channel, 16-bit integer PCM, a 44-byte header
// (RIFF, "fmt ", "data") and nothing else; and the reading of such files back.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <optional>
#include <vector>

#include "1_ground/engine_binding/transcription_limit.hpp"
#include "base/result.hpp"

namespace vimse::audio_toolkit {

// The most samples whose sizes the header's 32-bit fields can hold.
inline constexpr std::uint64_t kMaxWavSamples = 2'147'483'629;

// Writes mono 16 kHz float samples, creating the file or emptying an existing one. Each sample
// is scaled by 32767, clamped to the 16-bit range and truncated toward zero; not-a-number is 0.
// More than kMaxWavSamples samples are refused before the file is touched. On a later failure
// the file stays with whatever was written: removing it is the caller's choice.
base::Result<void, std::string> save_wav_file(const std::filesystem::path& path, std::span<const float> samples);

// Reads the file's header and checks that its data chunk holds this many 16-bit samples:
// "WAV sample count mismatch: expected {}, got {}" otherwise, or the reading error.
base::Result<void, std::string> check_wav_sample_count(const std::filesystem::path& path, std::uint64_t expected);

// A 16-bit PCM WAV file's audio: samples interleaved by channel, each value v read as v / 32768.
struct WavAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;
};

enum class WavSampleFormat : std::uint8_t { Int, Float };

// What a WAV file's header says of its samples.
struct WavSampleInfo {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  WavSampleFormat sample_format = WavSampleFormat::Int;
  // The data chunk's size as the file holds it: what its header gives, or what is left of the
  // file when that is less (a header that claims 4 GB over a second of audio is a second long,
  // as the decoder of imported files reads it too).
  std::uint32_t data_bytes = 0;
};

// The header of an integer or float PCM WAV file (plain or extensible), read up to its data.
base::Result<WavSampleInfo, std::string> read_wav_sample_info(const std::filesystem::path& path);

// Where a WAV file's samples begin, found by the chunk walk of read_wav_sample_info, and how many
// bytes follow to the end of the file: a file still being written, or left unfinished, holds more
// or less than its header says, and a reader that streams it wants what is there.
struct WavDataPlace {
  WavSampleInfo info;
  std::uint64_t offset = 0;
  std::uint64_t bytes_to_end = 0;
};
base::Result<WavDataPlace, std::string> locate_wav_data(const std::filesystem::path& path);

// The refusal of a file whose data is longer than `max_samples` at 16 kHz, in the words the
// decoder of imported files uses ("The file is too long to transcribe: ..."); nothing when it fits.
std::optional<std::string> wav_length_refusal(const WavSampleInfo& info,
                                              std::uint64_t max_samples = kMaxTranscriptionSamples);

// The samples of a 16-bit integer PCM WAV file as they are stored, interleaved by channel: the
// whole frames of the data the file holds, refused (wav_length_refusal) before anything is read
// when they are longer than `max_samples` at 16 kHz.
base::Result<std::vector<std::int16_t>, std::string> read_wav_pcm16(const std::filesystem::path& path,
                                                                    std::uint64_t max_samples = kMaxTranscriptionSamples);

// Reads a 16-bit integer PCM WAV file (any rate and channel count; other chunks are skipped), by
// the rules of read_wav_pcm16.
base::Result<WavAudio, std::string> read_wav_file(const std::filesystem::path& path,
                                                  std::uint64_t max_samples = kMaxTranscriptionSamples);

}  // namespace vimse::audio_toolkit
