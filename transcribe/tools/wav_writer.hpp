#pragma once
// Writes mono WAV files (16-bit PCM or 32-bit float) and raw little-endian float32 files.
#include <string>
#include <vector>

namespace transcribe::tools {

enum class WavFormat { Pcm16, Float32 };

bool write_wav(const std::string& path, const std::vector<float>& samples, int sample_rate, WavFormat format,
               std::string* error);
bool write_raw_f32(const std::string& path, const std::vector<float>& samples, std::string* error);

}  // namespace transcribe::tools
