#pragma once
// A synchronous FFT resampler between two integer rates, fixed on the input side: every call takes
// one input chunk (1024 frames by default; a shorter last chunk counts the missing frames as zeros)
// and gives back however many output frames are complete.
//
// The ratio is reduced by the rates' greatest common divisor. The resampler works in blocks of
// k x (input rate / gcd) input frames and k x (output rate / gcd) output frames, with k the
// smallest multiple that makes the input block at least one chunk long. Each block is filtered by
// a Blackman-Harris windowed sinc in the frequency domain and its spectrum cut or padded to the
// output length (overlap-add over twice the block). The output is delayed by half an output block,
// rounded down to a whole frame.
//
// Only ratios whose blocks stay small are taken (see `blocks_are_bounded`): two rates that share
// little reduce to blocks as long as a second of audio, whose transforms cost time that grows
// with their largest prime factor and whose tail a stop cannot push out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vimse_recorder {

struct ResamplerError {
  std::string message;
};

class FftResampler {
 public:
  static constexpr std::size_t default_chunk_frames = 1024;
  // The largest prime factor a block may have; the common rate pairs need at most 43.
  static constexpr std::uint64_t max_block_prime = 64;

  // Whether create() takes the pair: each term of the reduced ratio is at most one chunk, and no
  // block length has a prime factor above max_block_prime.
  static bool blocks_are_bounded(std::uint32_t input_rate, std::uint32_t output_rate,
                                 std::size_t chunk_frames = default_chunk_frames);


  static base::Result<FftResampler, ResamplerError> create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                           std::uint16_t channels,
                                                           std::size_t chunk_frames = default_chunk_frames);
  FftResampler(FftResampler&&) noexcept;
  FftResampler& operator=(FftResampler&&) noexcept;
  ~FftResampler();

  std::uint32_t input_rate() const;
  std::uint32_t output_rate() const;
  std::uint16_t channels() const;
  // Frames of one input chunk.
  std::size_t chunk_frames() const;
  // The most frames one call can give back; the output buffer must hold this many frames.
  std::size_t max_output_frames() const;
  // Output frames by which the output lags the input.
  std::size_t output_delay() const;
  std::size_t input_block_frames() const;
  std::size_t output_block_frames() const;

  // Resamples one interleaved chunk of exactly chunk_frames() frames into `output`; returns the
  // frames written there.
  base::Result<std::size_t, ResamplerError> process(std::span<const float> input, std::span<float> output);
  // The same for a shorter last chunk (possibly empty): the missing frames are zeros.
  base::Result<std::size_t, ResamplerError> process_partial(std::span<const float> input, std::span<float> output);
  // Forgets all input, as if new.
  void reset();

 private:
  struct State;
  explicit FftResampler(std::unique_ptr<State> state);
  base::Result<std::size_t, ResamplerError> run(std::span<const float> input, std::span<float> output);
  std::unique_ptr<State> state_;
};

}  // namespace vimse_recorder
