// The smoothing wrapper: frame counts, onset with its prefill, hangover, the withheld tail and reset.
#include <gtest/gtest.h>

#include <deque>

#include "2_tools/audio_toolkit/vad/smoothed.hpp"

namespace vimse::audio_toolkit {
namespace {

constexpr std::size_t kScriptedFrame = 512;

// Says "voiced" when the frame's first sample is at least 1000 (frames carry their index
// otherwise); fails on a frame whose first sample is negative.
class Scripted final : public VadDetector {
 public:
  base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) override {
    if (frame[0] < 0) return base::err(std::string("inner failure"));
    return frame[0] >= 1000 ? VadFrame::speech(frame) : VadFrame::noise();
  }
  std::size_t frame_size() const override { return kScriptedFrame; }
  void reset() override { ++resets; }
  int resets = 0;
};

class SmoothedVadTest : public ::testing::Test {
 protected:
  SmoothedVadTest() {
    auto inner = std::make_unique<Scripted>();
    inner_ = inner.get();
    const auto f = smoothed_vad_frames(kScriptedFrame);
    vad_ = std::make_unique<SmoothedVad>(std::move(inner), f.prefill_frames, f.hangover_frames, f.onset_frames);
  }

  // Feeds frame number `index` (its samples hold the index, plus 1000 when voiced).
  VadFrame feed(bool voiced) {
    frame_.assign(kScriptedFrame, static_cast<float>(next_++) + (voiced ? 1000.0f : 0.0f));
    return *vad_->push_frame(frame_);
  }

  // The frame indexes in a Speech run.
  static std::vector<int> indexes(const VadFrame& f) {
    std::vector<int> out;
    for (std::size_t at = 0; at < f.samples.size(); at += kScriptedFrame) {
      out.push_back(static_cast<int>(f.samples[at]) % 1000);
    }
    return out;
  }

  Scripted* inner_;
  std::unique_ptr<SmoothedVad> vad_;
  std::vector<float> frame_;
  int next_ = 0;
};

TEST(SmoothedVadFrames, Table) {
  struct Case {
    std::size_t frame_size;
    SmoothedVadFrames frames;
  };
  const Case cases[] = {
      {512, {15, 15, 2, 52}},
      {256, {29, 29, 4, 104}},
      {160, {45, 45, 6, 165}},
      {1, {7200, 7200, 960, 26400}},
      {100000, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(smoothed_vad_frames(c.frame_size), c.frames) << c.frame_size;
}

TEST_F(SmoothedVadTest, OnsetBringsTheHeldFrames) {
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(feed(false).is_speech());
  // One voiced frame alone is no speech.
  EXPECT_FALSE(feed(true).is_speech());
  EXPECT_FALSE(feed(false).is_speech());
  EXPECT_FALSE(feed(true).is_speech());
  const VadFrame onset = feed(true);
  ASSERT_TRUE(onset.is_speech());
  // The two confirming frames and the 14 before them; older frames left the history for good.
  std::vector<int> expected;
  for (int i = 8; i <= 23; ++i) expected.push_back(i);
  EXPECT_EQ(indexes(onset), expected);
  EXPECT_EQ(vad_->tail_stats()->withheld_frames, 0u);
}

TEST_F(SmoothedVadTest, HangoverCarriesSpeechThroughPauses) {
  feed(true);
  ASSERT_TRUE(feed(true).is_speech());
  // A voiced frame after 10 unvoiced ones starts the hangover again.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(feed(false).is_speech());
  EXPECT_TRUE(feed(true).is_speech());
  for (int i = 0; i < 15; ++i) {
    const VadFrame f = feed(false);
    ASSERT_TRUE(f.is_speech()) << i;
    EXPECT_EQ(indexes(f), std::vector<int>{next_ - 1});  // only the frame itself
  }
  EXPECT_FALSE(feed(false).is_speech());
  // Back in silence, one voiced frame waits for its partner.
  EXPECT_FALSE(feed(true).is_speech());
}

TEST_F(SmoothedVadTest, TailStatsCountWhatIsWithheld) {
  for (int i = 0; i < 3; ++i) feed(false);
  EXPECT_EQ(vad_->tail_stats(), (VadTailStats{3, 0, 0, 0, false}));
  feed(true);
  EXPECT_EQ(vad_->tail_stats(), (VadTailStats{4, 1, 1, 0, false}));
  feed(true);
  EXPECT_EQ(vad_->tail_stats(), (VadTailStats{0, 0, 0, 15, true}));
  // The frame that ends the speech is the first one withheld again.
  for (int i = 0; i < 16; ++i) feed(false);
  EXPECT_EQ(vad_->tail_stats(), (VadTailStats{1, 0, 0, 0, false}));
}

TEST_F(SmoothedVadTest, ResetStartsTheOnsetAgain) {
  feed(true);
  ASSERT_TRUE(feed(true).is_speech());
  vad_->reset();
  EXPECT_EQ(inner_->resets, 1);
  EXPECT_FALSE(feed(true).is_speech());
  const VadFrame onset = feed(true);
  ASSERT_TRUE(onset.is_speech());
  EXPECT_EQ(indexes(onset), (std::vector<int>{2, 3}));
}

TEST_F(SmoothedVadTest, AnInnerErrorChangesNothing) {
  feed(true);
  frame_.assign(kScriptedFrame, -1.0f);
  auto failed = vad_->push_frame(frame_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "inner failure");
  EXPECT_EQ(vad_->tail_stats()->onset_counter, 1u);
  EXPECT_TRUE(feed(true).is_speech());
}

TEST_F(SmoothedVadTest, ASettableHangover) {
  vad_->set_hangover_frames(1);
  feed(true);
  feed(true);  // the hangover is set at the onset
  EXPECT_TRUE(feed(false).is_speech());
  EXPECT_FALSE(feed(false).is_speech());
}

}  // namespace
}  // namespace vimse::audio_toolkit
