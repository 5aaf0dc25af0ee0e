/*
 * Turns pushed microphone samples into 16 smoothed band levels and limits how often they may be
 * sent on. The meter keeps the latest 512 samples and, once 528 new ones have come, windows them,
 * transforms them and maps the power of each band to 0 to 1. The band edges, the window and the
 * FFT plan are made once in the constructor and reused by each analysis. The throttle shares no
 * state with the meter; its caller supplies the time.
 */
#include "2_tools/audio_toolkit/audio/visualizer.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>

namespace vimse::audio_toolkit {

struct LevelMeter::Plan {
  kiss_fft_cfg cfg = nullptr;
  ~Plan() { kiss_fft_free(cfg); }
};

// Edges rise with the square of the band number from 400 to 4000 Hz, so low bands are narrower.
// Band 5 runs from 751.6 to 906.25 Hz, bins 24 up to but not including 29.
std::array<std::pair<std::size_t, std::size_t>, LevelMeter::kBandCount> LevelMeter::band_table() {
  std::array<std::pair<std::size_t, std::size_t>, kBandCount> out{};
  const auto bin = [](float hz) {
    const float b = hz * static_cast<float>(kWindowSize) / 16000.0f;
    return b <= 0.0f ? std::size_t{0} : static_cast<std::size_t>(b);
  };
  for (std::size_t i = 0; i < kBandCount; ++i) {
    const float lo = static_cast<float>(i) / kBandCount;
    const float hi = static_cast<float>(i + 1) / kBandCount;
    std::size_t start = bin(400.0f + 3600.0f * lo * lo);
    // A band narrower than one bin still gets one.
    std::size_t end = std::max(bin(400.0f + 3600.0f * hi * hi), start + 1);
    out[i] = {std::min<std::size_t>(start, 256), std::min<std::size_t>(end, 256)};
  }
  return out;
}

LevelMeter::LevelMeter() : bands_(band_table()), spectrum_(kWindowSize), fft_(std::make_unique<Plan>()) {
  for (std::size_t k = 0; k < kWindowSize; ++k)
    window_[k] = 0.5f * (1.0f - std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / kWindowSize));
  buffer_.reserve(2 * kWindowSize);
  fft_->cfg = kiss_fft_alloc(static_cast<int>(kWindowSize), 0, nullptr, nullptr);
}

// Defined here because unique_ptr needs the complete Plan to delete it.
LevelMeter::~LevelMeter() = default;

std::optional<std::vector<float>> LevelMeter::compute_spectrum_levels(std::span<const float> samples) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  since_last_ += samples.size();
  if (buffer_.size() > kWindowSize) buffer_.erase(buffer_.begin(), buffer_.end() - kWindowSize);
  if (buffer_.size() < kWindowSize) return std::nullopt;
  if (since_last_ < kHop) return std::nullopt;
  // At most one hop is carried over, so a huge push cannot cause a long run of vectors from later
  // small ones.
  since_last_ = std::min(since_last_ - kHop, kHop);

  float sum = 0.0f;
  for (float s : buffer_) sum += s;
  const float mean = sum / static_cast<float>(kWindowSize);
  // Taking off the mean keeps a constant offset from leaking into the low bands.
  for (std::size_t k = 0; k < kWindowSize; ++k) spectrum_[k] = {(buffer_[k] - mean) * window_[k], 0.0f};
  static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));
  auto* io = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
  kiss_fft(fft_->cfg, io, io);

  std::vector<float> level(kBandCount, 0.0f);
  for (std::size_t i = 0; i < kBandCount; ++i) {
    const auto [s, e] = bands_[i];
    if (!(s < e) || e > spectrum_.size() / 2) continue;
    float p = 0.0f;
    for (std::size_t j = s; j < e; ++j) p += std::norm(spectrum_[j]);
    p /= static_cast<float>(e - s);
    // The 38 dB from -68 to -30 dB become 0 to 1. At -49 dB, d is 19, v is 0.5 and the level about
    // 0.74. The floor avoids the logarithm of zero.
    const float d = p <= 1e-12f ? -12.0f : 20.0f * std::log10(std::sqrt(p) / static_cast<float>(kWindowSize)) + 68.0f;
    const float v = std::clamp(d / 38.0f, 0.0f, 1.0f);
    level[i] = std::clamp(std::pow(v * 1.3f, 0.7f), 0.0f, 1.0f);
  }
  // The left neighbour is already smoothed, the right one not yet; the two end bands stay as they
  // are.
  if (kBandCount >= 3)
    for (std::size_t i = 1; i + 1 < kBandCount; ++i)
      level[i] = 0.15f * level[i - 1] + 0.7f * level[i] + 0.15f * level[i + 1];
  return level;
}

bool MicLevelThrottle::admit(std::uint64_t now_ms) {
  // A clock behind the last send counts as no time passed; the unsigned difference would otherwise
  // wrap to a huge value.
  const std::uint64_t since = now_ms > last_ms_ ? now_ms - last_ms_ : 0;
  if (since < 25) return false;
  last_ms_ = now_ms;
  return true;
}

}  // namespace vimse::audio_toolkit
