#include "capture/resampler.hpp"

#include <fmt/core.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace vimse_recorder {

struct FftResampler::State {
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t channels = 0;
  std::size_t chunk = 0;
  std::size_t n_in = 0;   // input frames per block
  std::size_t n_out = 0;  // output frames per block
  kiss_fftr_cfg forward = nullptr;
  kiss_fftr_cfg inverse = nullptr;
  // The filter's spectrum for the bins that pass, scaled so that forward then inverse is unity.
  std::vector<kiss_fft_cpx> filter;
  // Input frames not yet consumed by a block, one run per channel (n_in + chunk frames each).
  std::vector<float> pending;
  std::size_t pending_frames = 0;
  // The second half of the previous block's output, one run per channel.
  std::vector<float> overlap;
  std::vector<float> time_in;
  std::vector<kiss_fft_cpx> freq_in;
  std::vector<kiss_fft_cpx> freq_out;
  std::vector<float> time_out;

  ~State() {
    if (forward) kiss_fftr_free(forward);
    if (inverse) kiss_fftr_free(inverse);
  }

  std::size_t pending_stride() const { return n_in + chunk; }

  // One block of one channel: n_in frames in, n_out frames out (interleaved at `out`).
  void run_block(std::size_t channel, const float* in, float* out) {
    std::copy(in, in + n_in, time_in.begin());
    std::fill(time_in.begin() + static_cast<std::ptrdiff_t>(n_in), time_in.end(), 0.0f);
    kiss_fftr(forward, time_in.data(), freq_in.data());
    const std::size_t passed = filter.size();  // min(n_in, n_out) + 1 bins
    for (std::size_t k = 0; k < passed; ++k) {
      const kiss_fft_cpx x = freq_in[k];
      const kiss_fft_cpx h = filter[k];
      freq_out[k].r = x.r * h.r - x.i * h.i;
      freq_out[k].i = x.r * h.i + x.i * h.r;
    }
    for (std::size_t k = passed; k <= n_out; ++k) freq_out[k] = {0.0f, 0.0f};
    freq_out[0].i = 0.0f;
    freq_out[n_out].i = 0.0f;
    kiss_fftri(inverse, freq_out.data(), time_out.data());
    float* tail = overlap.data() + channel * n_out;
    for (std::size_t j = 0; j < n_out; ++j) {
      out[j * channels] = time_out[j] + tail[j];
      tail[j] = time_out[n_out + j];
    }
  }
};

