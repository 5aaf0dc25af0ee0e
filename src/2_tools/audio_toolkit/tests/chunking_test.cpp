// Cutting audio at pauses: speech spans, live dictation cuts, long-form cut points, the energy
// split and the joining of texts. The detector here reads each frame's probability from the
// frame's first sample, so a test writes the probabilities straight into the audio.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "base/log.hpp"

namespace vimse::audio_toolkit {
namespace {

// The unit the tests measure in: 512 samples, 32 ms at 16 kHz. Frame counts become sample
// positions by this factor, so frame 140 starts at sample 71680.
constexpr std::size_t kFrame = 512;

// Counts kept outside the detector, because the chunker gets a detector through the factory and
// the test holds no handle to it. The test, the factory and the detector share one instance
// through a shared_ptr.
struct Calls {
  int made = 0;
  int scored = 0;
};

// Stands in for a trained detector with results that follow from the samples alone. The same value
// serves as probability and as loudness, so a frame written as 0.2 among 0.9 is both less likely
// speech and quieter.
class ProbabilityInAudio final : public ScoringVadDetector {
 public:
  explicit ProbabilityInAudio(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  base::Result<VadFrame, std::string> push_frame(std::span<const float> frame) override {
    return frame[0] >= 0.5f ? VadFrame::speech(frame) : VadFrame::noise();
  }
  std::size_t frame_size() const override { return kFrame; }
  // Scores depend only on the samples passed in, so there is no state to clear.
  void reset() override {}
  base::Result<std::vector<float>, std::string> frame_probabilities(std::span<const float> samples) override {
    // Counts calls, not frames: one call may score many frames.
    ++calls_->scored;
    std::vector<float> probs;
    // A partial frame at the end still gives one probability, read from its first sample: 70000
    // samples give 136 whole frames and one of 368 samples, 137 values. Empty input gives none.
    for (std::size_t at = 0; at < samples.size(); at += kFrame) probs.push_back(samples[at]);
    return probs;
  }

 private:
  std::shared_ptr<Calls> calls_;
};

// The detector is made when the returned function is called, not here, so `made` staying 0 shows
// that the chunker has not yet asked for one.
VadDetectorFactory factory(std::shared_ptr<Calls> calls) {
  return [calls]() -> base::Result<std::unique_ptr<ScoringVadDetector>, std::string> {
    ++calls->made;
    return std::make_unique<ProbabilityInAudio>(calls);
  };
}

// Takes the chunkers down their failure path; the text "no model" must reappear at the end of the
// message they log.
VadDetectorFactory failing_factory() {
  return []() -> base::Result<std::unique_ptr<ScoringVadDetector>, std::string> {
    return base::err(std::string("no model"));
  };
}

// Audio of frames with the given probabilities, in runs of (frames, probability).
std::vector<float> frames_of(std::initializer_list<std::pair<std::size_t, float>> runs) {
  std::vector<float> audio;
  // The probability fills the whole frame, though only its first sample is read for the score, so
  // that the loudness searches see an even level too.
  for (auto [frames, p] : runs) audio.insert(audio.end(), frames * kFrame, p);
  return audio;
}

// The same runs as frames_of takes, but one value per frame, for code that takes probabilities
// without audio.
std::vector<float> probs_of(std::initializer_list<std::pair<std::size_t, float>> runs) {
  std::vector<float> probs;
  for (auto [frames, p] : runs) probs.insert(probs.end(), frames, p);
  return probs;
}

// ------------------------------------------------------------------------------------------------

TEST(SpeechSpans, Table) {
  struct Case {
    const char* name;
    std::vector<float> probs;
    // In samples, and it may fall inside the last frame: eight voiced frames cover 4096 samples,
    // but a range end of 4000 leaves a span of only 4000.
    std::uint64_t range_end;
    std::vector<SpeechSpan> spans;
  };
  const Case cases[] = {
      // The silence reaches 1600 samples at frame 14; the span ends at frame 10's start.
      {"ends after 1600 samples of silence", probs_of({{10, 0.9f}, {10, 0.1f}}), 20 * kFrame, {{0, 5600}}},
      {"seven frames are too short", probs_of({{7, 0.9f}, {6, 0.1f}}), 13 * kFrame, {}},
      {"a dip to 0.4 never ends speech", probs_of({{10, 0.9f}, {20, 0.4f}, {10, 0.9f}, {10, 0.1f}}), 50 * kFrame,
       {{0, 40 * kFrame + 480}}},
      // A voiced frame inside a measured silence starts the measurement again.
      {"a voiced frame restarts the silence", probs_of({{10, 0.9f}, {3, 0.1f}, {1, 0.9f}, {10, 0.1f}}), 24 * kFrame,
       {{0, 14 * kFrame + 480}}},
      // Neighbours share the widening: half of min(gap, 960) each.
      {"two spans", probs_of({{10, 0.9f}, {10, 0.1f}, {10, 0.9f}, {10, 0.1f}}), 40 * kFrame,
       {{0, 5120 + 480}, {10240 - 480, 15360 + 480}}},
      {"an open span ends at the range end", probs_of({{5, 0.1f}, {10, 0.9f}}), 15 * kFrame,
       {{5 * kFrame - 480, 15 * kFrame}}},
      {"an open span of 4000 samples is dropped", probs_of({{8, 0.9f}}), 4000, {}},
      {"nothing", {}, 1000, {}},
  };
  // The expected spans include the widening of 480 samples at a side next to silence, but never
  // reach outside the range: speech from 0 to 5120 becomes 0 to 5600, and a span still open at the
  // range end stops exactly there.
  for (const Case& c : cases) {
    EXPECT_EQ(speech_spans_from_probs(c.probs, kFrame, c.range_end), c.spans) << c.name;
  }
}

// ------------------------------------------------------------------------------------------------

TEST(DictationChunker, WaitsForFourSecondsWithoutScoring) {
  // 63999 samples are one short of 4 s, so no detector is made. One more sample gives 64000, which
  // is exactly 125 frames; all are scored, and with no pause among them there is still no piece.
  auto calls = std::make_shared<Calls>();
  DictationChunker chunker(factory(calls));
  EXPECT_TRUE(chunker.push_dictation_audio(std::vector<float>(63999, 0.9f)).empty());
  EXPECT_EQ(calls->made, 0);
  EXPECT_EQ(calls->scored, 0);
  EXPECT_TRUE(chunker.push_dictation_audio(std::vector<float>(1, 0.9f)).empty());
  EXPECT_EQ(calls->made, 1);
  EXPECT_EQ(chunker.probabilities().size(), 64000 / kFrame);
}

TEST(DictationChunker, CutsAtAGoodPauseFiveSecondsIn) {
  // The capture must be in place before the push, since the line checked below is logged while the
  // piece is cut.
  base::log::ScopedCapture log;
  DictationChunker chunker(factory(std::make_shared<Calls>()));
  // Speech to 71680, a pause of 32 frames, speech again.
  auto pieces = chunker.push_dictation_audio(frames_of({{140, 0.9f}, {32, 0.1f}, {58, 0.9f}}));
  ASSERT_EQ(pieces.size(), 1u);
  // The speech ends at 71680 and resumes at 88064. Widened by 480 on each side, the gap runs from
  // 72160 to 87584, and its middle is (72160 + 87584) / 2 = 79872.
  const DictationPiece& p = pieces[0];
  // Widened spans [0, 72160) and [87584, ...): the pause's middle is the cut.
  EXPECT_EQ(p.audio.size(), 79872u);
  EXPECT_EQ(p.start, 0u);
  EXPECT_EQ(p.speech_samples, 72160u);
  EXPECT_EQ(p.speech_end, 72160u);
  // The middle of the piece is sample 39936, the border between frames 77 and 78. Their centres,
  // 39680 and 40192, both lie 256 samples away, which is the tie settled below.
  EXPECT_EQ(p.pause_mid, std::nullopt);
  // All frames in reach are equally loud; the two nearest the middle tie, the earlier wins.
  EXPECT_EQ(p.fallback_seam, std::optional<std::uint64_t>(77 * kFrame + kFrame / 2));
  EXPECT_TRUE(p.lead_in.empty());
  EXPECT_EQ(p.pause_before_ms, 0u);
  EXPECT_FALSE(p.decoder_flag);

  // The log rounds to a tenth of a second: 79872 samples are 4.992 s and 72160 are 4.51 s.
  EXPECT_TRUE(log.contains("Dictation piece: 0.0-5.0s (4.5s of speech)"));

  // After a cut the buffer's base moves to the cut, and the widened gap, 87584 - 72160 = 15424
  // samples or 964 ms, is kept for the next piece to report as the pause before it.
  EXPECT_EQ(chunker.base(), 79872u);
  EXPECT_EQ(chunker.pause_before_ms(), 15424u * 1000 / 16000);
  EXPECT_EQ(chunker.pieces_taken(), 1u);
  ASSERT_TRUE(chunker.previous_piece());
  EXPECT_EQ(chunker.previous_piece()->audio.size(), 79872u);
}

TEST(DictationChunker, APauseTwoSecondsInIsNoCut) {
  // The same 230 frames in total and the same pause length as in the test above; only the place
  // differs. This pause has its middle at sample 38912, about 2.4 s in, too early for a cut.
  DictationChunker chunker(factory(std::make_shared<Calls>()));
  EXPECT_TRUE(chunker.push_dictation_audio(frames_of({{60, 0.9f}, {32, 0.1f}, {138, 0.9f}})).empty());
}

TEST(DictationChunker, ContinuousSpeechIsCutAfterThirteenSeconds) {
  struct Case {
    const char* name;
    // Frame 300 starts at sample 153600, 9.6 s in, and the cut is expected at its centre, 153856.
    std::optional<std::size_t> quiet_frame;
    std::uint64_t cut;
  };
  const Case cases[] = {
      {"at the quietest frame from 9 to 12 s", 300, 300 * kFrame + kFrame / 2},
      {"at 12 s when every frame there is speech", std::nullopt, 192000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> audio(40 * 8192, 0.9f);
    // One quiet frame is 512 samples, well under the 1600 of silence that end a span, so this
    // stays continuous speech and the forced cut is what gets tested.
    if (c.quiet_frame) std::fill_n(audio.begin() + static_cast<std::ptrdiff_t>(*c.quiet_frame * kFrame), kFrame, 0.2f);
    DictationChunker chunker(factory(std::make_shared<Calls>()));
    std::size_t pushes = 0;
    std::vector<DictationPiece> pieces;
    // The bound of 40 blocks keeps subspan inside the audio if no piece ever comes.
    while (pieces.empty() && pushes < 40) {
      pieces = chunker.push_dictation_audio(std::span<const float>(audio).subspan(pushes * 8192, 8192));
      ++pushes;
    }
    // 26 blocks are the first to pass 208000 samples.
    EXPECT_EQ(pushes, 26u);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].audio.size(), c.cut);
  }
}

TEST(DictationChunker, TheNextPieceCarriesALeadIn) {
  DictationChunker chunker(factory(std::make_shared<Calls>()));
  // 402 frames are 205824 samples, under the 208000 at which continuous speech is cut, so both
  // cuts come from the pauses.
  auto audio = frames_of({{140, 0.9f}, {32, 0.1f}, {140, 0.9f}, {32, 0.1f}, {58, 0.9f}});
  auto pieces = chunker.push_dictation_audio(audio);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].start, pieces[0].audio.size());
  // The lead-in is the last 2 s of the previous piece, repeated ahead of this one.
  EXPECT_EQ(pieces[1].lead_in.size(), 32000u);
  EXPECT_TRUE(std::equal(pieces[1].lead_in.begin(), pieces[1].lead_in.end(), pieces[0].audio.end() - 32000));
  EXPECT_EQ(pieces[1].pause_before_ms, 964u);
  // No sample is lost or counted twice: 79872 + 88064 + 37888 = 205824. The lead-in is left out of
  // the sum because it repeats audio of the first piece.
  EXPECT_EQ(pieces[0].audio.size() + pieces[1].audio.size() + chunker.buffer().size(), audio.size());
}

