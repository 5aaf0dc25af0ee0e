/*
 * Turns text into sine tones and records where each word lies. encode_tones first has split_words
 * map the text to table symbols and group them into words, then appends silences and tones to one
 * growing buffer, whose size at any moment is the current sample position. expected_text rebuilds
 * from the recorded words what a decoder should report.
 */
#include "tools/tone_encoder.hpp"

#include <algorithm>
#include <cmath>

#include "tone_code.hpp"

namespace transcribe::tools {

namespace {

// The text is a view into the caller's input, which must outlive the split words.
struct Char {
  int symbol;
  bool capital;
  std::string_view text;
};

// Used only to skip an unknown character whole. A stray continuation byte counts as 1, so scanning
// always advances.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

struct PendingWord {
  std::vector<Char> chars;
  bool sentence_end = false;
};

std::vector<PendingWord> split_words(std::string_view text, std::vector<std::string>& skipped) {
  std::vector<PendingWord> words;
  PendingWord current;
  // A newline ends the sentence even when a space before it has already closed the word: for "hi
  // \n" the word stored last is marked afterwards. Blank lines add no words.
  auto flush = [&](bool newline) {
    if (!current.chars.empty()) {
      current.sentence_end = newline || tone::ends_sentence(current.chars.back().symbol);
      words.push_back(std::move(current));
      current = PendingWord{};
    } else if (newline && !words.empty()) {
      words.back().sentence_end = true;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      flush(c == '\n');
      ++i;
      continue;
    }
    bool found = false;
    // Stops before kShift, whose empty forms stand for no character.
    for (int s = 0; s < tone::kShift && !found; ++s) {
      const auto& sym = tone::kSymbols[static_cast<std::size_t>(s)];
      for (bool capital : {false, true}) {
        std::string_view form = capital ? sym.upper : sym.lower;
        if (!form.empty() && text.substr(i, form.size()) == form) {
          current.chars.push_back({s, capital, text.substr(i, form.size())});
          i += form.size();
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // The length is limited to what remains, in case the text ends inside a character. A skipped
      // character does not split its word: "a#b" becomes the word "ab".
      const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(c)), text.size() - i);
      skipped.emplace_back(text.substr(i, len));
      i += len;
    }
  }
  flush(false);
  return words;
}

// Raised-cosine ramps bring the first and last sample to zero, which avoids clicks at the edges.
// At 16 kHz a tone has 640 samples, with 48 in each ramp.
void append_tone(std::vector<float>& out, int symbol, const ToneOptions& o) {
  constexpr double kPi = 3.14159265358979323846;
  const std::int64_t len = tone::ms_to_samples(tone::kToneMs, o.sample_rate);
  const std::int64_t ramp = tone::ms_to_samples(tone::kRampMs, o.sample_rate);
  const double w = 2 * kPi * tone::symbol_hz(symbol) / o.sample_rate;
  for (std::int64_t k = 0; k < len; ++k) {
    double g = 1.0;
    if (k < ramp) g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(k) / static_cast<double>(ramp));
    else if (k >= len - ramp)
      g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(len - 1 - k) / static_cast<double>(ramp));
    out.push_back(static_cast<float>(o.amplitude * g * std::sin(w * static_cast<double>(k))));
  }
}

void append_silence(std::vector<float>& out, double ms, int rate) {
  out.insert(out.end(), static_cast<std::size_t>(tone::ms_to_samples(ms, rate)), 0.0f);
}

}  // namespace

ToneAudio encode_tones(std::string_view text, const ToneOptions& o) {
  ToneAudio audio;
  audio.sample_rate = o.sample_rate;
  const auto words = split_words(text, audio.skipped);
  append_silence(audio.samples, o.lead_ms, o.sample_rate);
  for (std::size_t w = 0; w < words.size(); ++w) {
    // Gaps go between words only, and the previous word decides the length.
    if (w > 0) append_silence(audio.samples, words[w - 1].sentence_end ? tone::kSentenceGapMs : tone::kWordGapMs,
                              o.sample_rate);
    ToneWord out;
    out.start = static_cast<std::int64_t>(audio.samples.size());
    bool first = true;
    for (const Char& c : words[w].chars) {
      const auto& sym = tone::kSymbols[static_cast<std::size_t>(c.symbol)];
      // A capital becomes two tones, shift then letter, with a character gap between them as well.
      // "Hi" at 16 kHz is three tones and two gaps: 3 * 640 + 2 * 192 = 2304 samples from start to
      // end.
      for (int symbol : {tone::kShift, c.symbol}) {
        if (symbol == tone::kShift && !c.capital) continue;
        if (!first) append_silence(audio.samples, tone::kCharGapMs, o.sample_rate);
        append_tone(audio.samples, symbol, o);
        first = false;
      }
      out.text += c.text;
      // plain takes the lower-case form and omits marks, so "Hi," has the plain text "hi".
      if (sym.kind == tone::SymbolKind::Letter || sym.kind == tone::SymbolKind::Digit) out.plain += sym.lower;
    }
    out.end = static_cast<std::int64_t>(audio.samples.size());
    out.sentence_end = words[w].sentence_end;
    audio.words.push_back(std::move(out));
  }
  append_silence(audio.samples, o.tail_ms, o.sample_rate);
  return audio;
}

std::string expected_text(const ToneAudio& audio, bool marks) {
  std::string text;
  for (const auto& w : audio.words) {
    const std::string& t = marks ? w.text : w.plain;
    // A word made only of marks has no plain text; skipping it avoids a double space.
    if (t.empty()) continue;
    if (!text.empty()) text += ' ';
    text += t;
  }
  return text;
}

std::vector<float> silence(double ms, int sample_rate) {
  return std::vector<float>(static_cast<std::size_t>(tone::ms_to_samples(ms, sample_rate)), 0.0f);
}

}  // namespace transcribe::tools
