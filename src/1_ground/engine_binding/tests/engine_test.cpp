// The binding over the real library in one process: a tone model run, a stream of the same
// audio in pieces, devices, capabilities, and the VAD family scoring silence and speech.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdlib.h>

#include "1_ground/engine_binding/binding.hpp"
#include "tools/gguf_writer.hpp"
#include "tools/tone_encoder.hpp"
#include "transcribe.h"

namespace vimse {
namespace {

using transcribe::tools::encode_tones;
using transcribe::tools::expected_text;

// Two sentences of four words each, with capitals, a full stop and a non-ASCII letter. The plain
// tone model drops marks and capitals, the marks model keeps them.
const char* kSentence = "Møtet starter klokka 9. Husk rapporten og budsjettet";

// Starts the library's backends under the given simulation switches.
void start_backends(const char* sim, bool cpu_only) {
  // The environment belongs to the whole process, so a null sim removes the variable; otherwise
  // the switches of an earlier test would still apply. It is set before the backends are
  // initialised below.
  if (sim) setenv("KVISL_TRANSCRIBE_SIM", sim, 1);
  else unsetenv("KVISL_TRANSCRIBE_SIM");
  // Installed before the backends start, so that messages from their start also reach our log.
  transcribe_log_set(forward_engine_log, nullptr);
  transcribe_backend_init_params p{};
  // The init call fills in the defaults, so it comes before the assignment to cpu_only, which it
  // could otherwise overwrite.
  transcribe_backend_init_params_init(&p);
  p.cpu_only = cpu_only ? 1 : 0;
  // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
  // recorded.
  ASSERT_EQ(transcribe_init_backends_ex(&p), TRANSCRIBE_OK);
}

// Gives null when the load fails. The checks are EXPECT because ASSERT needs a function returning
// void, so a caller that wants to stop must test the pointer itself. The tests never free the raw
// handle; it is handed to adopt_engine_model.
std::shared_ptr<EngineModel> load(const std::string& path, const transcribe_device* device = nullptr) {
  EXPECT_TRUE(check_library_version());
  transcribe_model_load_params p{};
  transcribe_model_load_params_init(&p);
  p.backend = TRANSCRIBE_BACKEND_AUTO;
  p.device = device;
  transcribe_model* handle = nullptr;
  EXPECT_EQ(transcribe_model_load_file(path.c_str(), &p, &handle), TRANSCRIBE_OK) << path;
  return handle ? adopt_engine_model(handle) : nullptr;
}

base::Result<Transcript, EngineError> run(EngineSession& session, const std::vector<float>& samples,
                                          const RunOptions& options = {}) {
  auto params = TRY(build_run_params(options));
  // Held until the function returns, so the transcript is read under the same lock as the run that
  // made it.
  auto marks = session.model()->marks().lock();
  const auto st =
      transcribe_run(session.handle(), samples.data(), static_cast<std::int32_t>(samples.size()), params.get());
  if (st != TRANSCRIBE_OK) {
    EngineError e = status_error(st, "run");
    // status_error decides by the status whether a partial result exists; only then is its empty
    // placeholder replaced by what the session holds.
    if (e.partial) e.partial = read_transcript(session.handle());
    return base::err(e);
  }
  return read_transcript(session.handle());
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { start_backends(nullptr, true); }
  // Simulation switches and backends are shared by the whole process, so a test that turned some
  // on must not leave them to the next.
  void TearDown() override { start_backends(nullptr, true); }
};

TEST_F(Engine, RunReadsBackExactlyTheWordsAndTheirTimes) {
  auto model = load(KVISL_TONE_MODEL_PATH);
  ASSERT_TRUE(model);
  auto caps = read_capabilities(model->handle());
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->native_sample_rate, 16000);
  EXPECT_EQ(caps->languages, (std::vector<std::string>{"nb", "nn", "en"}));
  EXPECT_EQ(caps->max_timestamp_kind, TimestampKind::Token);
  EXPECT_TRUE(caps->supports_streaming);

