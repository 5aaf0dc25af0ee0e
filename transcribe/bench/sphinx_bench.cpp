// Decoding the five LibriVox recordings with the sphinx model on one thread, in processor time:
// the "rtf" counter is seconds of audio per second of processor time (5 or more is the aim).
#include <benchmark/benchmark.h>

#include <vector>

#include "tools/speech_corpus.hpp"
#include "transcribe.h"

namespace {

void BM_SphinxLibriVox(benchmark::State& state) {
  transcribe_init_backends_default();
  transcribe_model_load_params lp{};
  transcribe_model_load_params_init(&lp);
  transcribe_model* model = nullptr;
  if (transcribe_model_load_file(KVISL_SPHINX_MODEL_PATH, &lp, &model) != TRANSCRIBE_OK) {
    state.SkipWithError("the sphinx model does not load");
    return;
  }
  transcribe_session_params sp{};
  transcribe_session_params_init(&sp);
  transcribe_session* session = nullptr;
  transcribe_session_init(model, &sp, &session);
  std::vector<std::vector<float>> takes;
  double audio_seconds = 0;
  for (const auto& rec : transcribe::tools::librivox_recordings()) {
    takes.push_back(transcribe::tools::read_pcm16_wav(rec.wav).value_or(std::vector<float>{}));
    audio_seconds += static_cast<double>(takes.back().size()) / 16000.0;
  }
  transcribe_run_params rp{};
  transcribe_run_params_init(&rp);
  for (auto _ : state) {
    for (const auto& take : takes) {
      if (transcribe_run(session, take.data(), static_cast<int32_t>(take.size()), &rp) != TRANSCRIBE_OK) {
        state.SkipWithError("a run failed");
        break;
      }
    }
  }
  state.counters["rtf"] = benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  transcribe_session_free(session);
  transcribe_model_free(model);
}
BENCHMARK(BM_SphinxLibriVox)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
