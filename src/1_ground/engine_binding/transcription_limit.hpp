#pragma once
// The most audio one transcription takes. The worker protocol carries a transcription's samples
// (16 kHz mono 32-bit floats) in one frame section of at most 1 GiB: a little over 279 minutes.
// Whatever makes audio for a transcription stops at this length rather than hand the worker more.
#include <cstdint>

namespace vimse {

inline constexpr std::uint64_t kTranscriptionRate = 16000;
inline constexpr std::uint64_t kMaxTranscriptionSamples = 0x40000000 / sizeof(float);
inline constexpr std::uint64_t kMaxTranscriptionMinutes = kMaxTranscriptionSamples / (kTranscriptionRate * 60);
static_assert(kMaxTranscriptionMinutes == 279);

}  // namespace vimse
