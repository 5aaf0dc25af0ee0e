// The VAD family: frames scored by energy, state carried from feed to feed.
#include <cmath>
#include <random>

#include "engine_fixture.hpp"

using namespace transcribe_test;

namespace {

// unique_ptr does not call its deleter on a null pointer, so a session that failed to start is
// never passed to the free call.
struct VadDeleter {
  void operator()(transcribe_vad_session* s) const { transcribe_vad_session_free(s); }
};
using VadPtr = std::unique_ptr<transcribe_vad_session, VadDeleter>;

// The session is made from the model, so callers must keep the model alive longer; the tests do so
// through the fixture or by declaring the model first.
VadPtr vad_session(transcribe_model* m, float threshold = 0.3f) {
  transcribe_vad_session_params p{};
  transcribe_vad_session_params_init(&p);
  p.n_threads = 1;
  p.threshold = threshold;
  transcribe_vad_session* s = nullptr;
  EXPECT_EQ(transcribe_vad_session_init(m, &p, &s), TRANSCRIBE_OK);
  return VadPtr(s);
}

// Returns the scores of the frames that this feed completed, copied out of the session. A piece
// that completes no frame gives an empty vector.
std::vector<float> feed(transcribe_vad_session* s, const float* x, std::size_t n) {
  EXPECT_EQ(transcribe_vad_stream_feed(s, x, static_cast<int32_t>(n)), TRANSCRIBE_OK);
  transcribe_vad_result r{};
  transcribe_vad_result_init(&r);
  EXPECT_EQ(transcribe_vad_get_result(s, &r), TRANSCRIBE_OK);
  const float* p = transcribe_vad_probs(s);
  if (!p || r.n_probs <= 0) return {};
  return std::vector<float>(p, p + r.n_probs);
}

// One second of silence, a spoken sentence in tone code, one second of silence.
std::vector<float> silence_speech_silence(int64_t& speech_start, int64_t& speech_end) {
  transcribe::tools::ToneOptions o;
  o.lead_ms = 1000;
  o.tail_ms = 1000;
  auto audio = transcribe::tools::encode_tones("Dette er tale, med korte pauser mellom ordene.", o);
  speech_start = audio.words.front().start;
  speech_end = audio.words.back().end;
  // Integer division cuts the audio to whole frames: 100000 samples become 195 * 512 = 99840. At
  // most 511 samples go, all from the closing silence, so the speech times stay valid.
  audio.samples.resize(audio.samples.size() / 512 * 512);
  return audio.samples;
}

// The model is declared after the backends and so is destroyed before them.
class Vad : public ::testing::Test {
 protected:
  Backends backends_{nullptr, true};
  ModelPtr model_ = must_load(KVISL_VAD_MODEL_PATH, TRANSCRIBE_BACKEND_CPU_ACCEL);
};

TEST_F(Vad, ScoresSilenceSpeechSilence) {
  transcribe_vad_info info{};
  transcribe_vad_info_init(&info);
  ASSERT_EQ(transcribe_vad_get_info(model_.get(), &info), TRANSCRIBE_OK);
  EXPECT_EQ(info.sample_rate, 16000);
  // Stops the test if it fails, because the frame arithmetic below is written with 512.
  ASSERT_EQ(info.frame_size, 512);

  int64_t start = 0, end = 0;
  const auto audio = silence_speech_silence(start, end);
  auto s = vad_session(model_.get());
  const auto probs = feed(s.get(), audio.data(), audio.size());
  ASSERT_EQ(probs.size(), audio.size() / 512);
  for (std::size_t f = 0; f < probs.size(); ++f) {
    const int64_t a = static_cast<int64_t>(f) * 512, b = a + 512;
    SCOPED_TRACE(f);
    // Only frames wholly on one side of a limit are checked. Those that straddle an edge of the
    // speech, or start less than 200 ms (3200 samples) after its end, are left out because the
    // score is still changing there.
    if (b <= start) {
      EXPECT_LT(probs[f], 0.01f);  // leading silence
    } else if (a >= start && b <= end) {
      EXPECT_GT(probs[f], 0.3f);  // speech, its short gaps bridged
    } else if (a >= end + 16 * 200) {
      EXPECT_LT(probs[f], 0.05f);  // trailing silence
    }
  }
  // One speech segment around the sentence.
  transcribe_vad_result r{};
  transcribe_vad_result_init(&r);
  ASSERT_EQ(transcribe_vad_get_result(s.get(), &r), TRANSCRIBE_OK);
  ASSERT_EQ(r.n_segments, 1);
  EXPECT_EQ(r.samples_processed, static_cast<int64_t>(audio.size()));
  transcribe_vad_segment seg{};
  transcribe_vad_segment_init(&seg);
  ASSERT_EQ(transcribe_vad_get_segment(s.get(), 0, &seg), TRANSCRIBE_OK);
  // 32 ms is one frame of 512 samples, as close as a start found frame by frame can be expected to
  // come.
  EXPECT_NEAR(seg.t0_ms, ms(start), 32);
  // The segment outlasts the sentence because the score falls gradually after speech, but by less
  // than 200 ms.
  EXPECT_GT(seg.t1_ms, ms(end));
  EXPECT_LT(seg.t1_ms, ms(end) + 200);
}

TEST_F(Vad, StateCarriesAcrossFeedsAndResetForgetsIt) {
  int64_t start = 0, end = 0;
  const auto audio = silence_speech_silence(start, end);
  auto whole = vad_session(model_.get());
  const auto expected = feed(whole.get(), audio.data(), audio.size());

  // Fed in odd pieces, the frames come out the same; a piece shorter than a frame gives none.
  auto pieces = vad_session(model_.get());
  std::vector<float> got;
  for (std::size_t at = 0; at < audio.size();) {
    // 700 is not a multiple of 512, so samples must wait between feeds. The first feed gives one
    // frame and leaves 188, the second gives one and leaves 376, the third gives two and leaves
    // 52.
    const std::size_t n = std::min<std::size_t>(700, audio.size() - at);
    auto p = feed(pieces.get(), audio.data() + at, n);
    got.insert(got.end(), p.begin(), p.end());
    at += n;
  }
  // The audio was a whole number of frames, so nothing is waiting here and 100 samples cannot fill
  // a frame.
  EXPECT_EQ(feed(pieces.get(), audio.data(), 100).size(), 0u);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t f = 0; f < got.size(); ++f) EXPECT_FLOAT_EQ(got[f], expected[f]) << f;