TEST(DictationChunker, FlushScoresTheLastPartialFrame) {
  DictationChunker chunker(factory(std::make_shared<Calls>()));
  EXPECT_TRUE(chunker.push_dictation_audio(std::vector<float>(70000, 0.9f)).empty());
  // A push scores whole frames only; the 368 samples after frame 136 wait for the flush.
  EXPECT_EQ(chunker.probabilities().size(), 70000 / kFrame);
  EXPECT_TRUE(chunker.flush_dictation().empty());
  EXPECT_EQ(chunker.probabilities().size(), 70000 / kFrame + 1);
  // The flush found no pause to cut at, so the audio stays buffered and take_rest hands over all
  // of it.
  EXPECT_EQ(chunker.take_rest().size(), 70000u);
}

TEST(DictationChunker, AFailedDetectorLeavesOnePiece) {
  base::log::ScopedCapture log;
  DictationChunker chunker(failing_factory());
  EXPECT_TRUE(chunker.push_dictation_audio(std::vector<float>(64000, 0.9f)).empty());
  EXPECT_TRUE(chunker.failed());
  EXPECT_TRUE(log.contains(
      "Voice activity detection failed at 4.0s; the rest of the dictation is one piece: no model"));
  // After the failure, pushes only collect audio. The total reaches 268800 samples, past the 13 s
  // limit, and still no cut is forced.
  EXPECT_TRUE(chunker.push_dictation_audio(frames_of({{400, 0.1f}})).empty());
  EXPECT_TRUE(chunker.flush_dictation().empty());
  EXPECT_EQ(chunker.take_rest().size(), 64000u + 400 * kFrame);
}

