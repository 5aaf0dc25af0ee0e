// The sphinx family on real recorded speech: runs, streams, refusals and where the recogniser's
// own output goes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <ctime>

#include "engine_fixture.hpp"
#include "tools/speech_corpus.hpp"

#ifdef KVISL_SPHINX_MODEL_PATH

namespace transcribe_test {
namespace {

using transcribe::tools::librivox_recordings;

std::vector<float> goforward() {
  auto s = transcribe::tools::read_pcm16_raw(std::string(transcribe::tools::kSpeechTestData) + "/goforward.raw");
  EXPECT_TRUE(s);
  return s.value_or(std::vector<float>{});
}

// Streams the audio in blocks of 100 ms; the final text.
std::string stream_whole(transcribe_session* s, const std::vector<float>& audio) {
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  transcribe_stream_params sp{};
  transcribe_stream_params_init(&sp);
  EXPECT_EQ(transcribe_stream_begin(s, &rp, &sp), TRANSCRIBE_OK);
  for (std::size_t at = 0; at < audio.size(); at += 1600) {
    transcribe_stream_update u{};
    transcribe_stream_update_init(&u);
    const auto n = static_cast<int32_t>(std::min<std::size_t>(1600, audio.size() - at));
    EXPECT_EQ(transcribe_stream_feed(s, audio.data() + at, n, &u), TRANSCRIBE_OK);
  }
  transcribe_stream_update fin{};
  transcribe_stream_update_init(&fin);
  EXPECT_EQ(transcribe_stream_finalize(s, &fin), TRANSCRIBE_OK);
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  EXPECT_EQ(transcribe_stream_get_text(s, &t), TRANSCRIBE_OK);
  std::string text(t.full, t.full_len);
  EXPECT_EQ(transcribe_stream_reset(s), TRANSCRIBE_OK);
  return text;
}

// The model is loaded once for each suite. The recogniser's search is nearly all of these suites'
// time (about a fifth of a second of processor time for each second of audio, several times that
// on a loaded machine), so each test hears the least audio that shows its rule, and a heavy test
// has a suite (a process, and a time limit) of its own.
class Sphinx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Backends::start(nullptr, false);
    model_ = must_load(KVISL_SPHINX_MODEL_PATH).release();
  }
  static void TearDownTestSuite() {
    transcribe_model_free(model_);
    model_ = nullptr;
  }

  static transcribe_model* model_;
};
transcribe_model* Sphinx::model_ = nullptr;

// The suites of the heavier tests: the word errors over the whole corpus, a take after other
// takes, where a stream's utterances end, and what each pause commits.
class SphinxErrorRates : public Sphinx {};
class SphinxTakes : public Sphinx {};
class SphinxUtteranceEnds : public Sphinx {};
class SphinxPauseCommits : public Sphinx {};

// The word errors of runs and of streams over the five LibriVox recordings, one take each.
// A take's first utterance is decoded whole in a run and, in a stream, searched from the channel
// mean of its own first 4 s; from the recogniser's default mean the streams would miss about one
// word in three. They hear 15 and 17 errors in 71 words; the bounds allow one more.
TEST_F(SphinxErrorRates, RunsAndStreamsHearTheLibriVoxRecordingsWithinTheirErrorRates) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  auto s = must_session(model_);
  transcribe::tools::WordErrors runs, streams;
  for (const auto& rec : recordings) {
    auto audio = transcribe::tools::read_pcm16_wav(rec.wav);
    ASSERT_TRUE(audio) << rec.wav;
    const RunOut r = run(s.get(), *audio);
    ASSERT_EQ(r.status, TRANSCRIBE_OK);
    runs += transcribe::tools::word_errors(rec.reference, transcribe::tools::split_words(r.text));
    streams += transcribe::tools::word_errors(rec.reference, transcribe::tools::split_words(stream_whole(s.get(), *audio)));
  }
  std::printf("word errors over the five recordings: runs %zu of %zu, streams %zu\n", runs.errors, runs.words,
              streams.errors);
  EXPECT_LE(runs.errors, 16u);
  EXPECT_LE(streams.errors, 18u);
}