  // Right after speech a frame of silence still scores high; after a reset it scores as silence.
  const std::size_t speech_frame = static_cast<std::size_t>(start / 512 + 4) * 512;
  auto s = vad_session(model_.get());
  feed(s.get(), audio.data() + speech_frame, 512);
  const std::vector<float> quiet(512, 0.0f);
  // The input is pure silence, so the high score can only come from state left by the speech
  // frame. at() throws if no frame came back.
  EXPECT_GT(feed(s.get(), quiet.data(), 512).at(0), 0.3f);
  ASSERT_EQ(transcribe_vad_stream_reset(s.get()), TRANSCRIBE_OK);
  EXPECT_LT(feed(s.get(), quiet.data(), 512).at(0), 0.01f);
}

// Hiss well above the model's centre level: the score follows the noise floor, so the frames
// called speech are the spoken ones.
TEST_F(Vad, FollowsTheNoiseFloorUnderLoudHiss) {
  std::vector<float> audio;
  std::vector<std::pair<int64_t, int64_t>> spoken;
  for (const char* text : {"Dette er tale, med korte pauser.", "Og her kommer litt mer tale etter pausen."}) {
    // One second of silence goes in before each sentence. The encoder's own lead and tail are
    // turned off, so the pauses are exactly these.
    audio.resize(audio.size() + 16000, 0.0f);
    transcribe::tools::ToneOptions o;
    o.lead_ms = o.tail_ms = 0;
    const auto tones = transcribe::tools::encode_tones(text, o);
    // Taken after the silence and before the tones are added, so it turns the word positions into
    // positions in the whole take.
    const auto at = static_cast<int64_t>(audio.size());
    spoken.emplace_back(at + tones.words.front().start, at + tones.words.back().end);
    audio.insert(audio.end(), tones.samples.begin(), tones.samples.end());
  }
  audio.resize((audio.size() + 16000) / 512 * 512, 0.0f);
  std::mt19937 rng(5);
  std::normal_distribution<float> hiss(0.0f, 0.0316f);  // -30 dBFS
  // The hiss goes over the finished take, speech and pauses alike, so the noise floor stays level
  // throughout.
  for (auto& x : audio) x += hiss(rng);

  auto s = vad_session(model_.get());
  const auto probs = feed(s.get(), audio.data(), audio.size());
  ASSERT_EQ(probs.size(), audio.size() / 512);
  int called = 0, right = 0, speech_frames = 0, found = 0;
  for (std::size_t f = 0; f < probs.size(); ++f) {
    const int64_t a = static_cast<int64_t>(f) * 512, b = a + 512;
    // `overlaps` is the loose test, with 100 ms allowed after speech, and decides whether a called
    // frame was right. `inside` is the strict one and counts the frames that ought to be found.
    bool overlaps = false, inside = false;
    // The score's fall after speech counts with it.
    for (const auto& [start, end] : spoken) {
      overlaps = overlaps || (a < end + 16 * 100 && b > start);
      inside = inside || (a >= start && b <= end);
    }
    if (probs[f] >= 0.5f) {
      ++called;
      right += overlaps ? 1 : 0;
    }
    if (inside) {
      ++speech_frames;
      found += probs[f] >= 0.5f ? 1 : 0;
    }
  }
  // Keeps the first division below from having zero under it.
  ASSERT_GT(called, 0);
  // The two ratios guard each other: calling everything speech would spoil the first, calling
  // almost nothing the second.
  EXPECT_GE(static_cast<double>(right) / called, 0.9) << right << " of " << called;
  EXPECT_GE(static_cast<double>(found) / speech_frames, 0.8) << found << " of " << speech_frames;
}

