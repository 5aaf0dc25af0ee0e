// The level meter: when vectors come, where a tone lands, the smoothing, and the emission throttle.
#include "2_tools/audio_toolkit/audio/visualizer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vimse::audio_toolkit {
namespace {

// The tones are sampled at 16000 Hz, the rate band_table assumes, so hz falls on bin hz x 512 /
// 16000.
std::vector<float> sine(std::size_t n, float hz, float amplitude = 1.0f) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = amplitude * std::sin(2.0f * static_cast<float>(M_PI) * hz * static_cast<float>(i) / 16000.0f);
  return out;
}

// One hop is 528 samples: the first 512 fill the window but not the hop, and the second push
// leaves 1024 - 528 = 496.
TEST(LevelMeter, TheFirstChunkGivesNoVectorAndTheSecondLeavesTheRest) {
  LevelMeter meter;
  const auto chunk = sine(512, 830.0f);
  EXPECT_FALSE(meter.compute_spectrum_levels(chunk).has_value());
  EXPECT_EQ(meter.since_last(), 512u);
  auto levels = meter.compute_spectrum_levels(chunk);
  ASSERT_TRUE(levels.has_value());
  EXPECT_EQ(levels->size(), 16u);
  EXPECT_EQ(meter.since_last(), 496u);
  // 32 of every 33 pushes of 512 samples give a vector.
  int vectors = 0;
  // Each vector costs 16 samples more than a push brings. From 496 the rest falls to 0 after 31
  // vectors, the 32nd push reaches only 512 and gives none, and the 33rd gives one again.
  for (int i = 0; i < 33; ++i) vectors += meter.compute_spectrum_levels(chunk).has_value();
  EXPECT_EQ(vectors, 32);
}

TEST(LevelMeter, ASineLandsInItsBandAndSilenceGivesZeros) {
  const auto table = LevelMeter::band_table();
  EXPECT_EQ(table[0], std::make_pair(std::size_t{12}, std::size_t{13}));
  EXPECT_EQ(table[5], std::make_pair(std::size_t{24}, std::size_t{29}));
  EXPECT_EQ(table[15], std::make_pair(std::size_t{114}, std::size_t{128}));

  LevelMeter meter;
  // 830 Hz lies at bin 26.56, inside band 5 (bins 24 to 28). The second half carries on the phase
  // of the first, and it alone is in the window when the spectrum is taken.
  const auto tone = sine(1024, 830.0f);
  ASSERT_FALSE(meter.compute_spectrum_levels(std::span<const float>(tone).first(512)).has_value());
  auto levels = meter.compute_spectrum_levels(std::span<const float>(tone).subspan(512));
  ASSERT_TRUE(levels.has_value());
  const auto peak = std::max_element(levels->begin(), levels->end()) - levels->begin();
  EXPECT_EQ(peak, 5);
  EXPECT_NEAR((*levels)[5], 0.87f, 0.02f);
  EXPECT_NEAR((*levels)[4], 0.46f, 0.03f);
  EXPECT_NEAR((*levels)[6], 0.63f, 0.03f);
  // Only what the in-place smoothing carries up from band 9 reaches the bands above.
  for (std::size_t i = 10; i < 16; ++i) EXPECT_NEAR((*levels)[i], 0.0f, 1e-3f) << i;

  LevelMeter quiet;
  const std::vector<float> zeros(512, 0.0f);
  quiet.compute_spectrum_levels(zeros);
  auto silent = quiet.compute_spectrum_levels(zeros);
  ASSERT_TRUE(silent.has_value());
  // Zero power takes the -12 branch, which clamps to exactly 0, so no tolerance is needed.
  for (float v : *silent) EXPECT_EQ(v, 0.0f);
}

TEST(MicLevelThrottle, SendsOnePer25MsAndWaitsOutAClockSetBack) {
  MicLevelThrottle throttle;
  const std::uint64_t t = 1'700'000'000'000;
  struct Step {
    std::int64_t offset_ms;
    bool sent;
  };
  // The send at 25 sets the mark. The two steps back in time leave it there, so 49 is 24 ms after
  // it and 50 is the first to pass.
  const Step steps[] = {{0, true}, {10, false}, {24, false}, {25, true}, {25 - 60'000, false},
                        {-1000, false}, {49, false}, {50, true}};
  for (const auto& s : steps) EXPECT_EQ(throttle.admit(t + s.offset_ms), s.sent) << s.offset_ms;
}

}  // namespace
}  // namespace vimse::audio_toolkit
