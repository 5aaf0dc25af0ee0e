#include "engine/tone_decoder.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tone_code.hpp"

namespace transcribe::engine {

namespace {

constexpr std::int64_t kHop = 32;          // 2 ms envelope hops
constexpr float kFloor = 0.003f;           // about -50 dBFS: below it nothing counts
constexpr float kRelativeThreshold = 0.25f;  // of the typical tone level
constexpr double kMinToneMs = 15.0;        // shorter bursts are clicks or cut-off tones
constexpr std::int64_t kOpenMarginHops = 3;
constexpr float kMinConfidence = 0.3f;

// Below the lowest tone (500 Hz) and above mains hum and its first harmonics.
constexpr double kHighPassHz = 300.0;
// The noise floor: the quiet end (10th percentile) of the hop levels in blocks of half a second,
// the lowest of a block and its two neighbours on each side, so that a block dense with tones
// still finds the gaps of the blocks around it. A tone must rise this far above it.
constexpr std::int64_t kFloorBlockHops = 250;
constexpr std::int64_t kFloorNeighbours = 2;
constexpr double kFloorPercentile = 0.1;
constexpr float kNoiseMargin = 3.0f;  // about 10 dB

// One second-order section of a Butterworth high-pass (the audio EQ cookbook's form).
struct Biquad {
  double b0, b1, b2, a1, a2;
};

constexpr std::array<double, 2> kButterworthQ = {0.54119610014619701, 1.3065629648763766};

Biquad high_pass(double hz, double q) {
  constexpr double kPi = 3.14159265358979323846;
  const double w0 = 2 * kPi * hz / tone::kSampleRate;
  const double alpha = std::sin(w0) / (2 * q);
  const double c = std::cos(w0);
  const double a0 = 1 + alpha;
  return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

template <class It>
void run_biquad(const Biquad& f, It first, It last) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (It it = first; it != last; ++it) {
    const double x0 = *it;
    const double y0 = f.b0 * x0 + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    *it = static_cast<float>(y0);
  }
}

// The audio as the tones are judged: without its mean (a DC offset) and high-passed forward and
// backward, so that hum and rumble go and the tone edges stay where they were.
std::vector<float> tone_band(const float* x, std::int64_t n) {
  double mean = 0;
  for (std::int64_t k = 0; k < n; ++k) mean += x[k];
  mean /= static_cast<double>(n);
  std::vector<float> y(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) y[static_cast<std::size_t>(k)] = static_cast<float>(x[k] - mean);
  static const std::array<Biquad, 2> sections = {high_pass(kHighPassHz, kButterworthQ[0]),
                                                 high_pass(kHighPassHz, kButterworthQ[1])};
  for (const Biquad& f : sections) run_biquad(f, y.begin(), y.end());
  for (const Biquad& f : sections) run_biquad(f, y.rbegin(), y.rend());
  return y;
}

// The noise floor under each hop (see kFloorBlockHops).
std::vector<float> noise_floor(const std::vector<float>& level) {
  const auto hops = static_cast<std::int64_t>(level.size());
  const std::int64_t blocks = (hops + kFloorBlockHops - 1) / kFloorBlockHops;
  std::vector<float> quiet(static_cast<std::size_t>(blocks));
  std::vector<float> scratch;
  for (std::int64_t b = 0; b < blocks; ++b) {
    const auto from = level.begin() + static_cast<std::ptrdiff_t>(b * kFloorBlockHops);
    const auto to = level.begin() + static_cast<std::ptrdiff_t>(std::min(hops, (b + 1) * kFloorBlockHops));
    scratch.assign(from, to);
    auto at = scratch.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(scratch.size() - 1) * kFloorPercentile);
    std::nth_element(scratch.begin(), at, scratch.end());
    quiet[static_cast<std::size_t>(b)] = *at;
  }
  std::vector<float> floor(level.size());
  for (std::int64_t h = 0; h < hops; ++h) {
    const std::int64_t b = h / kFloorBlockHops;
    float lowest = quiet[static_cast<std::size_t>(b)];
    for (std::int64_t o = std::max<std::int64_t>(0, b - kFloorNeighbours); o <= std::min(blocks - 1, b + kFloorNeighbours);
         ++o)
      lowest = std::min(lowest, quiet[static_cast<std::size_t>(o)]);
    floor[static_cast<std::size_t>(h)] = lowest;
  }
  return floor;
}

int goertzel_argmax(const float* x, std::int64_t n, float& confidence) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr int kSymbols = static_cast<int>(tone::kSymbols.size());
  static thread_local std::vector<float> windowed;
  windowed.resize(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) {
    double w = n > 1 ? 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(n - 1)) : 1.0;
    windowed[static_cast<std::size_t>(k)] = static_cast<float>(x[k] * w);
  }
  // All frequencies advance together, sample by sample: independent recurrences the compiler
  // can run side by side.
  static const std::array<double, kSymbols> coeffs = [] {
    std::array<double, kSymbols> c{};
    for (int s = 0; s < kSymbols; ++s) c[s] = 2 * std::cos(2 * kPi * tone::symbol_hz(s) / tone::kSampleRate);
    return c;
  }();
  std::array<double, kSymbols> s1{}, s2{};
  for (std::int64_t k = 0; k < n; ++k) {
    const double x_k = windowed[static_cast<std::size_t>(k)];
    for (int s = 0; s < kSymbols; ++s) {
      const double s0 = x_k + coeffs[s] * s1[s] - s2[s];
      s2[s] = s1[s];
      s1[s] = s0;
    }
  }
  double best = -1, total = 0;
  int best_symbol = 0;
  for (int s = 0; s < kSymbols; ++s) {
    const double power = s1[s] * s1[s] + s2[s] * s2[s] - coeffs[s] * s1[s] * s2[s];
    total += power;
    if (power > best) {
      best = power;
      best_symbol = s;
    }
  }
  confidence = total > 0 ? static_cast<float>(best / total) : 0.0f;
  return best_symbol;
}

}  // namespace