TEST_F(Vad, FamiliesKeepToTheirOwnCalls) {
  auto tone = must_load(KVISL_TONE_MODEL_PATH);
  transcribe_vad_info info{};
  transcribe_vad_info_init(&info);
  EXPECT_EQ(transcribe_vad_get_info(tone.get(), &info), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
  transcribe_vad_session_params vp{};
  transcribe_vad_session_params_init(&vp);
  transcribe_vad_session* vs = nullptr;
  EXPECT_EQ(transcribe_vad_session_init(tone.get(), &vp, &vs), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
  transcribe_session_params sp{};
  transcribe_session_params_init(&sp);
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(model_.get(), &sp, &s), TRANSCRIBE_ERR_NOT_IMPLEMENTED);
  // A refused init leaves the caller's pointer null, so there is nothing to free.
  EXPECT_EQ(s, nullptr);

  // A model may report another rate or no frame size; callers decide what to do with that.
  TempDir dir;
  // The model loads and a session starts despite the frame size of 0; the refusal comes only when
  // samples are fed.
  auto odd = must_load(write_model(dir, "odd.gguf", "vad", {"vad.sample_rate=u32:8000", "vad.frame_size=u32:0"}));
  ASSERT_EQ(transcribe_vad_get_info(odd.get(), &info), TRANSCRIBE_OK);
  EXPECT_EQ(info.sample_rate, 8000);
  EXPECT_EQ(info.frame_size, 0);
  auto odd_session = vad_session(odd.get());
  const std::vector<float> x(512, 0.0f);
  EXPECT_EQ(transcribe_vad_stream_feed(odd_session.get(), x.data(), 512), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

}  // namespace
