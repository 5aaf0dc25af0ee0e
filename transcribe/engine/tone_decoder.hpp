#pragma once
// The tone family's decoder: finds the tones of the tone code (tone_code.hpp) in 16 kHz audio,
// names each by its frequency, and groups them into words and sentences by the silences between
// them. Positions are sample indexes, so word times are exact to a few samples.
#include <cstdint>
#include <string>
#include <vector>

namespace transcribe::engine {

struct Tone {
  std::int64_t start = 0;  // first sample
  std::int64_t end = 0;    // one past the last sample
  int symbol = 0;
  float confidence = 0;    // share of the analysed power at the chosen frequency
};

struct ToneScan {
  std::vector<Tone> tones;
  // Everything before this position is settled: with `final` off, a tone still sounding at the
  // end of the audio is left out and this is where it began.
  std::int64_t settled_end = 0;
};

// Scans x[0, n); positions in the result are offset by `offset`.
ToneScan scan_tones(const float* x, std::int64_t n, std::int64_t offset, bool final);

struct RawWord {
  std::vector<Tone> tones;
  bool sentence_start = false;
  std::int64_t start() const { return tones.front().start; }
  std::int64_t end() const { return tones.back().end; }
};

// Groups tones into words; `previous_end` is where the audio before them last sounded (< 0: none,
// so the first word opens a sentence).
std::vector<RawWord> group_words(const std::vector<Tone>& tones, std::int64_t previous_end);

// One written character of a word with the tones it came from.
struct Glyph {
  std::string text;
  int id = 0;  // the symbol; capitals are 48 + the letter's symbol
  float p = 0;
  std::int64_t start = 0, end = 0;
};

// The characters a word writes: with `marks` off, punctuation is dropped and letters stay small.
std::vector<Glyph> render_word(const RawWord& word, bool marks);
std::string word_text(const RawWord& word, bool marks);

}  // namespace transcribe::engine
