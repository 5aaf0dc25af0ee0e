#pragma once
// A take for the bundled tone model: a sentence tone-coded and written as the 16 kHz mono 16-bit
// WAV the tools read.
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace vimse::test {

// False, with the writer's reason in `error`, when the file could not be written.
inline bool write_tone_take(const std::filesystem::path& path, std::string_view sentence, std::string* error) {
  const auto audio = transcribe::tools::encode_tones(sentence);
  return transcribe::tools::write_wav(path.string(), audio.samples, 16000, transcribe::tools::WavFormat::Pcm16, error);
}

}  // namespace vimse::test
