#pragma once
// Real recorded speech for tests: the recogniser's test recordings with their transcripts, and the
// word error rate of a hypothesis against a reference.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace transcribe::tools {

inline constexpr const char* kSpeechTestData = "/usr/share/pocketsphinx/test/data";

struct Recording {
  std::string id;
  std::string wav;                     // 16 kHz mono 16-bit WAV
  std::vector<std::string> reference;  // the transcript's words
};

// The LibriVox recordings and their transcripts; empty when the test data is not installed.
std::vector<Recording> librivox_recordings();

// 16-bit samples as floats: a WAV file's data chunk, or a headerless little-endian file.
std::optional<std::vector<float>> read_pcm16_wav(const std::string& path);
std::optional<std::vector<float>> read_pcm16_raw(const std::string& path);

std::vector<std::string> split_words(const std::string& text);

struct WordErrors {
  std::size_t errors = 0;  // substitutions, insertions and deletions
  std::size_t words = 0;   // words of the reference
  double rate() const { return words == 0 ? (errors == 0 ? 0.0 : 1.0) : static_cast<double>(errors) / words; }
  WordErrors& operator+=(const WordErrors& o) {
    errors += o.errors;
    words += o.words;
    return *this;
  }
};

// The word-level edit distance of the hypothesis from the reference.
WordErrors word_errors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

}  // namespace transcribe::tools
