// The built-in detector: its frame rules with a stand-in predictor, then the real WebRTC predictor
// on a sentence spoken by espeak-ng between two seconds of silence, and on quiet white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio_fixtures.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "2_tools/audio_toolkit/vad/earshot.hpp"
#include "2_tools/audio_toolkit/vad/smoothed.hpp"
#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "base/log.hpp"

namespace vimse::audio_toolkit {
namespace {

// Gives a fixed probability and keeps a copy of every frame it was shown.
class Recording final : public EarshotVad::Predictor {
 public:
  explicit Recording(float p) : p_(p) {}
  // The span is only a view, so its samples are copied out; the tests compare them after the
  // detector's call has returned.
  base::Result<float, std::string> predict(std::span<const float, EarshotVad::kFrameSize> frame) override {
    seen.emplace_back(frame.begin(), frame.end());
    return p_;
  }
  void reset() override { ++resets; }
  std::vector<std::vector<float>> seen;
  int resets = 0;

 private:
  float p_;
};

struct WithPredictor {
  explicit WithPredictor(float p) {
    auto owned = std::make_unique<Recording>(p);
    // Taken before the move, which leaves `owned` null. The detector owns the predictor from then
    // on, so this pointer is valid only as long as `vad`.
    predictor = owned.get();
    vad = std::make_unique<EarshotVad>(std::move(owned));
  }
  Recording* predictor;
  std::unique_ptr<EarshotVad> vad;
};

TEST(EarshotVad, FrameSizeErrors) {
  EarshotVad vad;
  EXPECT_EQ(vad.frame_size(), 256u);
  EXPECT_EQ(vad.push_frame(std::vector<float>(255)).error(), "expected 256 samples, got 255");
  EXPECT_EQ(vad.frame_probabilities(std::vector<float>(300)).error(), "expected whole 256-sample frames, got 300 samples");
  EXPECT_TRUE(vad.frame_probabilities({})->empty());
}

TEST(EarshotVad, ThresholdIsInclusive) {
  WithPredictor at(0.5f), below(0.49f);
  const std::vector<float> frame(256, 0.1f);
  auto speech = at.vad->push_frame(frame);
  ASSERT_TRUE(speech && speech->is_speech());
  // Compares addresses: a speech verdict is a view of the caller's frame, so the frame has to
  // outlive the verdict.
  EXPECT_EQ(speech->samples.data(), frame.data());
  EXPECT_FALSE(below.vad->push_frame(frame)->is_speech());
  EXPECT_EQ(*at.vad->frame_probabilities(std::vector<float>(512, 0.1f)), (std::vector<float>{0.5f, 0.5f}));
}

TEST(EarshotVad, LoudSamplesArePredictedOnAClampedCopy) {
  WithPredictor w(0.9f);
  std::vector<float> frame(256, 0.25f);
  frame[7] = 1.5f;
  auto verdict = w.vad->push_frame(frame);
  ASSERT_TRUE(verdict && verdict->is_speech());
  EXPECT_EQ(verdict->samples[7], 1.5f);  // the caller's frame, not the copy
  ASSERT_EQ(w.predictor->seen.size(), 1u);
  // Only sample 7 differs: 1.5 reaches the predictor as 1.0, and the samples already in range
  // arrive unchanged.
  std::vector<float> clamped(256, 0.25f);
  clamped[7] = 1.0f;
  EXPECT_EQ(w.predictor->seen[0], clamped);
}

TEST(EarshotVad, NonFiniteSamplesAreRefusedBeforeAnyPrediction) {
  WithPredictor w(0.9f);
  std::vector<float> frames(512, 0.1f);
  // Index 300 lies in the second frame (256 to 511). The whole input has to be checked before the
  // first frame is scored, or that finite first frame would show up in `seen`.
  frames[300] = std::nanf("");
  EXPECT_EQ(w.vad->push_frame(std::span<const float>(frames).subspan(256)).error(),
            "Earshot VAD input contained a non-finite sample");
  EXPECT_EQ(w.vad->frame_probabilities(frames).error(), "Earshot VAD input contained a non-finite sample");
  // Infinity is refused too, not clamped to 1.0 as a finite loud sample is.
  frames[300] = INFINITY;
  EXPECT_FALSE(w.vad->frame_probabilities(frames));
  EXPECT_TRUE(w.predictor->seen.empty());
  w.vad->reset();
  EXPECT_EQ(w.predictor->resets, 1);
}

TEST(EarshotVad, CreatedForItsBackendWithoutResources) {
  auto vad = create_vad_detector(VadBackend::Earshot, nullptr);
  ASSERT_TRUE(vad);
  EXPECT_EQ((*vad)->frame_size(), 256u);

  base::log::ScopedCapture log;
  auto managed = create_manager_vad(VadBackend::Earshot, nullptr);
  ASSERT_TRUE(managed);
  // Spans in samples are rounded up to whole frames: 7200 / 256 = 28.1 gives 29, and 26400 / 256 =
  // 103.1 gives 104.
  EXPECT_EQ(managed->prefill_frames, 29u);
  EXPECT_EQ(managed->long_span_frames, 104u);
  EXPECT_EQ(managed->vad->frame_size(), 256u);
  EXPECT_TRUE(log.contains("Initialized Earshot VAD backend (256 samples/frame)"));
}

// ------------------------------------------------------------------------------------------------
// The WebRTC predictor

std::vector<float> probabilities(const std::vector<float>& audio) {
  EarshotVad vad;
  // frame_probabilities() refuses a partial frame, so the division and multiplication cut the
  // audio down to a multiple of 256; up to 255 samples at the end are dropped.
  std::vector<float> whole(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(audio.size() / 256 * 256));
  return *vad.frame_probabilities(whole);
}

class EarshotSpeech : public audio_test::ScratchDir {};

TEST_F(EarshotSpeech, FindsASpokenSentenceBetweenSilences) {
  REQUIRE_TOOLS("espeak-ng", "sox");
  const auto spoken = dir_ / "spoken.wav";
  const auto padded = dir_ / "padded.wav";
  ASSERT_TRUE(audio_test::run("espeak-ng -w " + audio_test::quoted(spoken) +
                              " 'The quick brown fox jumps over the lazy dog, and then it runs away.'"));
  // espeak's own leading and trailing silence is trimmed, so the speech lies between 2 s of silence.
  ASSERT_TRUE(audio_test::run("sox " + audio_test::quoted(spoken) + " -r 16000 -c 1 -b 16 " +
                              audio_test::quoted(padded) +
                              " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse pad 2 2"));
  auto wav = read_wav_file(padded);
  ASSERT_TRUE(wav) << wav.error();
  const std::vector<float>& audio = wav->samples;
  ASSERT_GT(audio.size(), 5u * 16000);
  const auto probs = probabilities(audio);

  // Frame numbers at 16 ms a frame: the speech starts at 32000 / 256 = 125, and for 6 s of audio
  // it would end at (96000 - 32000) / 256 = 250.
  const std::size_t speech_from = 2 * 16000 / 256, speech_to = (audio.size() - 2 * 16000) / 256;
  std::size_t voiced_in_speech = 0, voiced_in_silence = 0;
  for (std::size_t f = 0; f < probs.size(); ++f) {
    const bool voiced = probs[f] >= 0.5f;
    // Frames close to the edges count for neither side: the two before the speech, and 21 from
    // `speech_to` on, about a third of a second.
    if (f >= speech_from && f < speech_to) {
      voiced_in_speech += voiced;
    } else if (f < speech_from - 2 || f > speech_to + 20) {  // the detector's own hangover after speech
      voiced_in_silence += voiced;
    }
  }
  EXPECT_GT(voiced_in_speech, (speech_to - speech_from) * 7 / 10);
  EXPECT_EQ(voiced_in_silence, 0u);

  // Through the smoothing wrapper, speech starts inside the sentence's first half second.
  auto managed = create_manager_vad(VadBackend::Earshot, nullptr);
  ASSERT_TRUE(managed);
  std::optional<std::size_t> first_speech;
  // Feeds the frames in order and stops at the first speech verdict. Each f below probs.size()
  // stands for a whole frame of the audio, so the subspan stays in range.
  for (std::size_t f = 0; f + 1 < probs.size() && !first_speech; ++f) {
    auto verdict = managed->vad->push_frame(std::span<const float>(audio).subspan(f * 256, 256));
    ASSERT_TRUE(verdict);
    if (verdict->is_speech()) first_speech = f;
  }
  ASSERT_TRUE(first_speech);
  EXPECT_GE(*first_speech, speech_from);
  // 8000 / 256 = 31, so frame 155 is the last one allowed. The wrapper waits for several voiced
  // frames in a row, which delays its first verdict.
  EXPECT_LT(*first_speech, speech_from + 8000 / 256);
}

TEST(EarshotNoise, QuietWhiteNoiseIsNoSpeech) {
  // About -40 dBFS, from the first frame of a fresh detector on.
  std::mt19937 rng(7);
  // A deviation of 0.01 is 20 * log10(0.01) = -40 dB. The seed fixes the generator, but another
  // standard library may draw other values from it.
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> audio(4 * 16000);
  for (float& x : audio) x = noise(rng);
  const auto probs = probabilities(audio);
  EXPECT_EQ(std::count_if(probs.begin(), probs.end(), [](float p) { return p >= 0.5f; }), 0);

  // And plain silence.
  const auto quiet = probabilities(std::vector<float>(2 * 16000, 0.0f));
  EXPECT_EQ(std::count_if(quiet.begin(), quiet.end(), [](float p) { return p >= 0.5f; }), 0);
}

TEST(EarshotNoise, ResetMakesItFreshAgain) {
  EarshotVad vad;
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2 * M_PI * 220 * i / 16000.0);
  std::vector<float> whole(tone.begin(), tone.begin() + 62 * 256);
  const auto first = *vad.frame_probabilities(whole);
  vad.reset();
  // Exact equality is meant: the same input through the same object must repeat its scores, so
  // state that survives reset() and touches a score shows up.
  EXPECT_EQ(*vad.frame_probabilities(whole), first);
}

}  // namespace
}  // namespace vimse::audio_toolkit
