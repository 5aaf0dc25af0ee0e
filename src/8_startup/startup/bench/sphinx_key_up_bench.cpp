// Key-up to text of `kvisla --speed-test` on English takes of real speech with the bundled sphinx
// model, fed at real time, beside `--transcribe-file` of the same WAV in the same run (the batch
// decode: a run decodes the first utterance whole). The takes are made of the five LibriVox
// recordings: three of one utterance each (about 5, 10 and 20 s: recordings joined with their
// silent edges cut, so that no pause splits them; key-up comes 50 ms after the last word), and the
// 60 s take of the five recordings twice with a second's pause between them, the longest last.
// For each take it reports the median and the slowest of 5 dictations, the batch decode's time,
// and both word error rates against the transcripts; the last line gives both rates over all the
// takes. Run by hand (some 10 min): build with -DKVISLA_BENCHMARKS=ON; pin it to cores with
// taskset, as the engine worker inherits the mask.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "8_startup/startup/tests/tool_process.hpp"
#include "tools/speech_corpus.hpp"
#include "tools/wav_writer.hpp"

namespace {

namespace tt = transcribe::tools;

// A recording without its silent edges: 10 ms frames below a hundredth of the loudest frame's
// energy, but for 50 ms each side.
std::vector<float> without_silent_edges(const std::vector<float>& audio) {
  std::vector<double> energy;
  for (std::size_t at = 0; at + 160 <= audio.size(); at += 160) {
    double e = 0;
    for (std::size_t i = at; i < at + 160; ++i) e += static_cast<double>(audio[i]) * audio[i];
    energy.push_back(e);
  }
  const double floor = 0.01 * *std::max_element(energy.begin(), energy.end());
  std::size_t first = 0, last = energy.size();
  while (first < last && energy[first] < floor) ++first;
  while (last > first && energy[last - 1] < floor) --last;
  const std::size_t begin = first > 5 ? (first - 5) * 160 : 0, end = std::min(audio.size(), (last + 5) * 160);
  return {audio.begin() + static_cast<std::ptrdiff_t>(begin), audio.begin() + static_cast<std::ptrdiff_t>(end)};
}

struct Take {
  std::string name, wav;
  std::vector<std::string> reference;
  double seconds = 0;
};

struct Takes {
  vimse::test::ToolHome tool{"kvisla-sphinx-key-up-bench"};
  std::vector<Take> takes;
  tt::WordErrors streamed, batch;  // over every take measured

  Takes() {
    const auto recordings = tt::librivox_recordings();
    if (recordings.size() != 5) return;
    std::vector<std::vector<float>> audio;
    for (const auto& r : recordings) {
      auto a = tt::read_pcm16_wav(r.wav);
      if (!a) return;
      audio.push_back(std::move(*a));
    }
    const auto add = [&](std::string name, std::vector<float> samples, std::vector<std::string> reference) {
      Take t{name, (tool.root() / (name + ".wav")).string(), std::move(reference),
             static_cast<double>(samples.size()) / 16000.0};
      std::string error;
      if (tt::write_wav(t.wav, samples, 16000, tt::WavFormat::Pcm16, &error)) takes.push_back(std::move(t));
    };
    const auto one_utterance = [&](std::string name, std::vector<int> order) {
      std::vector<float> take(4800, 0.0f);  // 300 ms before the first word
      std::vector<std::string> reference;
      for (int i : order) {
        const auto speech = without_silent_edges(audio[i]);
        take.insert(take.end(), speech.begin(), speech.end());
        reference.insert(reference.end(), recordings[i].reference.begin(), recordings[i].reference.end());
      }
      take.resize(take.size() + 800, 0.0f);
      add(std::move(name), std::move(take), std::move(reference));
    };
    one_utterance("one utterance 5 s", {2});
    one_utterance("one utterance 10 s", {0, 1});
    one_utterance("one utterance 20 s", {0, 2, 3, 1});
    std::vector<float> take(24000, 0.0f);
    std::vector<std::string> reference;
    for (int round = 0; round < 2; ++round) {
      for (int i : {1, 2, 3, 4, 0}) {
        if (take.size() > 24000) take.resize(take.size() + 16000, 0.0f);
        take.insert(take.end(), audio[i].begin(), audio[i].end());
        reference.insert(reference.end(), recordings[i].reference.begin(), recordings[i].reference.end());
      }
    }
    add("60 s, ten utterances", std::move(take), std::move(reference));
  }
};

Takes& takes() {
  static Takes t;
  return t;
}

std::optional<base::json::Value> report(const vimse::test::ToolRun& r) {
  if (r.code != 0 || r.out.empty()) return std::nullopt;
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  auto parsed = base::json::parse(last.substr(0, last.size() - 1));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void BM_EnglishKeyUpToText(benchmark::State& state) {
  Takes& all = takes();
  if (all.takes.size() != 4) return state.SkipWithError("the LibriVox recordings are not installed");
  const Take& t = all.takes[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(t.name);
  double slowest = 0, batch_ms = 0;
  tt::WordErrors streamed, batch;
  for (auto _ : state) {
    const auto speed = report(all.tool.run({"--speed-test", "--transcribe-file", t.wav, "--model", "kvisl-sphinx-en-us",
                                            "--repeat", "5", "--json"}));
    if (!speed || !speed->find("p50_ms") || !speed->find("p50_ms")->is_number())
      return state.SkipWithError("the speed test failed");
    for (const auto& run : speed->find("runs")->as_array())
      slowest = std::max(slowest, run.find("key_up_to_text_ms")->as_f64());
    streamed = tt::word_errors(t.reference, tt::split_words(speed->find("runs")->as_array().front().find("raw")->as_string()));
    const auto file = report(all.tool.run({"--transcribe-file", t.wav, "--model", "kvisl-sphinx-en-us", "--json"}));
    if (!file || !file->find("transcribe_ms")) return state.SkipWithError("the batch decode failed");
    batch = tt::word_errors(t.reference, tt::split_words(file->find("raw")->as_string()));
    batch_ms = file->find("transcribe_ms")->as_array().front().as_f64();
    state.SetIterationTime(speed->find("p50_ms")->as_f64() / 1000.0);
  }
  all.streamed += streamed;
  all.batch += batch;
  state.counters["audio_s"] = t.seconds;
  state.counters["slowest_ms"] = slowest;
  state.counters["batch_ms"] = batch_ms;
  state.counters["streamed_wer_pct"] = 100.0 * streamed.rate();
  state.counters["batch_wer_pct"] = 100.0 * batch.rate();
}
BENCHMARK(BM_EnglishKeyUpToText)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Both word error rates over every take above (its time is nothing).
void BM_ErrorRatesOverTheTakes(benchmark::State& state) {
  for (auto _ : state) {
  }
  const Takes& all = takes();
  state.counters["words"] = static_cast<double>(all.batch.words);
  state.counters["streamed_wer_pct"] = 100.0 * all.streamed.rate();
  state.counters["batch_wer_pct"] = 100.0 * all.batch.rate();
}
BENCHMARK(BM_ErrorRatesOverTheTakes)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