TEST_F(Sphinx, ARunHearsTheWordsWithTheirTimes) {
  ASSERT_NE(model_, nullptr);
  auto s = must_session(model_);
  const auto audio = goforward();
  const RunOut r = run(s.get(), audio);
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  EXPECT_EQ(r.text, "go forward ten meters");
  EXPECT_EQ(r.raw_text, r.text);
  EXPECT_EQ(r.timestamp_kind, TRANSCRIBE_TIMESTAMPS_WORD);
  EXPECT_EQ(r.n_tokens, 0);
  EXPECT_STREQ(transcribe_detected_language(s.get()), "en");
  ASSERT_EQ(r.words.size(), 4u);
  // The recording starts with about half a second of silence; the words follow one another.
  EXPECT_GT(r.words[0].t0_ms, 200);
  int64_t last = 0;
  for (const auto& w : r.words) {
    EXPECT_LT(w.t0_ms, w.t1_ms) << w.text;
    EXPECT_GE(w.t0_ms, last) << w.text;
    last = w.t1_ms;
  }
  EXPECT_LE(last, ms(static_cast<int64_t>(audio.size())));

  // A second run on the same session hears the same.
  EXPECT_EQ(run(s.get(), audio).text, "go forward ten meters");
}

TEST_F(Sphinx, APauseStartsANewSegment) {
  ASSERT_NE(model_, nullptr);
  auto s = must_session(model_);
  auto audio = goforward();
  const std::size_t one = audio.size();
  audio.resize(one + 16000, 0.0f);  // a second of silence
  const auto again = goforward();
  audio.insert(audio.end(), again.begin(), again.end());
  const RunOut r = run(s.get(), audio);
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  EXPECT_EQ(r.segments, (std::vector<std::string>{"go forward ten meters", "go forward ten meters"}));
  EXPECT_EQ(r.text, "go forward ten meters go forward ten meters");
  ASSERT_EQ(r.words.size(), 8u);
  EXPECT_EQ(r.words[3].seg_index, 0);
  EXPECT_EQ(r.words[4].seg_index, 1);
  EXPECT_GT(r.words[4].t0_ms, ms(static_cast<int64_t>(one)));
}

TEST_F(Sphinx, TheModelOffersEnglishOnlyAndIgnoresPromptsAndVocabulary) {
  ASSERT_NE(model_, nullptr);
  transcribe_capabilities caps{};
  transcribe_capabilities_init(&caps);
  ASSERT_EQ(transcribe_model_get_capabilities(model_, &caps), TRANSCRIBE_OK);
  ASSERT_EQ(caps.n_languages, 1);
  EXPECT_STREQ(caps.languages[0], "en");
  EXPECT_EQ(caps.max_timestamp_kind, TRANSCRIBE_TIMESTAMPS_WORD);
  EXPECT_TRUE(caps.supports_streaming);
  EXPECT_FALSE(caps.supports_language_detect || caps.supports_translate);
  EXPECT_FALSE(transcribe_model_supports(model_, TRANSCRIBE_FEATURE_INITIAL_PROMPT));
  EXPECT_FALSE(transcribe_model_supports(model_, TRANSCRIBE_FEATURE_VOCABULARY));

  auto s = must_session(model_);
  const auto audio = goforward();
  const char* vocabulary[] = {"backward", "twenty"};
  transcribe_whisper_run_ext ext{};
  transcribe_whisper_run_ext_init(&ext);
  ext.initial_prompt = "backward twenty feet";
  const RunOut r = run(s.get(), audio, [&](transcribe_run_params& p) {
    p.language = "en";
    p.vocabulary = vocabulary;
    p.n_vocabulary = 2;
    p.prompt = "backward";
    p.family_ext = &ext;
  });
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  EXPECT_EQ(r.text, "go forward ten meters");
}

