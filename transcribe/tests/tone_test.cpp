// The tone family: text made by the encoder comes back word for word with its times.
#include <chrono>
#include <ctime>
#include <cmath>
#include <random>

#include "engine_fixture.hpp"

using namespace transcribe_test;
using transcribe::tools::encode_tones;
using transcribe::tools::expected_text;
using transcribe::tools::ToneOptions;

namespace {

// Three sentences with three different end marks, plus a comma, a colon between digits, a hyphen
// and the letters æ, ø and å. The plain form drops the marks inside words too: "14:30" becomes
// "1430".
const char* kSentence = "Hei, dette er en prøve. Klokka er 14:30 nå! Blåbær-syltetøy?";

// Linear interpolation: enough for content that lies far below both rates' band edges.
std::vector<float> resample(const std::vector<float>& in, int from, int to) {
  // Each output sample lies `step` input samples after the one before. From 48000 to 16000 the
  // step is 3 and every third sample is taken as it is. From 44100 it is 2.75625, so the second
  // output blends in[2] and in[3] with weights 0.24375 and 0.75625.
  std::vector<float> out;
  const double step = static_cast<double>(from) / to;
  // The bound keeps in[i + 1] inside the input. Fewer than two samples give an empty result, and
  // at equal rates the last sample is dropped.
  for (double pos = 0; pos + 1 < static_cast<double>(in.size()); pos += step) {
    const auto i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    out.push_back(static_cast<float>(in[i] * (1 - f) + in[i + 1] * f));
  }
  return out;
}

// Holds only the backends, as the tests load different models. Models and sessions are locals of
// the test body, so they are gone before the backends are.
class ToneRun : public ::testing::Test {
 protected:
  Backends backends_{nullptr, true};
};

TEST_F(ToneRun, ReadsBackTheWordsAndTheirTimes) {
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto session = must_session(model.get());
  const auto audio = encode_tones(kSentence);
  // If the encoder had skipped a character, the texts compared below would no longer match what
  // was written.
  ASSERT_TRUE(audio.skipped.empty());

  const RunOut r = run(session.get(), audio.samples);
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  // The literal pins the plain form itself; the next check then shows that expected_text follows
  // the same rule, which other tests rely on.
  EXPECT_EQ(r.text, "hei dette er en prøve klokka er 1430 nå blåbærsyltetøy");
  EXPECT_EQ(r.text, expected_text(audio, false));
  EXPECT_EQ(r.raw_text, r.text);
  EXPECT_EQ(r.timestamp_kind, static_cast<uint32_t>(TRANSCRIBE_TIMESTAMPS_TOKEN));
  // One segment for each sentence: the first has five words, the last a single one.
  ASSERT_EQ(r.segments.size(), 3u);
  EXPECT_EQ(r.segments[0], "hei dette er en prøve");
  EXPECT_EQ(r.segments[2], "blåbærsyltetøy");

  // The loop indexes both lists, so a different count must stop the test.
  ASSERT_EQ(r.words.size(), audio.words.size());
  for (std::size_t i = 0; i < r.words.size(); ++i) {
    SCOPED_TRACE(audio.words[i].text);
    EXPECT_EQ(r.words[i].text, audio.words[i].plain);
    // The encoder gives sample positions, the engine milliseconds. Start and end may each be 3 ms
    // off.
    EXPECT_NEAR(r.words[i].t0_ms, ms(audio.words[i].start), 3);
    EXPECT_NEAR(r.words[i].t1_ms, ms(audio.words[i].end), 3);
  }
  // The first sentence holds words 0 to 4, so word 5, "klokka", opens the second segment.
  EXPECT_EQ(r.words[5].seg_index, 1);

  // One token per written character, the first of each later word led by a space.
  transcribe_token t{};
  transcribe_token_init(&t);
  // Tokens 0 to 2 spell "hei", so token 3 is the "d" of "dette" with its leading space, and it
  // belongs to word 1.
  ASSERT_EQ(transcribe_get_token(session.get(), 3, &t), TRANSCRIBE_OK);
  EXPECT_STREQ(t.text, " d");
  EXPECT_EQ(t.word_index, 1);
  EXPECT_GT(t.p, 0.5f);
  std::string joined;
  for (int32_t i = 0; i < r.n_tokens; ++i) {
    ASSERT_EQ(transcribe_get_token(session.get(), i, &t), TRANSCRIBE_OK);
    joined += t.text;
  }
  // Since the spaces are part of the tokens, joining them with nothing in between gives the full
  // text, across segment borders as well.
  EXPECT_EQ(joined, r.text);
  EXPECT_STREQ(transcribe_detected_language(session.get()), "nb");
}

TEST_F(ToneRun, MarksModelKeepsPunctuationAndCapitalsUnlessTheyAreSwitchedOff) {
  auto model = must_load(KVISL_TONE_MARKS_MODEL_PATH);
  auto session = must_session(model.get());
  const auto audio = encode_tones(kSentence);
  EXPECT_EQ(run(session.get(), audio.samples).text, kSentence);
  // The toggle works for a single run: the same session that just kept the marks now gives the
  // plain text.
  EXPECT_EQ(run(session.get(), audio.samples, [](auto& p) { p.pnc = TRANSCRIBE_TOGGLE_OFF; }).text,
            expected_text(audio, false));
}

TEST_F(ToneRun, SurvivesResamplingGainAndNoise) {
  auto model = must_load(KVISL_TONE_MARKS_MODEL_PATH);
  auto session = must_session(model.get());
  // The seed is fixed, so each run of the test adds the same noise.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.001f);  // about -60 dBFS
  struct Case {
    int rate;
    double gain;
  };
  // The 16000 case also goes through resample, with a step of 1, so it tests the lowest level
  // without any change of rate.
  for (Case c : {Case{48000, 1.0}, Case{44100, 0.5}, Case{22050, 1.6}, Case{16000, 0.2}}) {
    SCOPED_TRACE(c.rate);
    ToneOptions o;
    o.sample_rate = c.rate;
    o.amplitude *= c.gain;
    auto audio = encode_tones(kSentence, o);
    auto samples = resample(audio.samples, c.rate, 16000);
    // Noise is added after the gain and does not scale with it. At gain 0.2 the tones are about 14
    // dB lower and stand that much closer to the noise.
    for (auto& s : samples) s += noise(rng);
    const RunOut r = run(session.get(), samples);
    EXPECT_EQ(r.text, kSentence);
    ASSERT_EQ(r.words.size(), audio.words.size());
    // The word ends count samples at the encoder's rate, so that rate is passed on: at 48000, 48
    // samples make a millisecond. The last word is checked because a drift in time would be
    // largest there.
    EXPECT_NEAR(r.words.back().t1_ms, ms(audio.words.back().end, c.rate), 4);
  }
}

// What a real microphone adds: a DC offset, mains hum and hiss, alone and all at once.
TEST_F(ToneRun, ReadsRandomSentencesThroughDcHumAndNoise) {
  auto model = must_load(KVISL_TONE_MARKS_MODEL_PATH);
  auto session = must_session(model.get());
  // Strings rather than chars, because æ, ø and å take two bytes each in UTF-8 and must not be
  // split.
  const std::string letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                                 "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "æ", "ø", "å", "1", "7"};
  const char* ends[] = {".", "?", "!"};
  std::mt19937 rng(11);
  // Gives 3 to 8 words of 1 to 7 letters. About one gap in five gets a comma, and one of the three
  // marks ends the sentence.
  auto sentence = [&] {
    std::string text;
    const int words = 3 + static_cast<int>(rng() % 6);
    for (int w = 0; w < words; ++w) {
      if (w > 0) text += (rng() % 5 == 0) ? ", " : " ";
      const int length = 1 + static_cast<int>(rng() % 7);
      for (int c = 0; c < length; ++c) text += letters[rng() % std::size(letters)];
    }
    return text + ends[rng() % 3];
  };
  struct Case {
    const char* what;
    double dc;
    double hum;    // 50 Hz, peak
    double noise;  // white, standard deviation: 20 dB below the tones' RMS
  };
  // The RMS of a sine is its peak divided by the square root of 2. A tenth of it as noise
  // deviation lies 20 dB lower.
  const double tone_rms = ToneOptions{}.amplitude / std::sqrt(2.0);
  const Case cases[] = {
      {"DC 0.03", 0.03, 0, 0},
      {"hum at -20 dBFS", 0, 0.1, 0},
      {"white noise at 20 dB SNR", 0, 0, tone_rms / 10},
      {"all three", 0.03, 0.1, tone_rms / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A normal distribution needs a deviation above zero, so the cases without noise use one far
    // too small to matter.
    std::normal_distribution<double> hiss(0.0, c.noise > 0 ? c.noise : 1e-12);
    int heard = 0;
    for (int i = 0; i < 12; ++i) {
      // Sentences and noise draw from the same generator, so each case hears other sentences, and
      // an added or removed draw changes those that follow.
      const auto audio = encode_tones(sentence());
      // A copy, since the encoder's record is still needed for the expected text.
      std::vector<float> samples = audio.samples;
      for (std::size_t k = 0; k < samples.size(); ++k) {
        const double t = static_cast<double>(k) / 16000.0;
        samples[k] += static_cast<float>(c.dc + c.hum * std::sin(2 * M_PI * 50 * t) + hiss(rng));
      }
      const RunOut r = run(session.get(), samples);
      EXPECT_EQ(r.text, expected_text(audio, true));
      heard += r.text == expected_text(audio, true) ? 1 : 0;
    }
    // A failed sentence does not stop the loop, so this count tells how many of the 12 got through
    // the disturbance named in the trace.
    EXPECT_EQ(heard, 12);
  }
}

TEST_F(ToneRun, NinetySecondTakeDecodesWellUnderASecond) {
  const char* vocabulary[] = {"møte", "klokka", "ni", "rapport", "budsjett", "og", "til", "prosjekt", "uke", "frist"};
  std::string text;
  std::mt19937 rng(1);
  for (int i = 0; i < 400; ++i) {
    text += vocabulary[rng() % 10];
    // Each twelfth word ends a sentence: i = 11, 23 and so on.
    text += (i % 12 == 11) ? ". " : " ";
  }
  auto audio = encode_tones(text);
  // The min keeps resize from padding a short take with silence; the next check then demands the
  // full 90 seconds, or 1440000 samples.
  audio.samples.resize(std::min<std::size_t>(audio.samples.size(), 90 * 16000));
  ASSERT_EQ(audio.samples.size(), 90u * 16000);

  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto session = must_session(model.get());
  // Processor time, not wall time: a busy machine must not fail the test, a slow decoder must.
  const auto cpu_now = [] {
    // This clock adds up the time of all threads in the process, so spreading the work over more
    // threads does not make the figure smaller.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  // Read after encoding and loading, so only the run is measured.
  const auto t0 = cpu_now();
  const RunOut r = run(session.get(), audio.samples);
  const auto took = cpu_now() - t0;
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  // Half a second for 90 seconds of audio is 180 times faster than real time.
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_GT(r.words.size(), 150u);
  // The last word is left out because the cut at 90 seconds may fall in the middle of it. The
  // minimum of 150 words above keeps this loop from passing on a short list.
  for (std::size_t i = 0; i + 1 < r.words.size(); ++i) EXPECT_EQ(r.words[i].text, audio.words[i].plain);
}

TEST_F(ToneRun, TimestampKindDecidesWhichListsComeBack) {
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto session = must_session(model.get());
  // Two segments, three words and seven letters, which with one token per letter gives the 3 and
  // the 7 in the table.
  const auto audio = encode_tones("en to. tre");
  struct Case {
    uint32_t asked, returned;
    std::size_t words;
    int32_t tokens;
    bool segment_times;
  };
  // Each kind also brings the coarser lists with it: token times come with words, word times
  // without tokens. Auto ends up at token, the finest this model has.
  for (Case c : {Case{TRANSCRIBE_TIMESTAMPS_NONE, 0, 0, 0, false}, Case{TRANSCRIBE_TIMESTAMPS_SEGMENT, 2, 0, 0, true},
                 Case{TRANSCRIBE_TIMESTAMPS_WORD, 3, 3, 0, true}, Case{TRANSCRIBE_TIMESTAMPS_TOKEN, 4, 3, 7, true},
                 Case{TRANSCRIBE_TIMESTAMPS_AUTO, 4, 3, 7, true}}) {
    SCOPED_TRACE(c.asked);
    const RunOut r = run(session.get(), audio.samples, [&](auto& p) { p.timestamps = c.asked; });
    EXPECT_EQ(r.text, "en to tre");
    EXPECT_EQ(r.timestamp_kind, c.returned);
    EXPECT_EQ(r.words.size(), c.words);
    EXPECT_EQ(r.n_tokens, c.tokens);
    transcribe_segment seg{};
    transcribe_segment_init(&seg);
    // The second segment exists even when no times were asked for; only its times then stay at
    // zero.
    ASSERT_EQ(transcribe_get_segment(session.get(), 1, &seg), TRANSCRIBE_OK);
    EXPECT_EQ(seg.t1_ms > 0, c.segment_times);
  }
}

TEST_F(ToneRun, RefusesWhatTheModelCannotDo) {
  TempDir dir;
  // Limits the model to word times, takes away translation and allows one second of audio, so that
  // each of these can be refused below.
  const auto narrow = write_model(dir, "narrow.gguf", "tone",
                                  {"stt.max_timestamp_kind=u32:3", "stt.capability.translate=bool:false",
                                   "stt.max_audio_ms=u64:1000"});
  auto model = must_load(narrow);
  auto session = must_session(model.get());
  const auto audio = encode_tones("ja");
  // 32000 samples are 2000 ms, twice what the model takes.
  const std::vector<float> longer(2 * 16000, 0.0f);
  struct Case {
    const char* what;
    // A std::function lets lambdas of different types share one table. The last case leaves it
    // empty, because there only the audio is at fault.
    std::function<void(transcribe_run_params&)> configure;
    // Points at the vectors above, which outlive the table.
    const std::vector<float>* samples;
    transcribe_status status;
  };
  // Each case breaks a single rule, so the status can be traced to one cause.
  const std::vector<Case> cases = {
      {"word times are the finest", [](auto& p) { p.timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN; }, &audio.samples,
       TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS},
      {"no translation", [](auto& p) { p.task = TRANSCRIBE_TASK_TRANSLATE; }, &audio.samples,
       TRANSCRIBE_ERR_UNSUPPORTED_TASK},
      {"no instructions", [](auto& p) { p.task = TRANSCRIBE_TASK_INSTRUCT; }, &audio.samples,
       TRANSCRIBE_ERR_UNSUPPORTED_TASK},
      {"a language it lacks", [](auto& p) { p.language = "de"; }, &audio.samples,
       TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE},
      {"no speaker turns", [](auto& p) { p.diarize = TRANSCRIBE_TOGGLE_ON; }, &audio.samples,
       TRANSCRIBE_ERR_UNSUPPORTED_OPTION},
      {"a task out of range", [](auto& p) { p.task = 3; }, &audio.samples, TRANSCRIBE_ERR_INVALID_ARGUMENT},
      {"an older record", [](auto& p) { p.struct_size = 96; }, &audio.samples, TRANSCRIBE_ERR_ABI_MISMATCH},
      {"longer than its longest audio", {}, &longer, TRANSCRIBE_ERR_INPUT_TOO_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(session.get(), *c.samples, c.configure).status, c.status);
  }
  // No samples at all is an invalid argument, while a valid pointer with a count of zero is input
  // that is too short.
  EXPECT_EQ(transcribe_run(session.get(), nullptr, 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  transcribe_run_params p{};
  transcribe_run_params_init(&p);
  EXPECT_EQ(transcribe_run(session.get(), audio.samples.data(), 0, &p), TRANSCRIBE_ERR_INPUT_TOO_SHORT);
  // Asked for a language it has, it reports that language.
  EXPECT_EQ(run(session.get(), audio.samples, [](auto& p) { p.language = "en"; }).status, TRANSCRIBE_OK);
  EXPECT_STREQ(transcribe_detected_language(session.get()), "en");
}

TEST_F(ToneRun, TranslationAndSpeakerTurnsWhereTheModelOffersThem) {
  TempDir dir;
  const auto path = write_model(dir, "diarize.gguf", "tone", {"stt.capability.diarize=bool:true"});
  auto model = must_load(path);
  auto session = must_session(model.get());
  const auto audio = encode_tones("god morgen. ha det");
  RunOut r = run(session.get(), audio.samples, [](auto& p) {
    p.task = TRANSCRIBE_TASK_TRANSLATE;
    p.target_language = "en";
    p.diarize = TRANSCRIBE_TOGGLE_ON;
  });
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  // In this family a translation leaves the words as they were; what the run shows is that the
  // task and its target language are accepted.
  EXPECT_EQ(r.text, "god morgen ha det");
  // One turn for each sentence. The second begins at word 2, "ha".
  ASSERT_EQ(transcribe_n_speaker_segments(session.get()), 2);
  transcribe_speaker_segment sp{};
  transcribe_speaker_segment_init(&sp);
  ASSERT_EQ(transcribe_get_speaker_segment(session.get(), 1, &sp), TRANSCRIBE_OK);
  EXPECT_NEAR(sp.t0_ms, ms(audio.words[2].start), 3);
  // The turn carries no probability, which is given as NaN. NaN is not equal even to itself, so it
  // needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(sp.p));
  // Translation itself is allowed here, so the refusal comes from the target language alone.
  EXPECT_EQ(run(session.get(), audio.samples, [](auto& p) {
              p.task = TRANSCRIBE_TASK_TRANSLATE;
              p.target_language = "de";
            }).status,
            TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE);
}

TEST_F(ToneRun, SilenceAndSpeechLikeNoiseGiveNoWords) {
  auto model = must_load(KVISL_TONE_MODEL_PATH);
  auto session = must_session(model.get());
  EXPECT_EQ(run(session.get(), std::vector<float>(16000, 0.0f)).text, "");
  std::mt19937 rng(3);
  // A deviation of 0.1 is about -20 dBFS, far louder than the noise in the resampling test.
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> hiss(32000);
  for (auto& s : hiss) s = noise(rng);
  const RunOut r = run(session.get(), hiss);
  // Finding no words is a normal result, not an error.
  EXPECT_EQ(r.status, TRANSCRIBE_OK);
  EXPECT_TRUE(r.words.empty()) << r.text;
}

}  // namespace
