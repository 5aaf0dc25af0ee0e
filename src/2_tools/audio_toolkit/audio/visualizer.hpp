#pragma once
// The level meter of a take: 16 band levels between 0 and 1 of the raw microphone signal, about
// thirty times a second, from a 512-point spectrum of the latest samples. The state belongs to one
// take's sink and is touched only by the recorder's delivery thread.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vimse::audio_toolkit {

class LevelMeter {
 public:
  static constexpr std::size_t kWindowSize = 512;
  static constexpr std::size_t kBandCount = 16;
  static constexpr std::size_t kHop = 528;

  LevelMeter();
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  // One pushed block; a new level vector when an analysis is due.
  std::optional<std::vector<float>> compute_spectrum_levels(std::span<const float> samples);

  std::size_t since_last() const { return since_last_; }
  // The FFT bins of each band, end exclusive.
  static std::array<std::pair<std::size_t, std::size_t>, kBandCount> band_table();

 private:
  struct Plan;
  std::array<float, kWindowSize> window_{};
  std::array<std::pair<std::size_t, std::size_t>, kBandCount> bands_{};
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> buffer_;
  std::unique_ptr<Plan> fft_;
  std::size_t since_last_ = 0;
};

// The process-wide throttle of mic-level: at most one vector per 25 ms of the wall clock; a clock
// that went back waits until it has passed the last emission by 25 ms again.
class MicLevelThrottle {
 public:
  // True when a vector may be sent now; it then counts as sent.
  bool admit(std::uint64_t now_ms);

 private:
  std::uint64_t last_ms_ = 0;
};

}  // namespace vimse::audio_toolkit
