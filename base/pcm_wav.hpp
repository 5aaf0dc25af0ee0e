#pragma once
// The 44-byte header every WAV file of this program starts with: "RIFF", a 16-byte "fmt " chunk
// of 16-bit integer PCM, and "data" with the size of the samples that follow. Header-only, so
// that the build-time tool that writes the feedback sounds shares it without the library, and in
// base, so that every writer of a WAV (the platform's test tones among them) takes it from here.
#include <array>
#include <cstddef>
#include <cstdint>

namespace base {

inline constexpr std::size_t kWavHeaderBytes = 44;
// Where the two sizes lie, for a writer that rewrites them as its file grows.
inline constexpr std::size_t kWavRiffSizeAt = 4;
inline constexpr std::size_t kWavDataSizeAt = 40;

// The header of `data_bytes` of 16-bit integer PCM samples (the RIFF size is 36 more), at the
// rate and channel count given, all fields little-endian.
constexpr std::array<unsigned char, kWavHeaderBytes> pcm16_wav_header(std::uint32_t data_bytes,
                                                                      std::uint32_t sample_rate = 16000,
                                                                      std::uint16_t channels = 1) {
  std::array<unsigned char, kWavHeaderBytes> h{};
  std::size_t at = 0;
  const auto text = [&](const char (&four)[5]) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<unsigned char>(four[i]);
  };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  };
  const auto u16 = [&](std::uint16_t v) {
    h[at++] = static_cast<unsigned char>(v & 0xFF);
    h[at++] = static_cast<unsigned char>(v >> 8);
  };
  const std::uint16_t block_align = static_cast<std::uint16_t>(channels * 2);
  text("RIFF");
  u32(36 + data_bytes);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // integer PCM
  u16(channels);
  u32(sample_rate);
  u32(sample_rate * block_align);
  u16(block_align);
  u16(16);
  text("data");
  u32(data_bytes);
  return h;
}

}  // namespace base
