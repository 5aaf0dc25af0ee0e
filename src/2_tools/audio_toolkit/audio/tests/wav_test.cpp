// The recording WAV format: header, sample conversion and the sample-count check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/pcm_wav.hpp"
#include "base/fs.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace fs = std::filesystem;

// Gives each test the fixture's scratch folder as dir_.
class Wav : public base::testing::ScratchDirTest {
 protected:
  Wav() : ScratchDirTest("kvisl-wav") {}
};

// Copied with memcpy because the offset need not be aligned for the type. The bytes are taken in
// the machine's own order, which matches the file's on a little-endian machine.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::int16_t i16_at(const std::string& b, std::size_t at) {
  std::int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Seven samples make 14 data bytes, so the RIFF size is 36 + 14 = 50. The rate bytes 0x80 0x3E are
// 16000, and 0x00 0x7D are 32000 bytes a second.
TEST_F(Wav, HeaderAndSampleConversion) {
  const std::vector<float> samples = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f, std::nanf("")};
  ASSERT_TRUE(save_wav_file(dir_ / "a.wav", samples));
  std::string b = *base::read_file(dir_ / "a.wav");
  ASSERT_EQ(b.size(), 44u + 14);
  const unsigned char expected_header[36] = {'R', 'I', 'F', 'F', 50, 0, 0, 0, 'W', 'A', 'V', 'E',
                                             'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                             0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0, 2, 0, 16, 0};
  EXPECT_EQ(std::memcmp(b.data(), expected_header, 36), 0);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32_at(b, 40), 14u);
  // The scale is 32767 and the fraction is cut off: 0.5 gives 16383.5 and so 16383. Only input
  // beyond -1 reaches -32768, and NaN becomes 0.
  const std::int16_t expected[] = {32767, -32767, 16383, -16383, 32767, -32768, 0};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(i16_at(b, 44 + 2 * i), expected[i]) << i;
}

// The one header every writer uses (the feedback sounds are 44.1 kHz): the reader takes its rate,
// channels and sizes back, the byte rate and block follow the channels.
TEST_F(Wav, TheSharedHeaderAtOtherRatesAndChannels) {
  const auto h = base::pcm16_wav_header(8, 44100, 2);
  const std::string b(reinterpret_cast<const char*>(h.data()), h.size());
  EXPECT_EQ(b.substr(0, 4) + b.substr(8, 8) + b.substr(36, 4), "RIFFWAVEfmt data");
  EXPECT_EQ(u32_at(b, base::kWavRiffSizeAt), 44u);
  EXPECT_EQ(u32_at(b, 24), 44100u);
  // Two channels of two bytes make a block of 4 bytes, hence 4 times the rate.
  EXPECT_EQ(u32_at(b, 28), 44100u * 4);
  EXPECT_EQ(i16_at(b, 22), 2);
  EXPECT_EQ(i16_at(b, 32), 4);
  EXPECT_EQ(u32_at(b, base::kWavDataSizeAt), 8u);
  // The temporary stream is closed at the end of this statement, so the whole file is there for
  // the reads below.
  std::ofstream(dir_ / "s.wav", std::ios::binary) << b << std::string(8, '\0');
  const auto info = read_wav_sample_info(dir_ / "s.wav");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->sample_rate, 44100u);
  EXPECT_EQ(info->channels, 2u);
  EXPECT_EQ(info->data_bytes, 8u);
  // The count covers both channels: 8 bytes are 2 frames, or 4 samples.
  EXPECT_EQ(read_wav_pcm16(dir_ / "s.wav")->size(), 4u);
}

TEST_F(Wav, EmptyAndOverwrite) {
  ASSERT_TRUE(save_wav_file(dir_ / "a.wav", std::vector<float>(100, 0.1f)));
  // Saving again must cut the longer file down: 44 bytes remain of 244, and the RIFF size is 36
  // with no data.
  ASSERT_TRUE(save_wav_file(dir_ / "a.wav", {}));
  std::string b = *base::read_file(dir_ / "a.wav");
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32_at(b, 4), 36u);
  EXPECT_EQ(u32_at(b, 40), 0u);
  EXPECT_TRUE(check_wav_sample_count(dir_ / "a.wav", 0));
}

TEST_F(Wav, SampleCountCheck) {
  ASSERT_TRUE(save_wav_file(dir_ / "a.wav", std::vector<float>(10, 0.1f)));
  EXPECT_TRUE(check_wav_sample_count(dir_ / "a.wav", 10));
  // The count must match exactly, and the message carries both numbers.
  EXPECT_EQ(check_wav_sample_count(dir_ / "a.wav", 11).error(), "WAV sample count mismatch: expected 11, got 10");

  EXPECT_EQ(check_wav_sample_count(dir_ / "missing.wav", 0).error(), "No such file or directory (os error 2)");
  // The text is longer than the 12 bytes read first, so it is the missing RIFF mark that refuses
  // it, not the length.
  std::ofstream(dir_ / "text.wav") << "not a wav file at all, but long enough";
  EXPECT_FALSE(check_wav_sample_count(dir_ / "text.wav", 0));
}

// The parent folder is not created on the way; the system's own error text comes back.
TEST_F(Wav, AFileThatCannotBeCreatedIsAnError) {
  EXPECT_EQ(save_wav_file(dir_ / "no-such-folder" / "a.wav", {}).error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vimse::audio_toolkit