  auto session = init_session_with_threads(model, 2);
  ASSERT_TRUE(session) << session.error().text();
  const auto audio = encode_tones(kSentence);
  RunOptions options;
  options.language = "nb";
  options.timestamps = TimestampKind::Word;
  auto t = run(*session, audio.samples, options);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->text, "møtet starter klokka 9 husk rapporten og budsjettet");
  EXPECT_EQ(t->language, std::optional<std::string>("nb"));
  EXPECT_EQ(t->timestamp_kind, TimestampKind::Word);
  ASSERT_EQ(t->segments.size(), 2u);
  // The first segment holds words 0 to 3, "møtet starter klokka 9", so the second starts at word
  // 4.
  EXPECT_EQ(t->segments[1].first_word, 4);
  EXPECT_EQ(t->segments[1].n_words, 4);
  ASSERT_EQ(t->words.size(), audio.words.size());
  for (std::size_t i = 0; i < t->words.size(); ++i) {
    SCOPED_TRACE(audio.words[i].text);
    EXPECT_EQ(t->words[i].text, audio.words[i].plain);
    // At 16000 samples a second one millisecond is 16 samples: a word starting at sample 4800 is
    // expected at 300 ms, give or take 3.
    EXPECT_NEAR(t->words[i].t0_ms, audio.words[i].start / 16, 3);
    EXPECT_NEAR(t->words[i].t1_ms, audio.words[i].end / 16, 3);
  }
  // Word times were asked for, so the finer token list stays empty.
  EXPECT_TRUE(t->tokens.empty());

  // The punctuation partner hears the marks and capitals.
  auto marks = load(KVISL_TONE_MARKS_MODEL_PATH);
  auto marks_session = init_session_with_threads(marks, 0);
  ASSERT_TRUE(marks_session);
  auto m = run(*marks_session, audio.samples);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, kSentence);
  // Spaces are not counted: 5 + 7 + 6 + 2 for the first sentence, with its full stop, and 4 + 9 +
  // 2 + 10 for the second make 45.
  EXPECT_EQ(m->tokens.size(), 45u);  // one per written character
}

TEST_F(Engine, StreamInPiecesGivesCommittedAndTentativeText) {
  auto model = load(KVISL_TONE_MODEL_PATH);
  auto session = init_session_with_threads(model, 0);
  ASSERT_TRUE(session);
  const auto audio = encode_tones(kSentence);
  auto run_params = build_run_params(RunOptions{});
  ASSERT_TRUE(run_params);
  const auto stream_params = build_stream_params(StreamOptions{});

  std::vector<StreamText> texts;
  {
    // The guard lives in its own block, so the checks after it see the model once the guard has
    // been destroyed.
    auto guard = StreamGuard::begin(*session, *run_params, stream_params);
    ASSERT_TRUE(guard) << guard.error().text();
    EXPECT_TRUE(guard->owns_mark());
    // The lock is a temporary that ends with this statement, so it is not held while the stream
    // goes on.
    EXPECT_TRUE(model->marks().lock()->stream_active);

    // A second stream on the same model is refused while the first is open.
    auto other_session = init_session_with_threads(model, 0);
    // It is a different session on the same model: the mark belongs to the model, so separate
    // sessions do not allow two streams.
    auto second = StreamGuard::begin(*other_session, *run_params, stream_params);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "model busy: a stream is already active on this model");

    StreamUpdate last;
    // 2400 samples are 150 ms of audio. The std::min below shortens the last piece, so nothing is
    // read past the end of the buffer.
    for (std::size_t at = 0; at < audio.samples.size(); at += 2400) {
      const std::size_t n = std::min<std::size_t>(2400, audio.samples.size() - at);
      auto u = guard->feed(audio.samples.data() + at, n);
      ASSERT_TRUE(u) << u.error().text();
      // Text is collected only when a part of it changed, which gives one entry per visible step
      // for the check further down.
      if (u->committed_changed || u->tentative_changed) texts.push_back(guard->text());
      last = *u;
    }
    EXPECT_EQ(last.input_received_ms, static_cast<std::int64_t>(audio.samples.size() / 16));
    auto fin = guard->finalize();
    ASSERT_TRUE(fin);
    EXPECT_TRUE(fin->is_final);
    // finalize gives the mark back while the guard still exists, so the model is free again and
    // the transcript and texts can still be read through the guard.
    EXPECT_FALSE(guard->owns_mark());
    EXPECT_FALSE(model->marks().lock()->stream_active);
    const Transcript t = guard->transcript();
    EXPECT_EQ(t.text, expected_text(audio, false));
    EXPECT_EQ(t.words.size(), audio.words.size());
    EXPECT_EQ(guard->text().committed, expected_text(audio, false));
  }
  // The first sentence was committed while the second was still tentative.
  bool split = false;
  for (const auto& t : texts) {
    if (t.committed == "møtet starter klokka 9" && !t.tentative.empty()) {
      EXPECT_EQ(t.full, t.committed + " " + t.tentative);
      split = true;
    }
  }
  // The comparison in the loop runs only if such a step was seen. This line makes the test fail
  // when there was none, instead of passing without having checked anything.
  EXPECT_TRUE(split);
  EXPECT_FALSE(model->marks().lock()->stream_active);
}

