// Reading WAV files back, and the sample count the 32-bit header sizes cannot describe.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>

#include "audio_fixtures.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace fs = std::filesystem;

class WavIo : public audio_test::ScratchDir {};

TEST_F(WavIo, TooManySamplesAreRefusedBeforeTheFileIsTouched) {
  // Address space only: the pages are never backed, since nothing is read from them.
  const std::size_t count = kMaxWavSamples + 1;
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
  EXPECT_EQ(fs::file_size(file), 15u);
}

TEST_F(WavIo, ReadsOtherRatesAndChannelsAndSkipsOtherChunks) {
  const fs::path file = dir_ / "list.wav";
  {
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(4 + 8 + 16 + 8 + 3 + 1 + 8 + 8);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(22050);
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
  EXPECT_EQ(wav->samples, (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f, -1.0f}));
  EXPECT_TRUE(check_wav_sample_count(file, 4));
}

TEST_F(WavIo, ReadErrors) {
  EXPECT_EQ(read_wav_file(dir_ / "missing.wav").error(), "No such file or directory (os error 2)");

  std::ofstream(dir_ / "text.wav") << "no header here, only words and more words";
  EXPECT_EQ(read_wav_file(dir_ / "text.wav").error(), "not a WAV file: no RIFF WAVE header");


  const fs::path floats = dir_ / "float.wav";
  {
    std::ofstream out(floats, std::ios::binary);
    out.write("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x80\x3e\0\0\0\xfa\0\0\x04\0\x20\0data\0\0\0\0", 44);
  }
  EXPECT_EQ(read_wav_file(floats).error(), "unsupported WAV format 3 with 32 bits");
}

// A header that claims more data than follows is read as what the file holds, as the decoder of
// imported files reads it; the length bound holds for what the file holds, before anything is read.
TEST_F(WavIo, TheDataIsWhatTheFileHolds) {
  const fs::path cut = dir_ / "cut.wav";
  ASSERT_TRUE(save_wav_file(cut, std::vector<float>(100, 0.5f)));
  fs::resize_file(cut, 44 + 51);  // 25 samples and a stray byte
  auto read = read_wav_pcm16(cut);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::vector<std::int16_t>(25, 16383));
  EXPECT_EQ(read_wav_sample_info(cut)->data_bytes, 51u);

  // A second of audio under a header that claims 4 GB.
  const fs::path claims = dir_ / "claims.wav";
  ASSERT_TRUE(save_wav_file(claims, std::vector<float>(16000, 0.0f)));
  {
    std::fstream out(claims, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(40);
    out.write("\xff\xff\xff\xff", 4);
  }
  EXPECT_EQ(read_wav_sample_info(claims)->data_bytes, 32000u);
  auto second = read_wav_file(claims);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->samples.size(), 16000u);

  // The bound, in samples at 16 kHz, counts the file's rate.
  EXPECT_TRUE(read_wav_pcm16(claims, 16000));
  EXPECT_EQ(read_wav_pcm16(claims, 15999).error(), "The file is too long to transcribe: 0 minutes (limit 0 minutes)");
  const fs::path slow = dir_ / "slow.wav";
  audio_test::write_pcm16_wav(slow, 8000, 2, std::vector<std::int16_t>(2 * 8000, 0));
  EXPECT_TRUE(read_wav_file(slow, 16000));
  EXPECT_FALSE(read_wav_file(slow, 15999));
  WavSampleInfo long_take{16000, 1, 16, WavSampleFormat::Int, 280u * 60u * 16000u * 2u};
  EXPECT_EQ(wav_length_refusal(long_take), "The file is too long to transcribe: 280 minutes (limit 279 minutes)");
  long_take.data_bytes = 279u * 60u * 16000u * 2u;
  EXPECT_EQ(wav_length_refusal(long_take), std::nullopt);
}

}  // namespace
}  // namespace vimse::audio_toolkit
