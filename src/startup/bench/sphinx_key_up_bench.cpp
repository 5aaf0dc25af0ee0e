// Key-up to text of `kvisla --speed-test` on a 60 s take of real English speech with the bundled
// sphinx model, fed at real time, beside `--transcribe-file` of the same WAV in the same run. The
// take is the five LibriVox recordings twice, a second's pause between them, the longest last (the
// end of a take waits for its last utterance). It reports the median of 5 dictations (some 5 min), the
// reference's decode, and the word error rates of both against the transcripts. Run by hand: build
// with -DKVISLA_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "startup/tests/tool_process.hpp"
#include "tools/speech_corpus.hpp"
#include "tools/wav_writer.hpp"

namespace {

namespace tt = transcribe::tools;

struct EnglishTake {
  vimse::test::ToolHome tool{"kvisla-sphinx-key-up-bench"};
  std::string wav = (tool.root() / "take.wav").string();
  std::vector<std::string> reference;
  double seconds = 0;

  EnglishTake() {
    const auto recordings = tt::librivox_recordings();
    if (recordings.size() != 5) return;
    std::vector<float> take(24000, 0.0f);
    const int order[] = {1, 2, 3, 4, 0};
    for (int round = 0; round < 2; ++round) {
      for (int i : order) {
        if (take.size() > 24000) take.resize(take.size() + 16000, 0.0f);
        auto audio = tt::read_pcm16_wav(recordings[i].wav);
        if (!audio) return;
        take.insert(take.end(), audio->begin(), audio->end());
        reference.insert(reference.end(), recordings[i].reference.begin(), recordings[i].reference.end());
      }
    }
    std::string error;
    if (!tt::write_wav(wav, take, 16000, tt::WavFormat::Pcm16, &error)) reference.clear();
    seconds = static_cast<double>(take.size()) / 16000.0;
  }

  double error_rate(const std::string& text) const {
    return tt::word_errors(reference, tt::split_words(text)).rate();
  }
};

EnglishTake& take() {
  static EnglishTake t;
  return t;
}

std::optional<base::json::Value> report(const vimse::test::ToolRun& r) {
  if (r.code != 0 || r.out.empty()) return std::nullopt;
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  auto parsed = base::json::parse(last.substr(0, last.size() - 1));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void BM_EnglishKeyUpToText60sP50Of5(benchmark::State& state) {
  EnglishTake& t = take();
  if (t.reference.empty()) return state.SkipWithError("the LibriVox recordings are not installed");
  double worst = 0, errors = 0;
  for (auto _ : state) {
    const auto r = report(t.tool.run({"--speed-test", "--transcribe-file", t.wav, "--model", "kvisl-sphinx-en-us",
                                      "--repeat", "5", "--json"}));
    if (!r || !r->find("p50_ms") || !r->find("p50_ms")->is_number())
      return state.SkipWithError("the speed test failed");
    for (const auto& run : r->find("runs")->as_array()) {
      worst = std::max(worst, run.find("key_up_to_text_ms")->as_f64());
      errors = std::max(errors, t.error_rate(run.find("raw")->as_string()));
    }
    state.SetIterationTime(r->find("p50_ms")->as_f64() / 1000.0);
  }
  state.counters["audio_s"] = t.seconds;
  state.counters["slowest_run_ms"] = worst;
  state.counters["worst_wer_pct"] = 100.0 * errors;
}
BENCHMARK(BM_EnglishKeyUpToText60sP50Of5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: the same WAV decoded whole by `--transcribe-file` (its decode time per run).
void BM_EnglishTranscribeFile60s(benchmark::State& state) {
  EnglishTake& t = take();
  if (t.reference.empty()) return state.SkipWithError("the LibriVox recordings are not installed");
  double errors = 0;
  for (auto _ : state) {
    const auto r = report(t.tool.run({"--transcribe-file", t.wav, "--model", "kvisl-sphinx-en-us", "--json"}));
    if (!r || !r->find("transcribe_ms")) return state.SkipWithError("the transcription failed");
    errors = t.error_rate(r->find("raw")->as_string());
    state.SetIterationTime(r->find("transcribe_ms")->as_array().front().as_f64() / 1000.0);
  }
  state.counters["audio_s"] = t.seconds;
  state.counters["wer_pct"] = 100.0 * errors;
}
BENCHMARK(BM_EnglishTranscribeFile60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The LibriVox set one recording at a time, as the recogniser's error rate is quoted.
void BM_LibriVoxSetErrorRate(benchmark::State& state) {
  EnglishTake& t = take();
  const auto recordings = tt::librivox_recordings();
  if (recordings.size() != 5) return state.SkipWithError("the LibriVox recordings are not installed");
  tt::WordErrors total;
  for (auto _ : state) {
    total = {};
    for (const auto& rec : recordings) {
      const auto r = report(t.tool.run({"--transcribe-file", rec.wav, "--model", "kvisl-sphinx-en-us", "--json"}));
      if (!r) return state.SkipWithError("the transcription failed");
      total += tt::word_errors(rec.reference, tt::split_words(r->find("raw")->as_string()));
    }
  }
  state.counters["wer_pct"] = 100.0 * total.rate();
}
BENCHMARK(BM_LibriVoxSetErrorRate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