namespace {

// The blocks of a rate pair: the reduced ratio's terms and the smallest multiple of them whose
// input side holds at least one chunk.
struct Blocks {
  std::uint64_t in_unit = 0, out_unit = 0;
  std::uint64_t n_in = 0, n_out = 0;
};

Blocks blocks_for(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t chunk_frames) {
  const std::uint64_t g = std::gcd(input_rate, output_rate);
  Blocks b;
  b.in_unit = input_rate / g;
  b.out_unit = output_rate / g;
  const std::uint64_t k = (chunk_frames + b.in_unit - 1) / b.in_unit;
  b.n_in = k * b.in_unit;
  b.n_out = k * b.out_unit;
  return b;
}

std::uint64_t largest_prime_factor(std::uint64_t n) {
  std::uint64_t largest = 1;
  for (std::uint64_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

bool bounded(const Blocks& b, std::size_t chunk_frames) {
  return b.in_unit <= chunk_frames && b.out_unit <= chunk_frames &&
         largest_prime_factor(b.n_in) <= FftResampler::max_block_prime &&
         largest_prime_factor(b.n_out) <= FftResampler::max_block_prime;
}

// The 4-term Blackman-Harris window over n = 0..span.
double blackman_harris(double n, double span) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double x = 2.0 * std::numbers::pi * n / span;
  return a0 - a1 * std::cos(x) + a2 * std::cos(2.0 * x) - a3 * std::cos(3.0 * x);
}

}  // namespace

bool FftResampler::blocks_are_bounded(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t chunk_frames) {
  if (input_rate == 0 || output_rate == 0 || chunk_frames == 0) return false;
  return bounded(blocks_for(input_rate, output_rate, chunk_frames), chunk_frames);
}

base::Result<FftResampler, ResamplerError> FftResampler::create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                                std::uint16_t channels, std::size_t chunk_frames) {
  if (input_rate == 0 || output_rate == 0) return base::err(ResamplerError{"sample rates must be at least 1 Hz"});
  if (channels == 0) return base::err(ResamplerError{"at least one channel is needed"});
  if (chunk_frames == 0) return base::err(ResamplerError{"the input chunk must hold at least one frame"});

  auto s = std::make_unique<State>();
  s->input_rate = input_rate;
  s->output_rate = output_rate;
  s->channels = channels;
  s->chunk = chunk_frames;
  const Blocks blocks = blocks_for(input_rate, output_rate, chunk_frames);
  if (!bounded(blocks, chunk_frames))
    return base::err(ResamplerError{fmt::format("the ratio reduces to {}:{}, too uneven for blocks of about {} frames",
                                                blocks.in_unit, blocks.out_unit, chunk_frames)});
  s->n_in = static_cast<std::size_t>(blocks.n_in);
  s->n_out = static_cast<std::size_t>(blocks.n_out);
  if (s->n_in > (1u << 24) || s->n_out > (1u << 24))
    return base::err(ResamplerError{fmt::format("a block of {} to {} frames is too large", s->n_in, s->n_out)});

  s->forward = kiss_fftr_alloc(static_cast<int>(2 * s->n_in), 0, nullptr, nullptr);
  s->inverse = kiss_fftr_alloc(static_cast<int>(2 * s->n_out), 1, nullptr, nullptr);
  if (!s->forward || !s->inverse)
    return base::err(ResamplerError{fmt::format("cannot set up FFTs of {} and {} points", 2 * s->n_in, 2 * s->n_out)});

  // The filter's centre sits where the output's delay is a whole number of frames: half the
  // output block (rounded down), in input frames. The window spans what fits on both sides of it.
  const double centre =
      static_cast<double>(s->n_out / 2) * static_cast<double>(s->n_in) / static_cast<double>(s->n_out);
  const double half_width = std::min(centre, static_cast<double>(s->n_in) - centre);
  // Low-pass below the lower of the two Nyquist rates, by the window's main-lobe half width, so
  // that the stop band begins at that Nyquist rate. In cycles per input sample.
  const double nyquist = 0.5 * std::min(input_rate, output_rate) / static_cast<double>(input_rate);
  const double cutoff = std::max(nyquist - 4.0 / (2.0 * half_width), 0.5 * nyquist);
  std::vector<double> h(s->n_in + 1, 0.0);
  double sum = 0.0;
  for (std::size_t n = 0; n <= s->n_in; ++n) {
    const double offset = static_cast<double>(n) - centre;
    if (std::abs(offset) > half_width) continue;
    const double x = 2.0 * cutoff * offset;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    h[n] = sinc * blackman_harris(offset + half_width, 2.0 * half_width);
    sum += h[n];
  }
  // Unity gain at DC, and the inverse transform's missing 1 / (2 n_in).
  const double scale = 1.0 / (sum * 2.0 * static_cast<double>(s->n_in));
  s->time_in.assign(2 * s->n_in, 0.0f);
  for (std::size_t n = 0; n <= s->n_in && n < 2 * s->n_in; ++n) s->time_in[n] = static_cast<float>(h[n] * scale);
  s->freq_in.assign(s->n_in + 1, {0.0f, 0.0f});
  kiss_fftr(s->forward, s->time_in.data(), s->freq_in.data());
  const std::size_t passed = std::min(s->n_in, s->n_out) + 1;
  s->filter.assign(s->freq_in.begin(), s->freq_in.begin() + static_cast<std::ptrdiff_t>(passed));
  if (s->n_out > s->n_in) {
    // The input's Nyquist bin stands for both signs of its frequency in the longer output spectrum.
    s->filter[s->n_in].r *= 0.5f;
    s->filter[s->n_in].i *= 0.5f;
  }

  s->pending.assign(static_cast<std::size_t>(channels) * s->pending_stride(), 0.0f);
  s->overlap.assign(static_cast<std::size_t>(channels) * s->n_out, 0.0f);
  s->freq_out.assign(s->n_out + 1, {0.0f, 0.0f});
  s->time_out.assign(2 * s->n_out, 0.0f);
  return FftResampler(std::move(s));
}

