// The guards' share of one whole-text polish: the guard driver on dictations of 600, 1,200, 3,600
// and 7,200 words whose answer has a refused sentence in every five (each also with good edits to
// salvage) and a hearing that differs; beside it, as the reference, the normaliser on the same
// dictated text. The smallest whole-text allowance is 3.97 s; the guards should stay below 200 ms
// of it at 600 words and below 300 ms at 3,600, and take about the same time per word at 600 and
// 7,200 words (within a factor of 2). Run by hand: build with -DKVISLA_BENCHMARKS=ON in an
// optimised build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "2_tools/polish/helhet/mod.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"

namespace {

struct Texts {
  std::string dictated;
  std::string answer;
  std::string hearing;
};

// Sentences of 12 words; every fifth one the model changes a pronoun (refused) beside a near
// change and a comma (salvageable), and the hearing vouches for the near change, so the salvage
// pass runs twice; the others the model gives a comma.
Texts make_texts(int sentences) {
  Texts t;
  for (int s = 0; s < sentences; ++s) {
    const std::string rest = " og vi så saken " + std::to_string(s);
    const bool refused = s % 5 == 2;
    t.dictated += "Hun kasta ballen til han i går" + rest + ". ";
    t.hearing += std::string(refused ? "hun kastet" : "hun kasta") + " ballen til han i går" + rest + " ";
    t.answer += std::string(refused ? "Hun kastet ballen til henne" : "Hun kasta ballen til han") + " i går," + rest + ". ";
  }
  return t;
}

std::size_t word_count(const std::string& text) {
  std::size_t words = 0;
  for (char c : text) words += c == ' ';
  return words;
}

void BM_GuardModelText(benchmark::State& state) {
  const Texts t = make_texts(static_cast<int>(state.range(0)) / 12);
  const kvisl::helhet::BuiltTermIndex terms = kvisl::helhet::build_term_index({{"Fjordbyen", {"fjordbyn"}}});
  state.counters["words"] = static_cast<double>(word_count(t.dictated));
  for (auto _ : state) {
    auto r = kvisl::helhet::guard_model_text(t.dictated, t.answer, terms.index, terms.protected_terms, t.hearing, true);
    if (!r) {
      state.SkipWithError("the guards failed");
    } else {
      state.counters["kept"] = static_cast<double>(r->sentences_kept);
      state.counters["salvaged"] = static_cast<double>(r->salvaged);
      state.counters["heard"] = static_cast<double>(r->heard);
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GuardModelText)->Arg(600)->Arg(1200)->Arg(3600)->Arg(7200)->Unit(benchmark::kMillisecond);

// The reference: the normaliser on the same dictated text, at level l3 for a document.
void BM_NormaliserReference(benchmark::State& state) {
  const Texts t = make_texts(static_cast<int>(state.range(0)) / 12);
  static const kvisl_text::SeededDictionary dictionary = kvisl_text::seed_default_dictionary({});
  kvisl_text::PipelineOptions o;
  o.level = 2;
  o.kind_code = 3;
  o.style = 1;
  state.counters["words"] = static_cast<double>(word_count(t.dictated));
  for (auto _ : state) benchmark::DoNotOptimize(kvisl_text::process_text(dictionary, t.dictated, {}, o));
}
BENCHMARK(BM_NormaliserReference)->Arg(600)->Arg(1200)->Arg(3600)->Arg(7200)->Unit(benchmark::kMillisecond);

}  // namespace
