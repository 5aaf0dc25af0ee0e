// The sphinx model on real recorded speech, by hand (-DKVISLA_BENCHMARKS=ON):
// - BM_SphinxLibriVox: the five LibriVox recordings on one thread, in processor time; the "rtf"
//   counter is seconds of audio per second of processor time (5 or more is the aim).
// - BM_SphinxKeyUp60s: a 60 s take streamed in 100 ms blocks; the time from the last block to the
//   final text (its feed and the finalize), which is what a dictation waits for after key-up.
// - BM_SphinxBatch60s: a run over the same take, the reference: what finalize would cost if it
//   decoded the take again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/speech_corpus.hpp"
#include "transcribe.h"

namespace {

struct Engine {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  Engine() {
    transcribe_init_backends_default();
    transcribe_model_load_params lp{};
    transcribe_model_load_params_init(&lp);
    if (transcribe_model_load_file(KVISL_SPHINX_MODEL_PATH, &lp, &model) != TRANSCRIBE_OK) return;
    transcribe_session_params sp{};
    transcribe_session_params_init(&sp);
    transcribe_session_init(model, &sp, &session);
  }
  ~Engine() {
    if (session) transcribe_session_free(session);
    if (model) transcribe_model_free(model);
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

std::vector<std::vector<float>> librivox() {
  std::vector<std::vector<float>> takes;
  for (const auto& rec : transcribe::tools::librivox_recordings())
    takes.push_back(transcribe::tools::read_pcm16_wav(rec.wav).value_or(std::vector<float>{}));
  return takes;
}

// 60 s of dictation: 1.5 s before the first word, the five recordings twice with a second's pause
// between them, the longest recording last (the end of a take waits for its last utterance).
const std::vector<float>& take_60s() {
  static const std::vector<float> take = [] {
    auto recs = librivox();
    std::vector<float> out(24000, 0.0f);
    if (recs.size() != 5) return out;
    const int order[] = {1, 2, 3, 4, 0};
    for (int round = 0; round < 2; ++round)
      for (int i : order) {
        if (out.size() > 24000) out.resize(out.size() + 16000, 0.0f);
        out.insert(out.end(), recs[i].begin(), recs[i].end());
      }
    return out;
  }();
  return take;
}

std::string stream_text(transcribe_session* s) {
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  if (transcribe_stream_get_text(s, &t) != TRANSCRIBE_OK) return {};
  return std::string(t.full, t.full_len);
}

void BM_SphinxLibriVox(benchmark::State& state) {
  Engine& e = engine();
  if (!e.session) return state.SkipWithError("the sphinx model does not load");
  const auto takes = librivox();
  double audio_seconds = 0;
  for (const auto& take : takes) audio_seconds += static_cast<double>(take.size()) / 16000.0;
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  for (auto _ : state) {
    for (const auto& take : takes) {
      if (transcribe_run(e.session, take.data(), static_cast<int32_t>(take.size()), &rp) != TRANSCRIBE_OK) {
        state.SkipWithError("a run failed");
        break;
      }
    }
  }
  state.counters["rtf"] = benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SphinxLibriVox)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

std::string g_batch_text;

void BM_SphinxBatch60s(benchmark::State& state) {
  Engine& e = engine();
  if (!e.session) return state.SkipWithError("the sphinx model does not load");
  const auto& take = take_60s();
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  for (auto _ : state) {
    if (transcribe_run(e.session, take.data(), static_cast<int32_t>(take.size()), &rp) != TRANSCRIBE_OK)
      return state.SkipWithError("the run failed");
  }
  g_batch_text = transcribe_full_text(e.session);
  state.counters["audio_s"] = static_cast<double>(take.size()) / 16000.0;
}
BENCHMARK(BM_SphinxBatch60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SphinxKeyUp60s(benchmark::State& state) {
  Engine& e = engine();
  if (!e.session) return state.SkipWithError("the sphinx model does not load");
  const auto& take = take_60s();
  constexpr std::size_t kBlock = 1600;
  const std::size_t last = (take.size() - 1) / kBlock * kBlock;
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  transcribe_stream_params sp{};
  transcribe_stream_params_init(&sp);
  transcribe_stream_update u{};
  transcribe_stream_update_init(&u);
  std::string text;
  for (auto _ : state) {
    if (transcribe_stream_begin(e.session, &rp, &sp) != TRANSCRIBE_OK) return state.SkipWithError("no stream");
    for (std::size_t at = 0; at < last; at += kBlock)
      if (transcribe_stream_feed(e.session, take.data() + at, kBlock, &u) != TRANSCRIBE_OK)
        return state.SkipWithError("a feed failed");
    const auto key_up = std::chrono::steady_clock::now();
    if (transcribe_stream_feed(e.session, take.data() + last, static_cast<int32_t>(take.size() - last), &u) !=
            TRANSCRIBE_OK ||
        transcribe_stream_finalize(e.session, &u) != TRANSCRIBE_OK)
      return state.SkipWithError("the end of the stream failed");
    text = stream_text(e.session);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - key_up).count());
    transcribe_stream_reset(e.session);
  }
  if (!g_batch_text.empty() && text != g_batch_text) state.SkipWithError("the stream's text is not the run's");
  state.counters["audio_s"] = static_cast<double>(take.size()) / 16000.0;
}
BENCHMARK(BM_SphinxKeyUp60s)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