// ------------------------------------------------------------------------------------------------

TEST(ChooseCutPoints, Table) {
  struct Case {
    const char* name;
    std::vector<Pause> pauses;
    // `total` and `base` are positions on one time line, so what is left to cut is total - base;
    // `target` is a length.
    std::uint64_t total, base, target;
    std::vector<std::uint64_t> cuts;
  };
  // A base other than zero shows that cuts come back as positions, not as offsets from the base.
  // With 700000 samples left, a cut after 640000 would leave 60000, less than 5 s (80000), so the
  // rest is halved instead: 1000 + 350000.
  const std::uint64_t b = 1000;
  const Case cases[] = {
      {"forced, a whole target", {}, b + 1000000, b, 640000, {b + 640000}},
      {"forced, half of what is left", {}, b + 700000, b, 640000, {b + 350000}},
      // Scores 1 - 0.25 and 1 - 0.1 against the ideal 30 s.
      {"the better scored of two pauses", {{25 * 16000, 1.5}, {31 * 16000, 1.5}}, 60 * 16000, 0, 640000,
       {31 * 16000}},
      // The better pause leaves less than 5 s, so the one that leaves more wins.
      {"a pause must leave five seconds", {{10 * 16000, 0.2}, {38 * 16000, 1.5}}, 42 * 16000, 0, 640000,
       {10 * 16000}},
      {"pauses in the first five seconds are passed over", {{2 * 16000, 3.0}}, b + 1000000, b, 640000,
       {b + 640000}},
      {"short enough already", {{10 * 16000, 1.0}}, 640000, 0, 640000, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_cut_points(c.pauses, c.total, c.base, c.target), c.cuts) << c.name;
  }
}

