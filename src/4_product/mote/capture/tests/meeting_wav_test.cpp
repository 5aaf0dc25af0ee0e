/*
 * Writes meeting tracks through the real writer into a temporary folder and checks the bytes on
 * disk against the 44-byte WAV header and the 16-bit samples after it. Two tests drop the writer
 * without `finalize`, so the header lags behind the data, and then read the file with the
 * transcription's reader or mend it with the repair. Where soxi is installed, it gives a second
 * opinion on the length.
 */
#include "4_product/mote/capture/meeting_wav.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "3_managers/transcription/meeting/meeting_audio.hpp"
#include "platform/testing/pulse_server.hpp"
#include "platform/testing/run_command.hpp"

namespace kvisl::mote {
namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string pattern_text = (std::filesystem::temp_directory_path() / "m1-capture-wav-XXXXXX").string();  // the run's temporary folder
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not the temporary
    // string's constant text.
    char* pattern = pattern_text.data();
    dir = ::mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

std::vector<unsigned char> bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Little-endian, as WAV stores its sizes. The top byte is cast before its shift because 128 or
// more shifted by 24 does not fit an int. Nothing checks the range: `at + 3` must lie inside `b`.
std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int16_t i16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

// What soxi says of a file: its length in samples, or none without the program.
std::optional<long> soxi_samples(const std::filesystem::path& file) {
  if (!platform::testing::find_program("soxi")) return std::nullopt;
  const auto run = platform::testing::run_command("soxi -s " + platform::testing::shell_quoted(file.string()) + " 2>/dev/null");
  long n = -1;
  // Output that is no number gives -1, which fails the caller's comparison; only a missing program
  // skips it.
  if (std::sscanf(run.out.c_str(), "%ld", &n) != 1) n = -1;
  return n;
}

TEST(MeetingTrack, SixteenKilohertzMonoSixteenBitClampedAndCutOff) {
  Scratch s;
  const auto path = s.dir / "mikrofon.wav";
  { std::ofstream(path) << "an older file of that name"; }
  auto wav = MUST(create_meeting_track(path));
  const std::vector<float> samples = {1.5f, -2.0f, 0.5f, std::nanf(""), -0.5f, 0.99999f};
  ASSERT_TRUE(wav->write(samples));
  ASSERT_TRUE(wav->finalize());
  const auto b = bytes_of(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(b, 4), 36u + 12u);
  EXPECT_EQ(u32(b, 24), 16000u);
  EXPECT_EQ(b[22], 1);   // mono
  EXPECT_EQ(b[34], 16);  // bits
  EXPECT_EQ(u32(b, 40), 12u);
  std::vector<std::int16_t> pcm;
  for (std::size_t i = 44; i < b.size(); i += 2) pcm.push_back(i16(b, i));
  // Scaled by 32767 after clamping to ±1, so -2.0 gives -32767 and not -32768. The fraction is
  // dropped, not rounded: 0.5 is 16383.5 and gives 16383, 0.99999 gives 32766. A NaN becomes 0.
  EXPECT_EQ(pcm, (std::vector<std::int16_t>{32767, -32767, 16383, 0, -16383, 32766}));
}

TEST(MeetingTrack, AFolderThatIsNotThereIsAStorageError) {
  auto made = create_meeting_track("/nonexistent/m1-capture/mikrofon.wav");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "the meeting could not be saved: No such file or directory (os error 2)");
}

TEST(MeetingTrack, AFileLeftUnfinishedIsReadWhole) {
  // 25 s written and the writer gone without its close, as in a crash: the header says 20 s (its
  // last refresh), the file holds 25; and a file of 5 s has no sizes at all.
  for (const std::uint64_t seconds : {25u, 5u}) {
    Scratch s;
    const auto path = s.dir / "system.wav";
    {
      auto wav = MUST(create_meeting_track(path));
      const std::vector<float> block(1600, 0.25f);
      for (std::uint64_t i = 0; i < seconds * 10; ++i) ASSERT_TRUE(wav->write(block));
    }
    const auto b = bytes_of(path);
    // 20 s × 16,000 samples × 2 bytes = 640,000.
    EXPECT_EQ(u32(b, 40), seconds >= 20 ? 640'000u : 0u) << seconds;
    if (auto n = soxi_samples(path); n && seconds >= 20) EXPECT_GE(*n, 320'000) << seconds;
    auto track = vimse::meeting::open_wav_track(path);
    ASSERT_TRUE(track) << track.error();
    // The reader must go by the data present: 400,000 samples for 25 s, though the header names
    // 320,000, and 80,000 for 5 s, though it names none.
    EXPECT_EQ((*track)->samples(), seconds * 16000) << seconds;
    EXPECT_EQ((*track)->read(seconds * 16000).size(), seconds * 16000) << seconds;
  }
}

TEST(MeetingTrack, ARepairSetsTheSizesToTheWholeSamplesHeld) {
  Scratch s;
  const auto path = s.dir / "mikrofon.wav";
  {
    auto wav = MUST(create_meeting_track(path));
    const std::vector<float> block(1600, 0.25f);
    for (int i = 0; i < 125; ++i) ASSERT_TRUE(wav->write(block));  // 12.5 s, refreshed at 10
  }
  { std::ofstream(path, std::ios::binary | std::ios::app).put('\x7f'); }  // half a sample the crash left
  // 125 blocks of 1,600 samples are 400,000 bytes; the odd byte makes no whole sample and is cut
  // off, as the file size below shows.
  EXPECT_EQ(MUST(repair_meeting_track(path)), 200'000u);
  const auto b = bytes_of(path);
  EXPECT_EQ(b.size(), 44u + 400'000u);
  EXPECT_EQ(u32(b, 4), 36u + 400'000u);
  EXPECT_EQ(u32(b, 40), 400'000u);
  if (auto n = soxi_samples(path)) EXPECT_EQ(*n, 200'000);
  EXPECT_EQ(MUST(repair_meeting_track(path)), 200'000u) << "a second repair changes nothing";

  // Anything else is left as it is.
  const auto other = s.dir / "system.wav";
  { std::ofstream(other, std::ios::binary) << std::string(64, 'x'); }
  EXPECT_FALSE(repair_meeting_track(other));
  EXPECT_EQ(bytes_of(other).size(), 64u);
}

}  // namespace
}  // namespace kvisl::mote