TEST_F(Sphinx, RunRefusalsHaveTheirStatus) {
  ASSERT_NE(model_, nullptr);
  auto s = must_session(model_);
  const auto audio = goforward();
  struct Case {
    const char* what;
    std::function<void(transcribe_run_params&)> configure;
    transcribe_status status;
  };
  const std::vector<Case> cases = {
      {"another language", [](auto& p) { p.language = "nb"; }, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE},
      {"translation", [](auto& p) { p.task = TRANSCRIBE_TASK_TRANSLATE; }, TRANSCRIBE_ERR_UNSUPPORTED_TASK},
      {"token times", [](auto& p) { p.timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN; }, TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS},
  };
  for (const auto& c : cases) EXPECT_EQ(run(s.get(), audio, c.configure).status, c.status) << c.what;
  EXPECT_EQ(transcribe_run(s.get(), audio.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  // Segment times only: no words, the segment keeps its span.
  const RunOut seg = run(s.get(), audio, [](auto& p) { p.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT; });
  ASSERT_EQ(seg.status, TRANSCRIBE_OK);
  EXPECT_TRUE(seg.words.empty());
  EXPECT_EQ(seg.text, "go forward ten meters");
}

TEST(SphinxLoad, MissingOrBrokenModelPartsFailTheLoad) {
  Backends backends;
  TempDir dir;
  const std::string empty_dir = dir.file("empty");
  std::filesystem::create_directories(empty_dir);
  struct Case {
    const char* what;
    std::vector<std::string> sets;
    transcribe_status status;
  };
  const std::vector<Case> cases = {
      {"no acoustic model folder", {"kvisl.sphinx.acoustic_model=str:" + dir.file("none")}, TRANSCRIBE_ERR_FILE_NOT_FOUND},
      {"no language model", {"kvisl.sphinx.language_model=str:" + dir.file("none.lm")}, TRANSCRIBE_ERR_FILE_NOT_FOUND},
      {"no dictionary", {"kvisl.sphinx.dictionary=str:" + dir.file("none.dict")}, TRANSCRIBE_ERR_FILE_NOT_FOUND},
      {"an acoustic folder the decoder cannot start on", {"kvisl.sphinx.acoustic_model=str:" + empty_dir},
       TRANSCRIBE_ERR_INVALID_MODEL_FILE},
      {"a path of the wrong type", {"kvisl.sphinx.dictionary=u32:1"}, TRANSCRIBE_ERR_MODEL_METADATA},
  };
  int n = 0;
  for (const auto& c : cases) {
    ModelPtr m;
    EXPECT_EQ(load(write_model(dir, "m" + std::to_string(n++) + ".gguf", "sphinx-en-us", c.sets), m), c.status)
        << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
  }
}

// A run the simulation stops keeps the first half of its words, as an aborted run does.
TEST(SphinxLoad, AnAbortedRunKeepsWhatWasHeard) {
  Backends backends("fail=run:1:13");
  ModelPtr m = must_load(KVISL_SPHINX_MODEL_PATH);
  ASSERT_TRUE(m);
  auto s = must_session(m.get());
  const RunOut r = run(s.get(), goforward());
  EXPECT_EQ(r.status, TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(r.text, "go forward");
  EXPECT_STREQ(transcribe_status_string(TRANSCRIBE_ERR_ABORTED), "operation aborted");
}

// The recogniser talks a lot while it starts and decodes: all of it reaches the log callback at
// debug level, and none of it standard output, where the worker writes its frames.
TEST(SphinxLoad, TheRecognisersOutputGoesToTheLogOnly) {
  struct Seen {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, std::string>> lines;
  } seen;
  transcribe_log_set(
      [](uint32_t level, const char* text, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard lock(s->mutex);
        s->lines.emplace_back(level, text);
      },
      &seen);
  TempDir dir;
  const std::string out_path = dir.file("stdout");
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int file = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  {
    Backends backends;
    ModelPtr m = must_load(KVISL_SPHINX_MODEL_PATH);
    if (m) {
      auto s = must_session(m.get());
      run(s.get(), goforward());
    }
  }
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  transcribe_log_set(nullptr, nullptr);

  EXPECT_EQ(std::filesystem::file_size(out_path), 0u);
  std::lock_guard lock(seen.mutex);
  bool config = false;
  for (const auto& [level, text] : seen.lines) {
    if (text.rfind("sphinx: ", 0) != 0) continue;
    EXPECT_EQ(level, TRANSCRIBE_LOG_DEBUG) << text;
    config = config || text.find("-hmm") != std::string::npos;
  }
  EXPECT_TRUE(config) << "the configuration dump is logged too";
}

// A take is heard the same on a decoder that heard other takes before: the recogniser's channel
// estimates start afresh with each take. The take is two recordings, so that the second is searched
// as it comes, starting from what the first taught: a first one longer than the 4 s a stream's
// first utterance is searched from, and the shortest, as the take is heard four times.
TEST_F(SphinxTakes, EarlierTakesDoNotChangeWhatATakeHears) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  std::vector<float> take;
  for (int i : {3, 1}) {
    auto audio = transcribe::tools::read_pcm16_wav(recordings[i].wav);
    ASSERT_TRUE(audio);
    take.insert(take.end(), audio->begin(), audio->end());
    take.resize(take.size() + 16000, 0.0f);
  }
  auto fresh = must_session(model_);
  const RunOut first = run(fresh.get(), take);
  ASSERT_EQ(first.status, TRANSCRIBE_OK);
  ASSERT_FALSE(first.text.empty());
  const std::string streamed = stream_whole(fresh.get(), take);
  ASSERT_FALSE(streamed.empty());
  // The same session's decoder, after another recording with silence, run and streamed: a stream
  // leaves the recogniser on the live channel mean, which a take's whole decode must not keep, and
  // the take's stream then comes after its run. One other recording shows it (a stream's kind of mean
  // left over changes the run's words after it); more of them only heard the take again in the same
  // two orders.
  auto other = transcribe::tools::read_pcm16_wav(recordings[4].wav);
  ASSERT_TRUE(other);
  other->resize(other->size() + 48000, 0.0f);
  ASSERT_EQ(run(fresh.get(), *other).status, TRANSCRIBE_OK);
  EXPECT_FALSE(stream_whole(fresh.get(), *other).empty());
  EXPECT_EQ(run(fresh.get(), take).text, first.text) << "a run after a stream";
  EXPECT_EQ(stream_whole(fresh.get(), take), streamed) << "a stream after a run";
}

// Feeds the audio to an open stream in random blocks of up to half a second. After each block
// `seen` gets the samples fed so far and the committed text, which must never go back.
void stream_in_random_blocks(transcribe_session* s, const std::vector<float>& audio, std::mt19937& random,
                             bool& tentative_seen,
                             const std::function<void(std::size_t fed, const std::string& committed)>& seen = {}) {
  std::string committed;
  std::uniform_int_distribution<std::size_t> block(1, 8000);
  for (std::size_t at = 0; at < audio.size();) {
    const std::size_t n = std::min(block(random), audio.size() - at);
    transcribe_stream_update u{};
    transcribe_stream_update_init(&u);
    ASSERT_EQ(transcribe_stream_feed(s, audio.data() + at, static_cast<int32_t>(n), &u), TRANSCRIBE_OK);
    at += n;
    transcribe_stream_text t{};
    transcribe_stream_text_init(&t);
    ASSERT_EQ(transcribe_stream_get_text(s, &t), TRANSCRIBE_OK);
    const std::string now(t.committed, t.committed_len);
    ASSERT_EQ(now.rfind(committed, 0), 0u) << "committed text never goes back";
    committed = now;
    tentative_seen = tentative_seen || t.tentative_len > 0;
    if (seen) seen(at, committed);
  }
}

void begin_stream(transcribe_session* s) {
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  transcribe_stream_params sp{};
  transcribe_stream_params_init(&sp);
  ASSERT_EQ(transcribe_stream_begin(s, &rp, &sp), TRANSCRIBE_OK);
}

// Finalizes the stream; its committed and full text.
std::pair<std::string, std::string> finalize_stream(transcribe_session* s) {
  transcribe_stream_update fin{};
  transcribe_stream_update_init(&fin);
  EXPECT_EQ(transcribe_stream_finalize(s, &fin), TRANSCRIBE_OK);
  EXPECT_TRUE(fin.is_final);
  EXPECT_EQ(transcribe_stream_get_state(s), TRANSCRIBE_STREAM_FINALIZED);
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  EXPECT_EQ(transcribe_stream_get_text(s, &t), TRANSCRIBE_OK);
  return {std::string(t.committed, t.committed_len), std::string(t.full, t.full_len)};
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The end of a stream only ends the open utterance: its audio was searched while it came. Here the
// last utterance is the longest recording (7 s); ending the stream costs a small part of what
// hearing that recording takes (processor time of this thread, so a loaded machine does not blur it).
TEST_F(SphinxUtteranceEnds, TheEndOfAStreamDoesNotDecodeItsLastUtteranceAgain) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  auto last = transcribe::tools::read_pcm16_wav(recordings[0].wav);
  auto before = transcribe::tools::read_pcm16_wav(recordings[1].wav);
  ASSERT_TRUE(last && before);
  std::vector<float> take = *before;
  take.resize(take.size() + 16000, 0.0f);
  take.insert(take.end(), last->begin(), last->end());

  auto s = must_session(model_);
  const double run_started = thread_cpu_ms();
  ASSERT_EQ(run(s.get(), *last).status, TRANSCRIBE_OK);
  const double hearing_ms = thread_cpu_ms() - run_started;

  // After another utterance, and as the take's only one (searched from its own first 4 s).
  for (const std::vector<float>* audio : {&take, &*last}) {
    begin_stream(s.get());
    for (std::size_t at = 0; at < audio->size(); at += 1600) {
      transcribe_stream_update u{};
      transcribe_stream_update_init(&u);
      const auto n = static_cast<int32_t>(std::min<std::size_t>(1600, audio->size() - at));
      ASSERT_EQ(transcribe_stream_feed(s.get(), audio->data() + at, n, &u), TRANSCRIBE_OK);
    }
    const double end_started = thread_cpu_ms();
    const auto [committed, full] = finalize_stream(s.get());
    const double end_ms = thread_cpu_ms() - end_started;
    EXPECT_NE(committed.find("dashwood"), std::string::npos) << committed;
    EXPECT_LT(end_ms, 0.2 * hearing_ms) << "the end took " << end_ms << " ms; hearing the utterance " << hearing_ms;
    ASSERT_EQ(transcribe_stream_reset(s.get()), TRANSCRIBE_OK);
  }
}

// Speech up to the very end of a take, which leaves the utterance a last block shorter than the
// others: a stream and a run both hear it, the last word ending with the take.
TEST_F(SphinxUtteranceEnds, TheLastShortBlockOfAnUtteranceIsHeard) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  auto before = transcribe::tools::read_pcm16_wav(recordings[1].wav);
  auto speech = transcribe::tools::read_pcm16_wav(recordings[0].wav);
  ASSERT_TRUE(before && speech);
  // Cut in the middle of its words, 700 samples into a block of the utterance (which begins after
  // the first recording's pause).
  std::vector<float> take = *before;
  take.resize(take.size() + 16000, 0.0f);
  const std::size_t begins = take.size();
  take.insert(take.end(), speech->begin(), speech->begin() + 64 * 800 + 700);
  auto s = must_session(model_);
  const RunOut r = run(s.get(), take);
  ASSERT_EQ(r.status, TRANSCRIBE_OK);
  const std::string streamed = stream_whole(s.get(), take);
  ASSERT_FALSE(r.words.empty());
  EXPECT_GT(r.words.back().t0_ms, ms(static_cast<int64_t>(begins)));
  EXPECT_GE(r.words.back().t1_ms, ms(static_cast<int64_t>(take.size())) - 30) << r.text;
  EXPECT_EQ(streamed, r.text) << "the take's second utterance is searched alike in both";
}

// However the audio arrives, a stream hears what a stream in even blocks hears (its first
// utterance's words are not a run's: they are searched as they come, from its own first 4 s). Two
// recordings show both ends of a first utterance: one longer than 4 s, heard again from its first
// 4 s (this one's words change where that mean is taken from as much as has arrived), and the
// shortest, decoded whole when it closes. Each recording is one utterance; later utterances in
// random blocks are SphinxPauseCommits'.
TEST_F(Sphinx, AStreamInRandomBlocksEndsWithTheTextOfAnEvenStream) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  auto s = must_session(model_);
  std::mt19937 random(67);
  for (const auto& rec : {recordings[3], recordings[1]}) {
    auto audio = transcribe::tools::read_pcm16_wav(rec.wav);
    ASSERT_TRUE(audio) << rec.wav;
    const std::string even = stream_whole(s.get(), *audio);
    ASSERT_FALSE(even.empty());

    begin_stream(s.get());
    bool tentative_seen = false;
    std::string committed;
    stream_in_random_blocks(s.get(), *audio, random, tentative_seen,
                            [&](std::size_t, const std::string& c) { committed = c; });
    if (HasFatalFailure()) return;
    EXPECT_TRUE(tentative_seen) << rec.id << ": partial hypotheses arrive while the audio comes";
    const auto [final_committed, full] = finalize_stream(s.get());
    EXPECT_EQ(final_committed.rfind(committed, 0), 0u);
    EXPECT_EQ(final_committed, even) << rec.id;
    EXPECT_EQ(full, even) << rec.id;
    EXPECT_EQ(read_result(s.get()).text, even) << rec.id;
    ASSERT_EQ(transcribe_stream_reset(s.get()), TRANSCRIBE_OK);
  }
}

