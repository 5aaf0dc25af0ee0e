#pragma once
// Turns text into the tone code that the engine's test family decodes (tone_code.hpp), and
// tells where each word lies, so a test knows the words and times to expect back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transcribe::tools {

struct ToneOptions {
  int sample_rate = 16000;
  double amplitude = 0.25;
  double lead_ms = 300;  // silence before the first word
  double tail_ms = 300;  // silence after the last word
};

struct ToneWord {
  std::string text;   // as written, the characters the code carries
  std::string plain;  // as a plain model writes it: small letters and digits only
  std::int64_t start = 0;  // first sample of its first tone, at the chosen rate
  std::int64_t end = 0;    // one past the last sample of its last tone
  bool sentence_end = false;
};

struct ToneAudio {
  int sample_rate = 16000;
  std::vector<float> samples;
  std::vector<ToneWord> words;
  std::vector<std::string> skipped;  // characters the code has no tone for
};

ToneAudio encode_tones(std::string_view text, const ToneOptions& options = {});

// The text a model gives back for the encoded words: plain (words of `plain`, joined by one
// space, empty ones left out) or with marks (words of `text`).
std::string expected_text(const ToneAudio& audio, bool marks);

// Silence of the given length at the given rate.
std::vector<float> silence(double ms, int sample_rate = 16000);

}  // namespace transcribe::tools
