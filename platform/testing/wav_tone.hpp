/*
 * Builds the samples in memory and writes them behind a header sized from their count.
 * write_tone_wav turns the spec's seconds into frames, then fills silence, sine and silence in one
 * pass.
 */
#pragma once
// A 16-bit PCM WAV file of a sine tone between stretches of silence, for the audio tests.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "base/pcm_wav.hpp"

namespace platform::testing {

struct ToneSpec {
  std::uint32_t rate = 48000;
  std::uint16_t channels = 1;
  double frequency = 1000;
  double amplitude = 0.5;
  double silence_before_s = 0.2;
  double tone_s = 0.5;
  double silence_after_s = 0.2;
};

inline void write_tone_wav(const std::filesystem::path& path, const ToneSpec& t) {
  // Fractions of a frame are cut off. The defaults give 9600 + 24000 + 9600 = 43200 frames.
  const auto frames_of = [&](double s) { return static_cast<std::uint32_t>(s * t.rate); };
  const std::uint32_t before = frames_of(t.silence_before_s), tone = frames_of(t.tone_s),
                      total = before + tone + frames_of(t.silence_after_s);
  std::vector<std::int16_t> samples;
  samples.reserve(std::size_t(total) * t.channels);
  for (std::uint32_t f = 0; f < total; ++f) {
    double v = 0;
    // The phase counts from the tone's own first frame, so the sine starts at zero whatever
    // silence precedes it.
    if (f >= before && f < before + tone)
      v = t.amplitude * std::sin(2 * std::numbers::pi * t.frequency * double(f - before) / t.rate);
    // Every channel gets the same value. An amplitude up to 1 fits 16 bits; 0.5 peaks at 16384.
    for (std::uint16_t c = 0; c < t.channels; ++c) samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
  }
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto head = base::pcm16_wav_header(data_bytes, t.rate, t.channels);
  out.write(reinterpret_cast<const char*>(head.data()), head.size());
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

}  // namespace platform::testing
