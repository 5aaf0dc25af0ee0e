// The live preview's work against the take's length: `kvisla --speed-test` on takes of 30 s,
// 2 min and 4 min fed at real time, with the bundled test model (which decodes whole pieces, like
// the product's dictation models; its takes are speech without a sentence's pause, which its
// stream never settles) and with the English recogniser (which streams; its takes are the five
// LibriVox recordings one after another, a second apart, as often as the length needs). For each
// take: the engine's compute over all the preview's revisions and the final answer (its time is
// the benchmark's), that work per second of audio, the time from key-up to text, the stream's
// pieces and the most audio one revision worked on, and how far the live text is from a batch
// decode of the same WAV (words that differ, in per cent of the batch's). Run by hand
// (some 15 min): build with -DKVISLA_BENCHMARKS=ON; the English takes need the recogniser's model
// and recordings, and are skipped without them. `--program=PATH` times another build's kvisla (an
// older one, to compare) in place of this build's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "8_startup/startup/tests/tool_process.hpp"
#include "tools/speech_corpus.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace {

namespace tt = transcribe::tools;

constexpr int kLengths[] = {30, 120, 240};

struct Takes {
  vimse::test::ToolHome tool{"kvisla-live-preview-bench"};

  // The take's WAV, written on first use; empty when it cannot be made.
  std::string wav(bool english, int seconds) {
    const std::string path = (tool.root() / ((english ? "en-" : "tone-") + std::to_string(seconds) + ".wav")).string();
    if (std::filesystem::exists(path)) return path;
    const std::size_t length = static_cast<std::size_t>(seconds) * 16000;
    std::vector<float> samples;
    if (english) {
      std::vector<std::vector<float>> audio;
      for (const auto& r : tt::librivox_recordings())
        if (auto a = tt::read_pcm16_wav(r.wav)) audio.push_back(std::move(*a));
      if (audio.empty()) return {};
      for (std::size_t i = 0; samples.size() < length; ++i) {
        samples.resize(samples.size() + 16000, 0.0f);
        samples.insert(samples.end(), audio[i % audio.size()].begin(), audio[i % audio.size()].end());
      }
    } else {
      std::string words;
      while (tt::encode_tones(words).samples.size() < length) words += " dette er en lang diktering uten pause";
      samples = tt::encode_tones(words).samples;
    }
    samples.resize(length, 0.0f);
    std::string error;
    if (!tt::write_wav(path, samples, 16000, tt::WavFormat::Pcm16, &error)) return {};
    return path;
  }
};

Takes& takes() {
  static Takes t;
  return t;
}

// The seconds of "Live preview finalized in {}s model compute" in the run's log.
std::optional<double> preview_work_s(const std::string& log) {
  constexpr std::string_view kLine = "Live preview finalized in ";
  const auto at = log.rfind(kLine);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(log.substr(at + kLine.size()));
}

// The pieces and the longest open audio (ms) of "Live preview pieces: {}, the longest revision on
// {} ms of open audio" (none from a build that does not write the line).
std::optional<std::pair<double, double>> pieces_and_longest_open(const std::string& log) {
  constexpr std::string_view kPieces = "Live preview pieces: ", kLongest = ", the longest revision on ";
  const auto at = log.rfind(kPieces);
  if (at == std::string::npos) return std::nullopt;
  const auto longest = log.find(kLongest, at);
  if (longest == std::string::npos) return std::nullopt;
  return std::pair{std::stod(log.substr(at + kPieces.size())), std::stod(log.substr(longest + kLongest.size()))};
}

void BM_LivePreviewWork(benchmark::State& state) {
  const bool english = state.range(0) == 1;
  const int seconds = static_cast<int>(state.range(1));
  const std::string wav = takes().wav(english, seconds);
  if (wav.empty()) return state.SkipWithError("the take could not be made (the LibriVox recordings?)");
  state.SetLabel(std::string(english ? "English recogniser, " : "test model, ") + std::to_string(seconds) + " s");
  double work = 0, key_up = 0;
  for (auto _ : state) {
    const vimse::test::ToolRun r = takes().tool.run(
        {"--speed-test", "--transcribe-file", wav, "--model", english ? "kvisl-sphinx-en-us" : "kvisl-tone-test", "--json"},
        {"VIMSE_LOG=info"});
    auto report = base::json::parse(r.code == 0 && !r.out.empty() ? r.out.substr(0, r.out.size() - 1) : "{}");
    const auto found = preview_work_s(r.err);
    if (!report || !report->find("p50_ms") || !report->find("p50_ms")->is_number() || !found)
      return state.SkipWithError("the speed test failed or streamed nothing");
    work = *found;
    key_up = report->find("p50_ms")->as_f64();
    if (auto pieces = pieces_and_longest_open(r.err)) {
      state.counters["pieces"] = pieces->first;
      state.counters["longest_open_s"] = pieces->second / 1000.0;
    }
    // Whether the preview's text is the batch decode's: the stream's pieces lose no word.
    const vimse::test::ToolRun batch = takes().tool.run(
        {"--transcribe-file", wav, "--model", english ? "kvisl-sphinx-en-us" : "kvisl-tone-test", "--json"});
    auto file = base::json::parse(batch.code == 0 && !batch.out.empty() ? batch.out.substr(0, batch.out.size() - 1) : "{}");
    const auto* runs = report->find("runs");
    if (file && file->find("raw") && runs && !runs->as_array().empty() && runs->as_array().front().find("raw")) {
      const auto live = tt::split_words(runs->as_array().front().find("raw")->as_string());
      const auto whole = tt::split_words(file->find("raw")->as_string());
      state.counters["words_unlike_batch_pct"] = 100.0 * tt::word_errors(whole, live).rate();
    }
    state.SetIterationTime(work);
  }
  state.counters["audio_s"] = seconds;
  state.counters["work_per_audio_s"] = work / seconds;
  state.counters["key_up_to_text_ms"] = key_up;
}

void lengths(benchmark::internal::Benchmark* b) {
  for (int english : {0, 1})
    for (int seconds : kLengths) b->Args({english, seconds});
}
BENCHMARK(BM_LivePreviewWork)->Apply(lengths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--program=")) takes().tool.use_program(std::string(arg.substr(10)));
    else rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
