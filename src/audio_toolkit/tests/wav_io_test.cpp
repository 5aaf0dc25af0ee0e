// Reading WAV files back, and the sample count the 32-bit header sizes cannot describe.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>

#include "audio_fixtures.hpp"
#include "audio_toolkit/audio/wav.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace fs = std::filesystem;

class WavIo : public audio_test::ScratchDir {};

// The refusal must come from the count alone, and an existing file must keep its content.
TEST_F(WavIo, TooManySamplesAreRefusedBeforeTheFileIsTouched) {
  // Address space only: the pages are never backed, since nothing is read from them.
  const std::size_t count = kMaxWavSamples + 1;
  // One sample over the limit is almost 8 GiB of floats, which is why the memory is only reserved.
  void* region = ::mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot reserve the address space";
  const fs::path file = dir_ / "long.wav";
  {
    std::ofstream(file) << "earlier content";
  }
  auto saved = save_wav_file(file, std::span<const float>(static_cast<const float*>(region), count));
  ::munmap(region, count * sizeof(float));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "2147483630 samples do not fit in a WAV file (at most 2147483629)");
  // The 15 bytes of "earlier content": the file was not opened for writing, which would have
  // emptied it.
  EXPECT_EQ(fs::file_size(file), 15u);
}

TEST_F(WavIo, ReadsOtherRatesAndChannelsAndSkipsOtherChunks) {
  const fs::path file = dir_ / "list.wav";
  {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // What follows the size field: 4 for the WAVE tag, 24 for the format chunk, 12 for the odd
    // chunk with its pad byte and 16 for the data chunk, 56 in all.
    u32(4 + 8 + 16 + 8 + 3 + 1 + 8 + 8);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(22050);
    // A frame is two channels of 2 bytes, hence 4 bytes a frame.
    u32(22050 * 4);
    u16(4);
    u16(16);
    out.write("LIST", 4);  // an odd-sized chunk with its pad byte
    u32(3);
    out.write("abc\0", 4);
    out.write("data", 4);
    u32(8);
    for (std::int16_t v : {16384, -16384, 32767, -32768}) u16(static_cast<std::uint16_t>(v));
  }
  auto wav = read_wav_file(file);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->sample_rate, 22050u);
  EXPECT_EQ(wav->channels, 2u);
  // Samples are divided by 32768, so -32768 gives exactly -1 and 32767 stays just below 1. The two
  // channels remain interleaved.
  EXPECT_EQ(wav->samples, (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f, -1.0f}));
  // The 8 data bytes count as 4 samples over both channels, not as 2 frames.
  EXPECT_TRUE(check_wav_sample_count(file, 4));
}

TEST_F(WavIo, ReadErrors) {
  EXPECT_EQ(read_wav_file(dir_ / "missing.wav").error(), "No such file or directory (os error 2)");

  // Longer than the 12 bytes of a RIFF header, so the missing tags are reported and not the
  // length.
  std::ofstream(dir_ / "text.wav") << "no header here, only words and more words";
  EXPECT_EQ(read_wav_file(dir_ / "text.wav").error(), "not a WAV file: no RIFF WAVE header");

  // A header that promises more samples than follow.
  const fs::path cut = dir_ / "cut.wav";
  ASSERT_TRUE(save_wav_file(cut, std::vector<float>(100, 0.25f)));
  // Keeps the header and 50 bytes of data, while the header still promises 200 for the 100
  // samples.
  fs::resize_file(cut, 44 + 50);
  EXPECT_EQ(read_wav_file(cut).error(), "WAV data chunk is cut short: 50 of 200 bytes");

  const fs::path floats = dir_ / "float.wav";
  {
    std::ofstream out(floats, std::ios::binary);
    // The length is passed because the literal holds zero bytes, where a plain C string would end.
    out.write("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x80\x3e\0\0\0\xfa\0\0\x04\0\x20\0data\0\0\0\0", 44);
  }
  EXPECT_EQ(read_wav_file(floats).error(), "unsupported WAV format 3 with 32 bits");
}

}  // namespace
}  // namespace vimse::audio_toolkit