TEST_F(Engine, DroppingAnOpenStreamResetsItAndClearsTheMark) {
  auto model = load(KVISL_TONE_MODEL_PATH);
  auto session = init_session_with_threads(model, 0);
  auto run_params = build_run_params(RunOptions{});
  // With OnFinalize, and no finalize call, the guard is destroyed while the stream is still open.
  // That exercises the destructor's reset, not the normal end of a stream.
  const auto stream_params = build_stream_params(StreamOptions{.commit_policy = CommitPolicy::OnFinalize});
  {
    auto guard = StreamGuard::begin(*session, *run_params, stream_params);
    ASSERT_TRUE(guard);
    const auto audio = encode_tones("hei");
    ASSERT_TRUE(guard->feed(audio.samples.data(), audio.samples.size()));
  }
  // Reads the state from the library itself, so it shows that the session was reset and not just
  // that our own mark was cleared.
  EXPECT_EQ(transcribe_stream_get_state(session->handle()), static_cast<uint32_t>(TRANSCRIBE_STREAM_IDLE));
  EXPECT_FALSE(model->marks().lock()->stream_active);
}

TEST_F(Engine, ErrorsFromTheLibraryCarryTheirContextAndPartialResult) {
  // The last number of each switch is the status to return: 18 for run and 8 for stream_feed. Set
  // before the model is loaded, and undone by TearDown.
  start_backends("fail=run:1:18;fail=stream_feed:1:8", true);
  auto model = load(KVISL_TONE_MODEL_PATH);
  auto session = init_session_with_threads(model, 0);
  const auto audio = encode_tones("en to tre fire");
  auto t = run(*session, audio.samples);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text(), "output truncated before end-of-stream: run: output truncated (status 18)");
  ASSERT_TRUE(t.error().partial);
  // The spoken text has four words and the cut-off run yields two. The text must come from the
  // session, since status_error alone would leave it empty.
  EXPECT_EQ(t.error().partial->text, "en to");

  auto run_params = build_run_params(RunOptions{});
  auto guard = StreamGuard::begin(*session, *run_params, build_stream_params(StreamOptions{}));
  ASSERT_TRUE(guard);
  auto fed = guard->feed(audio.samples.data(), 100);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().text(), "backend error: stream feed: backend error (status 8)");
  EXPECT_TRUE(guard->feed(audio.samples.data(), 100));  // the stream stays open

  // A VAD model has no sessions.
  auto vad = load(KVISL_VAD_MODEL_PATH);
  // The refusal arrives as an error value with the context "session init", not as a null session.
  auto s = init_session_with_threads(vad, 0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "not implemented by this model: session init: not implemented by this model (status 2)");
}

TEST_F(Engine, DevicesAreListedWithTheirKeysAndIndexes) {
  start_backends("gpu;gpu_name=Sim GPU;gpu_id=sim-7;fail=device_get_info:1:8", false);
  // The first information query fails: that device is left out, the index of the next stays.
  auto devices = enumerate_engine_devices();
  ASSERT_EQ(devices.size(), 1u);
  // The CPU's query failed, so the GPU is the only entry, yet it keeps index 1, its place in the
  // library's list.
  EXPECT_EQ(devices[0].index, std::optional<std::uint64_t>(1));
  devices = enumerate_engine_devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device_type, DeviceType::Cpu);
  // The CPU reports no id, so its key falls back on the name; the GPU has one, and its key uses
  // "sim-7" instead of "Sim GPU".
  EXPECT_EQ(to_device_info(devices[0]).key, R"(["CPU","name","CPU"])");
  EXPECT_EQ(devices[1].device_type, DeviceType::Gpu);
  const DeviceInfo gpu = to_device_info(devices[1]);
  EXPECT_EQ(gpu.key, R"(["GPU","id","sim-7"])");
  EXPECT_EQ(gpu.index, std::optional<std::uint64_t>(1));
  // 8 GiB, that is 8589934592 bytes. The ull suffix matters, as the value does not fit in a 32-bit
  // int.
  EXPECT_EQ(gpu.memory_total, 8ull << 30);

  // A model loaded on a listed device reports that device.
  auto model = load(KVISL_TONE_MODEL_PATH, devices[1].handle);
  EXPECT_STREQ(transcribe_model_backend(model->handle()), "vulkan");
  const transcribe_device* bound = transcribe_model_device(model->handle());
  transcribe_device_info info{};
  transcribe_device_info_init(&info);
  ASSERT_EQ(transcribe_device_get_info(bound, &info), TRANSCRIBE_OK);
  // The device is reached through the model and not through a list, so there is no index to pass.
  EXPECT_EQ(read_device_info(info, bound, std::nullopt).name, "Sim GPU");
}

