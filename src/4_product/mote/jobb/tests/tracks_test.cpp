// A meeting folder's tracks: which open, the length, the mix, the level envelope and the removal.
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mote {
namespace {

using testing::write_track;
namespace fs = std::filesystem;

// Gives each test an empty folder of its own to write tracks in, so that a mikrofon.wav or
// system.wav from one test cannot be opened by another.
class Tracks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-mj1-tracks");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Tracks, WhichTracksOpenAndTheLength) {
  // One track is enough for a meeting: the absent one is a null reader and the length is that of
  // the other.
  write_track(dir_ / "system.wav", std::vector<std::int16_t>(700, 5));
  auto only_system = open_meeting_audio(dir_);
  ASSERT_TRUE(only_system);
  EXPECT_FALSE(only_system->reader.microphone);
  EXPECT_TRUE(only_system->reader.system);
  EXPECT_EQ(only_system->total_samples, 700u);

  // The valid system track must go first, or the folder would still open below. The microphone
  // file is then written twice, each time with one property wrong.
  fs::remove(dir_ / "system.wav");
  write_track(dir_ / "mikrofon.wav", std::vector<std::int16_t>(700, 5), 48000);
  EXPECT_FALSE(open_meeting_track(dir_, "mikrofon.wav")) << "48 kHz";
  write_track(dir_ / "mikrofon.wav", std::vector<std::int16_t>(700, 5), 16000, 2);
  EXPECT_FALSE(open_meeting_track(dir_, "mikrofon.wav")) << "stereo";
  // The microphone file exists but is stereo. A track of the wrong format counts like an absent
  // one, so the folder has no audio.
  auto none = open_meeting_audio(dir_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no audio");
}

// At 16,000 samples a second the microphone has 100 s and the system track 70 s. The total is the
// longer track, not the sum.
TEST_F(Tracks, HundredAndSeventySecondsMixForSeventyThenTheMicrophoneAlone) {
  write_track(dir_ / "mikrofon.wav", std::vector<std::int16_t>(1'600'000, 100));
  write_track(dir_ / "system.wav", std::vector<std::int16_t>(1'120'000, 200));
  auto audio = open_meeting_audio(dir_);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->total_samples, 1'600'000u);
  // The first chunk has 960,000 samples and the second the remaining 640,000, so the system track
  // ends inside a chunk and not at the border between two.
  std::vector<float> mixed;
  while (auto chunk = read_mixed_chunk(*audio)) mixed.insert(mixed.end(), chunk->begin(), chunk->end());
  ASSERT_EQ(mixed.size(), 1'600'000u);
  EXPECT_FLOAT_EQ(mixed[0], 100.0f / 32767 + 200.0f / 32767);
  // The last sample that both tracks have; the next one is the microphone's alone, at unchanged
  // strength.
  EXPECT_FLOAT_EQ(mixed[1'119'999], 100.0f / 32767 + 200.0f / 32767);
  EXPECT_FLOAT_EQ(mixed[1'120'000], 100.0f / 32767);
  EXPECT_FLOAT_EQ(mixed.back(), 100.0f / 32767);
}

// The first two sums would be 2 and just below -2 without the clamp. The third sample has only the
// microphone, and 32767 / 32767 is exactly 1.
TEST_F(Tracks, FullScaleSumsStayWithinOne) {
  write_track(dir_ / "mikrofon.wav", {32767, -32768, 32767});
  write_track(dir_ / "system.wav", {32767, -32768});
  auto audio = open_meeting_audio(dir_);
  ASSERT_TRUE(audio);
  auto chunk = read_mixed_chunk(*audio);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, (std::vector<float>{1.0f, -1.0f, 1.0f}));
  EXPECT_FALSE(read_mixed_chunk(*audio));
}

TEST_F(Tracks, LevelsPerFrameOfTheWholeTrack) {
  std::vector<std::int16_t> samples(1000, 0);
  // Samples 960 to 999 are the third frame, as 1000 = 480 + 480 + 40. Taken over a full 480
  // samples its level would be about 0.29 instead of 1.
  for (std::size_t i = 960; i < 1000; ++i) samples[i] = (i % 2) ? 32767 : -32768;
  write_track(dir_ / "t.wav", samples);
  auto levels = track_level_envelope(dir_ / "t.wav");
  ASSERT_TRUE(levels);
  ASSERT_EQ(levels->size(), 3u);
  EXPECT_EQ((*levels)[0], 0.0f);
  EXPECT_NEAR((*levels)[2], 1.0f, 1e-4) << "the last frame over its own 40 samples";
  // Reading the file block by block must give the same levels as measuring the samples in one
  // piece.
  EXPECT_EQ(frame_levels(samples), *levels);

  write_track(dir_ / "empty.wav", {});
  auto empty = track_level_envelope(dir_ / "empty.wav");
  ASSERT_TRUE(empty) << "an empty data chunk is a track of no frames";
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(track_level_envelope(dir_ / "missing.wav"));
  // The same empty track as a meeting's only one: the folder opens without an error, and the first
  // read already finds the end.
  fs::copy_file(dir_ / "empty.wav", dir_ / "mikrofon.wav");
  auto audio = open_meeting_audio(dir_);
  ASSERT_TRUE(audio);
  EXPECT_FALSE(read_mixed_chunk(*audio));
}

// Both flags stop the removal: behold_lyd leaves the files and the record as they are, and
// lyd_slettet, set by the first removal, makes later calls return at once.
TEST_F(Tracks, TheAudioIsRemovedOnceUnlessKept) {
  write_track(dir_ / "mikrofon.wav", {1});
  write_track(dir_ / "system.wav", {1});
  MoteMeta kept;
  kept.behold_lyd = true;
  delete_meeting_audio(dir_, kept);
  EXPECT_TRUE(fs::exists(dir_ / "mikrofon.wav"));
  EXPECT_FALSE(kept.lyd_slettet);
  MoteMeta meta;
  delete_meeting_audio(dir_, meta);
  EXPECT_FALSE(fs::exists(dir_ / "mikrofon.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "system.wav"));
  EXPECT_TRUE(meta.lyd_slettet);
  // A new file under the old name shows that the second call goes by the flag and does not look in
  // the folder.
  write_track(dir_ / "mikrofon.wav", {1});
  delete_meeting_audio(dir_, meta);
  EXPECT_TRUE(fs::exists(dir_ / "mikrofon.wav")) << "a second call does nothing";
}

}  // namespace
}  // namespace kvisl::mote