// A take of three recordings with a second's pause after each but the last: each pause commits
// the words before it while the audio still comes, the same words a stream in even blocks gives,
// and the end of the stream adds only the last recording's. The pauses come after a first
// utterance longer than the 4 s it is searched from and after one searched as it came; the end
// closes a third.
TEST_F(SphinxPauseCommits, AStreamCommitsTheWordsBeforeEachPauseAsTheyCome) {
  ASSERT_NE(model_, nullptr);
  const auto recordings = librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  std::vector<float> take;
  std::vector<std::size_t> pauses;  // where each pause starts
  for (const auto& rec : {recordings[2], recordings[1], recordings[4]}) {
    if (!take.empty()) {
      pauses.push_back(take.size());
      take.resize(take.size() + 16000, 0.0f);
    }
    auto audio = transcribe::tools::read_pcm16_wav(rec.wav);
    ASSERT_TRUE(audio) << rec.wav;
    take.insert(take.end(), audio->begin(), audio->end());
  }
  auto even_session = must_session(model_);
  begin_stream(even_session.get());
  for (std::size_t at = 0; at < take.size(); at += 1600) {
    transcribe_stream_update u{};
    transcribe_stream_update_init(&u);
    ASSERT_EQ(transcribe_stream_feed(even_session.get(), take.data() + at,
                                     static_cast<int32_t>(std::min<std::size_t>(1600, take.size() - at)), &u),
              TRANSCRIBE_OK);
  }
  finalize_stream(even_session.get());
  const RunOut batch = read_result(even_session.get());
  ASSERT_FALSE(batch.text.empty());
  // The even stream's words before a point of the take.
  const auto words_before = [&](std::size_t sample) {
    std::string text;
    for (const auto& w : batch.words) {
      if (w.t0_ms >= ms(static_cast<int64_t>(sample))) break;
      if (!text.empty()) text += ' ';
      text += w.text;
    }
    return text;
  };

  auto s = must_session(model_);
  begin_stream(s.get());
  std::mt19937 random(109);
  bool tentative_seen = false;
  std::size_t next = 0;
  std::string before_end;
  stream_in_random_blocks(s.get(), take, random, tentative_seen, [&](std::size_t fed, const std::string& committed) {
    // Two thirds into a pause, the words before it are committed.
    if (next < pauses.size() && fed >= pauses[next] + 10667) {
      EXPECT_EQ(committed, words_before(pauses[next])) << "at the pause after recording " << next + 1;
      ++next;
    }
    before_end = committed;
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(next, pauses.size());
  EXPECT_FALSE(before_end.empty());
  EXPECT_EQ(before_end, words_before(pauses.back())) << "committed before finalize";
  const auto [committed, full] = finalize_stream(s.get());
  EXPECT_EQ(committed, batch.text);
  EXPECT_EQ(full, batch.text);
  EXPECT_EQ(read_result(s.get()).text, batch.text);
  EXPECT_NE(words_before(pauses.back()), batch.text) << "the last recording's words come with the end";
}

}  // namespace
}  // namespace transcribe_test

#endif
