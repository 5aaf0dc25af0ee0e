#include "capture/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vimse_recorder {
namespace {

// Resamples `frames` frames of a sine (the same on every channel) chunk by chunk.
std::vector<float> resample_sine(FftResampler& r, double hz, std::size_t frames, float amplitude = 0.5f) {
  const std::size_t ch = r.channels();
  std::vector<float> in(r.chunk_frames() * ch);
  std::vector<float> out(r.max_output_frames() * ch);
  std::vector<float> all;
  for (std::size_t start = 0; start < frames; start += r.chunk_frames()) {
    for (std::size_t f = 0; f < r.chunk_frames(); ++f)
      for (std::size_t c = 0; c < ch; ++c)
        in[f * ch + c] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(start + f) / r.input_rate()));
    auto n = r.process(in, out);
    EXPECT_TRUE(n.has_value());
    all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n * ch));
  }
  return all;
}

// The largest difference from the delayed sine, away from the start and the end.
double worst_error(const FftResampler& r, const std::vector<float>& out, double hz, float amplitude = 0.5f) {
  const std::size_t ch = r.channels();
  const std::size_t frames = out.size() / ch;
  double worst = 0;
  for (std::size_t m = 2 * r.output_block_frames(); m + r.output_block_frames() < frames; ++m) {
    const double t = (double(m) - double(r.output_delay())) / r.output_rate();
    const double want = amplitude * std::sin(2 * std::numbers::pi * hz * t);
    for (std::size_t c = 0; c < ch; ++c) worst = std::max(worst, std::abs(out[m * ch + c] - want));
  }
  return worst;
}

TEST(FftResampler, BlocksFollowTheReducedRatio) {
  struct Case {
    std::uint32_t in, out;
    std::size_t n_in, n_out, delay;
  };
  const Case cases[] = {
      {48000, 16000, 1026, 342, 171},
      {44100, 16000, 1323, 480, 240},
      {16000, 48000, 1024, 3072, 1536},
      {48000, 44100, 1120, 1029, 514},
  };
  for (const auto& c : cases) {
    auto r = FftResampler::create(c.in, c.out, 1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->chunk_frames(), 1024u);
    EXPECT_EQ(r->input_block_frames(), c.n_in) << c.in << " -> " << c.out;
    EXPECT_EQ(r->output_block_frames(), c.n_out);
    EXPECT_EQ(r->output_delay(), c.delay);
  }
}

TEST(FftResampler, KeepsASineInPhaseBehindItsDelay) {
  struct Case {
    std::uint32_t in, out;
    std::uint16_t channels;
    double hz;
  };
  const Case cases[] = {
      {48000, 16000, 1, 1000}, {48000, 16000, 2, 3000}, {44100, 16000, 1, 440},
      {16000, 48000, 1, 1000}, {48000, 44100, 1, 5000},
  };
  for (const auto& c : cases) {
    auto r = FftResampler::create(c.in, c.out, c.channels);
    ASSERT_TRUE(r.has_value());
    auto out = resample_sine(*r, c.hz, 2 * c.in);
    EXPECT_LT(worst_error(*r, out, c.hz), 2e-3) << c.in << " -> " << c.out << " at " << c.hz << " Hz";
  }
}

TEST(FftResampler, RemovesWhatTheLowerRateCannotCarry) {
  auto r = FftResampler::create(48000, 16000, 1);
  ASSERT_TRUE(r.has_value());
  auto out = resample_sine(*r, 9000, 96000);  // above 16 kHz's Nyquist rate: would alias to 7 kHz
  double peak = 0;
  for (std::size_t m = 1000; m < out.size(); ++m) peak = std::max(peak, double(std::abs(out[m])));
  EXPECT_LT(peak, 0.5 * 1e-3);  // at least 60 dB down
}

TEST(FftResampler, ResetForgetsEverything) {
  auto r = FftResampler::create(48000, 16000, 1);
  ASSERT_TRUE(r.has_value());
  auto first = resample_sine(*r, 1000, 10 * 1024);
  resample_sine(*r, 2500, 3000);
  r->reset();
  EXPECT_EQ(resample_sine(*r, 1000, 10 * 1024), first);
}

TEST(FftResampler, APartialChunkCountsItsMissingFramesAsZeros) {
  auto a = FftResampler::create(48000, 16000, 2);
  auto b = FftResampler::create(48000, 16000, 2);
  ASSERT_TRUE(a && b);
  std::vector<float> partial(300 * 2, 0.25f);
  std::vector<float> padded(1024 * 2, 0.0f);
  std::copy(partial.begin(), partial.end(), padded.begin());
  std::vector<float> out_a(a->max_output_frames() * 2), out_b(b->max_output_frames() * 2);
  for (int i = 0; i < 3; ++i) {
    auto na = a->process_partial(partial, out_a);
    auto nb = b->process(padded, out_b);
    ASSERT_TRUE(na && nb);
    ASSERT_EQ(*na, *nb);
    EXPECT_EQ(out_a, out_b);
  }
  auto none = a->process_partial({}, out_a);
  ASSERT_TRUE(none.has_value());
}

TEST(FftResampler, RefusesWhatItCannotDo) {
  EXPECT_EQ(FftResampler::create(0, 16000, 1).error().message, "sample rates must be at least 1 Hz");
  EXPECT_FALSE(FftResampler::create(48000, 16000, 0).has_value());
  auto r = FftResampler::create(48000, 16000, 1);
  ASSERT_TRUE(r.has_value());
  std::vector<float> out(r->max_output_frames());
  std::vector<float> short_chunk(1000);
  EXPECT_EQ(r->process(short_chunk, out).error().message, "expected 1024 input samples, got 1000");
  std::vector<float> tiny(1);
  std::vector<float> in(1024);
  EXPECT_FALSE(r->process(in, tiny).has_value());
}

}  // namespace
}  // namespace vimse_recorder