TEST_F(Engine, CapabilityValuesOutOfRangeReadAsNone) {
  transcribe::tools::GgufWriter w;
  transcribe::tools::apply_preset(w, "tone");
  // The preset comes first and the odd values after it, so that they replace what the preset
  // wrote. 7 lies above Token, which is 4 and the highest kind.
  w.set_u32("stt.max_timestamp_kind", 7);
  w.set_strings("general.languages", {});
  const std::string path = ::testing::TempDir() + "/odd-kind.gguf";
  // Deletes the file on every way out of the test, including an early return from a failed ASSERT.
  // It holds a reference to path, which is declared earlier and therefore destroyed later. If the
  // file was never written, std::remove just reports an error that nobody reads.
  struct Removed {
    const std::string& path;
    ~Removed() { std::remove(path.c_str()); }
  } removed{path};
  std::string error;
  ASSERT_TRUE(w.write(path, &error)) << error;
  auto model = load(path);
  auto caps = read_capabilities(model->handle());
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->max_timestamp_kind, TimestampKind::None);
  EXPECT_TRUE(caps->languages.empty());
}

TEST_F(Engine, VadFamilyScoresSilenceSpeechSilence) {
  auto model = load(KVISL_VAD_MODEL_PATH);
  transcribe_vad_info info{};
  transcribe_vad_info_init(&info);
  ASSERT_EQ(transcribe_vad_get_info(model->handle(), &info), TRANSCRIBE_OK);
  ASSERT_EQ(info.sample_rate, 16000);
  // The arithmetic below uses 512 and 16 samples per millisecond as literals, so both model values
  // are confirmed first. One frame is 32 ms.
  ASSERT_EQ(info.frame_size, 512);
  transcribe_vad_session_params p{};
  transcribe_vad_session_params_init(&p);
  p.n_threads = 1;
  transcribe_vad_session* vad = nullptr;
  ASSERT_EQ(transcribe_vad_session_init(model->handle(), &p, &vad), TRANSCRIBE_OK);

  transcribe::tools::ToneOptions o;
  // 1024 ms are 16384 samples, exactly 32 frames, so there is silence of a known length before and
  // after the speech.
  o.lead_ms = 1024;
  o.tail_ms = 1024;
  auto audio = encode_tones("Ja, det stemmer", o);
  // Cuts the audio down to whole frames: integer division turns 1300 samples into 2 frames, or
  // 1024 samples. The count of probabilities can then be compared exactly.
  audio.samples.resize(audio.samples.size() / 512 * 512);
  std::vector<float> probs;
  {
    // The lock covers the feed and the reading of its result, and ends with the block.
    auto marks = model->marks().lock();
    ASSERT_EQ(transcribe_vad_stream_feed(vad, audio.samples.data(), static_cast<std::int32_t>(audio.samples.size())),
              TRANSCRIBE_OK);
    transcribe_vad_result r{};
    transcribe_vad_result_init(&r);
    ASSERT_EQ(transcribe_vad_get_result(vad, &r), TRANSCRIBE_OK);
    const float* values = transcribe_vad_probs(vad);
    ASSERT_NE(values, nullptr);
    // Copies the values out of the library's array while the lock is held and the session still
    // exists; the checks below use the copy.
    probs.assign(values, values + r.n_probs);
  }
  ASSERT_EQ(probs.size(), audio.samples.size() / 512);
  const std::size_t first_speech = static_cast<std::size_t>(audio.words.front().start / 512);
  const std::size_t last_speech = static_cast<std::size_t>(audio.words.back().end / 512);
  for (std::size_t f = 0; f < probs.size(); ++f) {
    // The frames in which speech begins and ends hold both sound and silence, so neither is
    // checked. After the last word eight more frames, 256 ms, are skipped to let the score fall;
    // silence is required from the ninth on.
    if (f < first_speech) {
      EXPECT_LE(probs[f], 0.3f) << f;
    } else if (f > first_speech && f < last_speech) {
      EXPECT_GT(probs[f], 0.3f) << f;
    } else if (f > last_speech + 8) {
      EXPECT_LE(probs[f], 0.3f) << f;
    }
  }
  // Freed by hand, and while model, which the session was made from, is still alive.
  transcribe_vad_session_free(vad);
}

}  // namespace
}  // namespace vimse