FftResampler::FftResampler(std::unique_ptr<State> state) : state_(std::move(state)) {}
FftResampler::FftResampler(FftResampler&&) noexcept = default;
FftResampler& FftResampler::operator=(FftResampler&&) noexcept = default;
FftResampler::~FftResampler() = default;

std::uint32_t FftResampler::input_rate() const { return state_->input_rate; }
std::uint32_t FftResampler::output_rate() const { return state_->output_rate; }
std::uint16_t FftResampler::channels() const { return state_->channels; }
std::size_t FftResampler::chunk_frames() const { return state_->chunk; }
std::size_t FftResampler::input_block_frames() const { return state_->n_in; }
std::size_t FftResampler::output_block_frames() const { return state_->n_out; }
std::size_t FftResampler::output_delay() const { return state_->n_out / 2; }

std::size_t FftResampler::max_output_frames() const {
  // At most n_in - 1 frames wait between calls.
  return (state_->n_in - 1 + state_->chunk) / state_->n_in * state_->n_out;
}

base::Result<std::size_t, ResamplerError> FftResampler::process(std::span<const float> input, std::span<float> output) {
  if (input.size() != state_->chunk * state_->channels)
    return base::err(ResamplerError{
        fmt::format("expected {} input samples, got {}", state_->chunk * state_->channels, input.size())});
  return run(input, output);
}

base::Result<std::size_t, ResamplerError> FftResampler::process_partial(std::span<const float> input,
                                                                        std::span<float> output) {
  if (input.size() > state_->chunk * state_->channels || input.size() % state_->channels != 0)
    return base::err(ResamplerError{fmt::format("a partial chunk of {} samples does not fit {} frames of {} channels",
                                                input.size(), state_->chunk, state_->channels)});
  return run(input, output);
}

base::Result<std::size_t, ResamplerError> FftResampler::run(std::span<const float> input, std::span<float> output) {
  State& s = *state_;
  const std::size_t ch = s.channels;
  if (output.size() < max_output_frames() * ch)
    return base::err(ResamplerError{
        fmt::format("the output buffer holds {} samples; {} are needed", output.size(), max_output_frames() * ch)});
  const std::size_t frames = input.size() / ch;
  const std::size_t stride = s.pending_stride();
  for (std::size_t c = 0; c < ch; ++c) {
    float* dst = s.pending.data() + c * stride + s.pending_frames;
    for (std::size_t f = 0; f < frames; ++f) dst[f] = input[f * ch + c];
    std::fill(dst + frames, dst + s.chunk, 0.0f);
  }
  s.pending_frames += s.chunk;

  std::size_t consumed = 0;
  std::size_t produced = 0;
  while (s.pending_frames - consumed >= s.n_in) {
    for (std::size_t c = 0; c < ch; ++c)
      s.run_block(c, s.pending.data() + c * stride + consumed, output.data() + produced * ch + c);
    consumed += s.n_in;
    produced += s.n_out;
  }
  if (consumed > 0) {
    for (std::size_t c = 0; c < ch; ++c) {
      float* run = s.pending.data() + c * stride;
      std::memmove(run, run + consumed, (s.pending_frames - consumed) * sizeof(float));
    }
    s.pending_frames -= consumed;
  }
  return produced;
}

void FftResampler::reset() {
  State& s = *state_;
  s.pending_frames = 0;
  std::fill(s.overlap.begin(), s.overlap.end(), 0.0f);
}

}  // namespace vimse_recorder