TEST(PausesBetweenSpans, IncludesTheEdges) {
  const std::vector<SpeechSpan> spans = {{16000, 32000}, {48000, 64000}};
  // Each pause is given by its middle in samples and its length in seconds. The silence before the
  // first span, 0 to 16000, gives {8000, 1.0}, and that after the last, 64000 to 80000, gives
  // {72000, 1.0}.
  const std::vector<Pause> expected = {{8000, 1.0}, {40000, 1.0}, {72000, 1.0}};
  EXPECT_EQ(pauses_between_spans(spans, 80000), expected);
}

TEST(LongFormChunker, WaitsForMoreThanTargetAndFiveSeconds) {
  auto calls = std::make_shared<Calls>();
  // Scoring starts above 640000 + 80000 = 720000 samples. The first push has 1406 frames, 719872
  // samples, and stays just under it; the next 32 frames pass it.
  LongFormChunker chunker(640000, factory(calls));
  // Speech with a pause around 31 s, ending in a second of silence.
  EXPECT_TRUE(chunker.push_long_form_audio(frames_of({{968, 0.9f}, {47, 0.1f}, {391, 0.9f}})).empty());
  EXPECT_EQ(calls->made, 0);  // 720000 samples or fewer: nothing is scored
  EXPECT_TRUE(chunker.push_long_form_audio(frames_of({{32, 0.1f}})).empty());
  EXPECT_EQ(calls->made, 1);  // scored, but a pause is still growing at the end
  // Speech closes the pause at the end, and only then is the chunk given out.
  auto chunks = chunker.push_long_form_audio(frames_of({{40, 0.9f}}));
  ASSERT_EQ(chunks.size(), 1u);
  // The middle of the widened pause around 31 s.
  EXPECT_EQ(chunks[0].size(), (968 * kFrame + 480 + 1015 * kFrame - 480) / 2);
}

TEST(LongFormChunker, TheEndCutsWhatIsLeft) {
  LongFormChunker chunker(640000, factory(std::make_shared<Calls>()));
  // 704000 samples are more than the target but not above 720000, so the push returns nothing. At
  // the end they must still be cut, and as 640000 would leave only 64000, they are halved.
  EXPECT_TRUE(chunker.push_long_form_audio(std::vector<float>(704000, 0.9f)).empty());
  auto chunks = chunker.chunk_audio_by_vad();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 352000u);
  EXPECT_EQ(chunks[1].size(), 352000u);
}

