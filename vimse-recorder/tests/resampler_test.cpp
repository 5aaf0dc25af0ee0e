/*
 * Drives FftResampler with generated signals and checks its block sizes, delay, filtering,
 * refusals and reset. The sine tests pass a new resampler to resample_sine, which pushes whole
 * chunks through process() and joins the output; worst_error then compares that output with an
 * ideal sine shifted by output_delay(). A resampler carries state from one call to the next, so a
 * test that needs a clean start creates a new one or calls reset(). Chunk, block and delay sizes
 * count frames while the buffers count samples, hence the multiplications by the channel count.
 */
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
  // Input goes in as whole chunks, so `frames` is rounded up: 3000 frames become three chunks of
  // 1024, or 3072 frames.
  for (std::size_t start = 0; start < frames; start += r.chunk_frames()) {
    for (std::size_t f = 0; f < r.chunk_frames(); ++f)
      for (std::size_t c = 0; c < ch; ++c)
        in[f * ch + c] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(start + f) / r.input_rate()));
    auto n = r.process(in, out);
    EXPECT_TRUE(n.has_value());
    // The returned count is in frames, and only that part of `out` belongs to this call.
    all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n * ch));
  }
  return all;
}

// The largest difference from the delayed sine, away from the start and the end.
double worst_error(const FftResampler& r, const std::vector<float>& out, double hz, float amplitude = 0.5f) {
  const std::size_t ch = r.channels();
  const std::size_t frames = out.size() / ch;
  double worst = 0;
  // The first two output blocks hold the onset of the sine and the last one may be affected by its
  // end, so neither is compared.
  for (std::size_t m = 2 * r.output_block_frames(); m + r.output_block_frames() < frames; ++m) {
    // Output frame m carries the input from output_delay() frames earlier: at 48000 to 16000 Hz,
    // frame 1171 shows the sine at (1171 - 171) / 16000 = 0.0625 s.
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
  // An input block is the smallest multiple of the reduced ratio's input term that reaches 1024.
  // 44100:16000 reduces to 441:160, and 3 * 441 = 1323 gives 3 * 160 = 480 output frames. The
  // delay is half the output block, rounded down: 1029 / 2 = 514.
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
  // Skips the first 1000 output frames, because the abrupt start of the sine has energy below 8
  // kHz that rightly passes the filter.
  for (std::size_t m = 1000; m < out.size(); ++m) peak = std::max(peak, double(std::abs(out[m])));
  EXPECT_LT(peak, 0.5 * 1e-6);  // at least 120 dB down
}

TEST(FftResampler, TakesTheCommonRatesAndRefusesUnevenRatios) {
  const std::uint32_t common[] = {8000,  11025, 12000,  16000,  22050,  24000,  32000,  44100,
                                  48000, 88200, 96000, 176400, 192000, 352800, 384000, 768000};
  auto takes = [](std::uint32_t in, std::uint32_t out) {
    EXPECT_TRUE(FftResampler::blocks_are_bounded(in, out)) << in << " -> " << out;
    // Equal rates, such as 16000 to 16000, are only checked for bounded blocks; no resampler is
    // created for them.
    if (in != out) {
      EXPECT_TRUE(FftResampler::create(in, out, 1).has_value()) << in << " -> " << out;
    }
  };
  for (std::uint32_t in : common) {
    takes(in, 16000);
    takes(in, 48000);
  }
  for (std::uint32_t in : {8000u, 16000u, 32000u, 48000u, 96000u, 192000u}) takes(in, 44100);

  struct Case {
    std::uint32_t in;
    const char* message;
  };
  // The ratio is reduced before it is judged: 16336:16000 divides by 16 to 1021:1000. The last
  // case fails on the output side, as 1024 input frames would turn into 16,384,000 output frames.
  const Case refused[] = {
      // A second of audio per block.
      {19683, "the ratio reduces to 19683:16000, too uneven for blocks of about 1024 frames"},
      {44101, "the ratio reduces to 44101:16000, too uneven for blocks of about 1024 frames"},
      {1000003, "the ratio reduces to 1000003:16000, too uneven for blocks of about 1024 frames"},
      // Short blocks, but a prime length of 1021 frames to transform.
      {16336, "the ratio reduces to 1021:1000, too uneven for blocks of about 1024 frames"},
      {1, "the ratio reduces to 1:16000, too uneven for blocks of about 1024 frames"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(FftResampler::blocks_are_bounded(c.in, 16000)) << c.in;
    auto r = FftResampler::create(c.in, 16000, 1);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(FftResampler, ResetForgetsEverything) {
  auto r = FftResampler::create(48000, 16000, 1);
  ASSERT_TRUE(r.has_value());
  auto first = resample_sine(*r, 1000, 10 * 1024);
  // Leaves a different sine in the state. Chunks of 1024 frames do not line up with blocks of
  // 1026, so unprocessed input is carried over as well.
  resample_sine(*r, 2500, 3000);
  r->reset();
  // Exact equality includes the onset, where a leftover from the earlier signal would show.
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
  // Three rounds show that a partial chunk also leaves the same state behind as the padded one,
  // not just the same first output.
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
  // Mono, so samples and frames are the same number in the message.
  std::vector<float> short_chunk(1000);
  EXPECT_EQ(r->process(short_chunk, out).error().message, "expected 1024 input samples, got 1000");
  std::vector<float> tiny(1);
  // A full chunk of input, so that the output buffer of one sample is the only reason to refuse.
  std::vector<float> in(1024);
  EXPECT_FALSE(r->process(in, tiny).has_value());
}

}  // namespace
}  // namespace vimse_recorder
