// The strict reader against nlohmann's own DOM parse of the same ~1 MB document (history-like
// records with Norwegian text, numbers of every kind and nested settings objects).
// Run by hand: build with KVISLA_BENCHMARKS=ON and start base_bench --benchmark_filter=Json.
// BM_JsonParseRatio reports strict/nlohmann; it must stay at or below 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace {

// Built on the first call and kept for the whole process, so every benchmark here reads the same
// bytes and the sizes they report agree.
const std::string& document() {
  static const std::string text = [] {
    const std::vector<std::string> words = {
        "møtet", "starter", "klokka", "ti", "og", "vi", "går", "gjennom", "budsjettet", "for", "neste", "år",
        "Kari", "sier", "at", "hun", "sender", "e-posten", "i", "morgen", "blåbær", "\\\"sitat\\\"", "\\n",
        "Tromsø", "påske", "ca.", "250", "kroner", "\\u00e6", "forhåpentligvis"};
    // A fixed start makes each run of one build produce the same document, which keeps its timings
    // comparable.
    std::uint32_t state = 2024;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      // The state wraps modulo 2^32, and the low bits of such a generator repeat after few steps.
      // Dropping eight of them leaves 24 bits that serve better for the small remainders taken
      // below.
      return state >> 8;
    };
    auto sentence = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += words[next() % words.size()];
      }
      return s;
    };
    std::string out = "{\"version\": 3, \"entries\": [\n";
    // The size is tested before each record, so the last one is written whole and the text ends
    // somewhat past 1048576 bytes.
    for (int i = 0; out.size() < 1024 * 1024; ++i) {
      if (i) out += ",\n";
      // About one record in three gets a post-processed text and the others null. The fraction's
      // digits are not padded, so a draw of 42 gives 0.42; that is still a valid JSON number.
      out += "  {\"id\": " + std::to_string(100000 + i) + ", \"timestamp\": " + std::to_string(1700000000 + i * 37) +
             ", \"file_name\": \"kvisla-" + std::to_string(1700000000 + i) + ".wav\"" +
             ", \"transcription_text\": \"" + sentence(12 + static_cast<int>(next() % 20)) + "\"" +
             ", \"post_processed_text\": " + (next() % 3 ? "null" : "\"" + sentence(8) + "\"") +
             ", \"saved\": " + (next() % 2 ? "true" : "false") +
             ", \"duration_ms\": " + std::to_string(next() % 90000) +
             ", \"confidence\": 0." + std::to_string(next() % 1000000) +
             ", \"offset\": -" + std::to_string(next() % 5000) +
             ", \"levels\": [0.25, 1e-3, " + std::to_string(next() % 100) + ".5, -2.75e2]" +
             ", \"settings\": {\"language\": \"nb\", \"model\": \"small-q5\", \"gpu\": " +
             (next() % 2 ? "true" : "false") + ", \"tags\": [\"a\", \"b\", \"" + words[next() % words.size()] + "\"]}}";
    }
    out += "\n]}";
    return out;
  }();
  return text;
}

void BM_JsonParseStrict(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = base::json::parse(doc);
    // A refused document marks the run as failed, so the time of an early exit is not reported as
    // a parse time.
    if (!v) state.SkipWithError(v.error().to_string().c_str());
    // Nothing reads the result, so this keeps the compiler from dropping the parse.
    benchmark::DoNotOptimize(v);
  }
  // Bytes over all iterations, from which the library reports the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParseStrict)->Unit(benchmark::kMillisecond);

void BM_JsonParseNlohmannDom(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParseNlohmannDom)->Unit(benchmark::kMillisecond);

// Both parses in turn, so the ratio is taken under the same conditions.
void BM_JsonParseRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& doc = document();
  Clock::duration strict{}, dom{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      // The inner scope destroys the tree before t1 is read, so the cost of freeing it counts for
      // the parser that built it. The second parse is scoped in the same way.
      auto v = base::json::parse(doc);
      benchmark::DoNotOptimize(v);
    }
    auto t1 = Clock::now();
    {
      auto v = nlohmann::json::parse(doc);
      benchmark::DoNotOptimize(v);
    }
    auto t2 = Clock::now();
    strict += t1 - t0;
    dom += t2 - t1;
  }
  // Sums are divided, so longer iterations weigh more. The conversion to double matters: durations
  // with whole ticks would divide to a whole number, and 3 s over 4 s would give 0 in place of
  // 0.75.
  state.counters["strict_over_nlohmann"] =
      std::chrono::duration<double>(strict).count() / std::chrono::duration<double>(dom).count();
  state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
// At least two seconds of iterations, to even out the noise in the ratio.
BENCHMARK(BM_JsonParseRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JsonWriteCompact(benchmark::State& state) {
  // Parsed once, outside the loop, so that only the writing is timed.
  const auto tree = base::json::parse(document());
  for (auto _ : state) {
    auto s = base::json::to_string(*tree);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_JsonWriteCompact)->Unit(benchmark::kMillisecond);

void BM_JsonWriteNlohmann(benchmark::State& state) {
  const auto tree = nlohmann::json::parse(document());
  for (auto _ : state) {
    // Without an indent argument dump() writes compact text, to match the benchmark above.
    auto s = tree.dump();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_JsonWriteNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