ToneScan scan_tones(const float* raw, std::int64_t n, std::int64_t offset, bool final) {
  ToneScan scan;
  scan.settled_end = offset + n;
  if (n <= 0) return scan;
  const std::vector<float> band = tone_band(raw, n);
  const float* x = band.data();

  const std::int64_t hops = (n + kHop - 1) / kHop;
  std::vector<float> level(static_cast<std::size_t>(hops));
  for (std::int64_t h = 0; h < hops; ++h) {
    const std::int64_t a = h * kHop, b = std::min(n, a + kHop);
    double sum = 0;
    for (std::int64_t k = a; k < b; ++k) sum += static_cast<double>(x[k]) * x[k];
    level[static_cast<std::size_t>(h)] = static_cast<float>(std::sqrt(sum / static_cast<double>(b - a)));
  }
  // A hop counts only above the noise under it; the typical tone level is the middle of those.
  const std::vector<float> floor = noise_floor(level);
  std::vector<float> gate(static_cast<std::size_t>(hops));
  std::vector<float> voiced;
  for (std::size_t h = 0; h < gate.size(); ++h) {
    gate[h] = std::max(kFloor, kNoiseMargin * floor[h]);
    if (level[h] > gate[h]) voiced.push_back(level[h]);
  }
  if (voiced.empty()) return scan;
  auto mid = voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2);
  std::nth_element(voiced.begin(), mid, voiced.end());
  const float relative = kRelativeThreshold * *mid;
  std::vector<float> threshold(static_cast<std::size_t>(hops));
  for (std::size_t h = 0; h < threshold.size(); ++h) threshold[h] = std::max(gate[h], relative);

  std::vector<char> on(static_cast<std::size_t>(hops));
  for (std::int64_t h = 0; h < hops; ++h)
    on[static_cast<std::size_t>(h)] = level[static_cast<std::size_t>(h)] > threshold[static_cast<std::size_t>(h)];
  // A single quiet hop inside a tone (a dip after resampling) does not split it.
  for (std::int64_t h = 1; h + 1 < hops; ++h) {
    auto i = static_cast<std::size_t>(h);
    if (!on[i] && on[i - 1] && on[i + 1]) on[i] = 1;
  }

  const std::int64_t min_len = tone::ms_to_samples(kMinToneMs);
  for (std::int64_t h = 0; h < hops;) {
    if (!on[static_cast<std::size_t>(h)]) {
      ++h;
      continue;
    }
    std::int64_t h1 = h;
    while (h1 < hops && on[static_cast<std::size_t>(h1)]) ++h1;

    // Refine both edges to the sample that first and last crosses the threshold.
    const float first_threshold = threshold[static_cast<std::size_t>(h)];
    const float last_threshold = threshold[static_cast<std::size_t>(h1 - 1)];
    std::int64_t start = h * kHop;
    for (std::int64_t k = std::max<std::int64_t>(0, (h - 1) * kHop); k < std::min(n, (h + 1) * kHop); ++k) {
      if (std::fabs(x[k]) > first_threshold) {
        start = k;
        break;
      }
    }
    std::int64_t end = std::min(n, h1 * kHop);
    for (std::int64_t k = std::min(n, (h1 + 1) * kHop) - 1; k >= std::max<std::int64_t>(0, (h1 - 1) * kHop); --k) {
      if (std::fabs(x[k]) > last_threshold) {
        end = k + 1;
        break;
      }
    }
    if (!final && h1 + kOpenMarginHops >= hops) {
      scan.settled_end = offset + start;  // may still be sounding
      break;
    }
    h = h1;
    if (end - start < min_len) continue;

    const std::int64_t len = end - start;
    const std::int64_t a = start + len / 5, b = end - len / 5;
    Tone t;
    t.start = offset + start;
    t.end = offset + end;
    t.symbol = goertzel_argmax(x + a, b - a, t.confidence);
    if (t.confidence >= kMinConfidence) scan.tones.push_back(t);
  }
  return scan;
}