TEST(LongFormChunker, AFailedDetectorLeavesOneChunk) {
  base::log::ScopedCapture log;
  LongFormChunker chunker(640000, failing_factory());
  EXPECT_TRUE(chunker.push_long_form_audio(std::vector<float>(800000, 0.9f)).empty());
  EXPECT_TRUE(log.contains("Voice activity detection failed at 50.0s; decoding the rest in one piece: no model"));
  EXPECT_TRUE(chunker.push_long_form_audio(std::vector<float>(800000, 0.9f)).empty());
  auto chunks = chunker.chunk_audio_by_vad();
  ASSERT_EQ(chunks.size(), 1u);
  // The failure holds for later pushes too, so the one chunk is well over the target of 640000.
  EXPECT_EQ(chunks[0].size(), 1600000u);
}

// ------------------------------------------------------------------------------------------------

std::vector<std::size_t> sizes(const std::vector<std::vector<float>>& pieces) {
  std::vector<std::size_t> out;
  for (const auto& p : pieces) out.push_back(p.size());
  return out;
}

TEST(SplitLongChunk, LengthLimit) {
  // A chunk of exactly 480000 samples, 30 s, passes whole; one sample more makes two pieces, whose
  // sizes must add up to the input.
  EXPECT_EQ(sizes(split_long_chunk(std::vector<float>(480000, 0.5f))), std::vector<std::size_t>{480000});
  const auto two = sizes(split_long_chunk(std::vector<float>(480001, 0.5f)));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0] + two[1], 480001u);
}

TEST(SplitLongChunk, CutsInTheQuietestWindows) {
  // Windows start 480 samples apart and the cut falls 2400 after a window's start. Window 667
  // starts at 320160, the first start at or past 320000, which gives 322560; window 1500 starts at
  // 720000 and gives 722400. The 477600 samples then left would pass whole as a chunk of their
  // own, yet a third cut is still made.
  std::vector<float> chunk(1200000, 0.5f);
  std::fill(chunk.begin() + 320000, chunk.begin() + 328000, 0.0f);  // 20 s
  std::fill(chunk.begin() + 720000, chunk.begin() + 728000, 0.0f);  // 45 s
  // Windows 667 and 1500 are the first wholly silent ones; the third cut has only equal windows
  // and takes the first of its range.
  const std::vector<std::size_t> expected = {322560, 722400 - 322560, 1012800 - 722400, 1200000 - 1012800};
  const auto pieces = split_long_chunk(chunk);
  EXPECT_EQ(sizes(pieces), expected);
  EXPECT_EQ(pieces[1].front(), chunk[322560]);
}

// ------------------------------------------------------------------------------------------------

TEST(JoinPieceTexts, Table) {
  // Texts are trimmed, blank ones dropped, and the rest joined by a space unless the script or
  // punctuation at the seam takes none. One side is enough for that: "你好" before "world" and "end"
  // before "。next" both join directly.
  struct Case {
    std::vector<std::string> texts;
    std::string joined;
  };
  const Case cases[] = {
      {{"hello", "   ", "world"}, "hello world"},
      {{" a ", "\tb\n"}, "a b"},
      {{"你好", "world"}, "你好world"},
      {{"end", "。next"}, "end。next"},
      {{"ภาษา", "ไทย"}, "ภาษาไทย"},
      {{"full", "\xEF\xBC\x81"}, "full\xEF\xBC\x81"},  // U+FF01
      {{}, ""},
      {{"", " "}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(join_piece_texts(c.texts), c.joined);
}

TEST(JoinChunkTranscripts, TextAndLanguage) {
  auto t = [](std::string text, std::optional<std::string> lang) {
    Transcript tr;
    tr.text = std::move(text);
    tr.language = std::move(lang);
    return tr;
  };
  std::vector<Transcript> mixed = {t("en", "nb"), t("to", "en")};
  EXPECT_EQ(join_chunk_transcripts(mixed).text, "en to");
  // Chunks that disagree on the language leave the joined transcript without one, rather than with
  // the first chunk's.
  EXPECT_EQ(join_chunk_transcripts(mixed).language, std::nullopt);
  std::vector<Transcript> same = {t("en ", "nb"), t(" to", "nb")};
  EXPECT_EQ(join_chunk_transcripts(same).language, std::optional<std::string>("nb"));
  // A single transcript keeps its outer spaces, whereas the texts of several are trimmed as they
  // are joined.
  std::vector<Transcript> one = {t(" alene ", std::nullopt)};
  EXPECT_EQ(join_chunk_transcripts(one).text, " alene ");
  EXPECT_EQ(join_chunk_transcripts({}).text, "");
}

}  // namespace
}  // namespace vimse::audio_toolkit