std::vector<RawWord> group_words(const std::vector<Tone>& tones, std::int64_t previous_end) {
  const std::int64_t word_break = tone::ms_to_samples(tone::kWordBreakMs);
  const std::int64_t sentence_break = tone::ms_to_samples(tone::kSentenceBreakMs);
  std::vector<RawWord> words;
  std::int64_t last_end = previous_end;
  for (const Tone& t : tones) {
    const std::int64_t gap = last_end < 0 ? sentence_break : t.start - last_end;
    if (words.empty() || gap >= word_break) {
      RawWord w;
      w.sentence_start = gap >= sentence_break;
      words.push_back(std::move(w));
    }
    words.back().tones.push_back(t);
    last_end = t.end;
  }
  return words;
}

std::vector<Glyph> render_word(const RawWord& word, bool marks) {
  std::vector<Glyph> glyphs;
  const Tone* shift = nullptr;
  for (const Tone& t : word.tones) {
    const auto& sym = tone::kSymbols[static_cast<std::size_t>(t.symbol)];
    if (sym.kind == tone::SymbolKind::Shift) {
      shift = &t;
      continue;
    }
    const Tone* lead = shift;
    shift = nullptr;
    if (sym.kind == tone::SymbolKind::Mark && !marks) continue;
    Glyph g;
    const bool capital = marks && lead && sym.kind == tone::SymbolKind::Letter;
    g.text = std::string(capital ? sym.upper : sym.lower);
    g.id = capital ? 48 + t.symbol : t.symbol;
    g.p = capital ? std::min(t.confidence, lead->confidence) : t.confidence;
    g.start = capital ? lead->start : t.start;
    g.end = t.end;
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

std::string word_text(const RawWord& word, bool marks) {
  std::string text;
  for (const auto& g : render_word(word, marks)) text += g.text;
  return text;
}

}  // namespace transcribe::engine
