// The guards' share of one whole-text polish: the guard driver on a 600-word dictation whose
// answer has ten sentences that the guards refuse (each also with good edits to salvage) and a
// hearing that differs. The smallest whole-text allowance is 3.97 s; the guards should stay far
// below 200 ms of it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvisl/polish/helhet/mod.hpp"

namespace {

struct Texts {
  std::string dictated;
  std::string answer;
  std::string hearing;
};

// 50 sentences of 12 words; every fifth one the model changes a pronoun (refused) beside a near
// change and a comma (salvageable), and the hearing vouches for the near change, so the salvage
// pass runs twice; the others the model gives a comma.
Texts make_texts() {
  Texts t;
  for (int s = 0; s < 50; ++s) {
    const std::string rest = " og vi så saken " + std::to_string(s);
    const bool refused = s % 5 == 2;
    t.dictated += "Hun kasta ballen til han i går" + rest + ". ";
    t.hearing += std::string(refused ? "hun kastet" : "hun kasta") + " ballen til han i går" + rest + " ";
    t.answer += std::string(refused ? "Hun kastet ballen til henne" : "Hun kasta ballen til han") + " i går," + rest + ". ";
  }
  return t;
}

void BM_GuardModelText(benchmark::State& state) {
  const Texts t = make_texts();
  const kvisl::helhet::BuiltTermIndex terms = kvisl::helhet::build_term_index({{"Fjordbyen", {"fjordbyn"}}});
  std::size_t words = 0;
  for (char c : t.dictated) words += c == ' ';
  state.counters["words"] = static_cast<double>(words);
  for (auto _ : state) {
    auto r = kvisl::helhet::guard_model_text(t.dictated, t.answer, terms.index, terms.protected_terms, t.hearing, true);
    if (!r) state.SkipWithError("the guards failed");
    else {
      state.counters["kept"] = static_cast<double>(r->sentences_kept);
      state.counters["salvaged"] = static_cast<double>(r->salvaged);
      state.counters["heard"] = static_cast<double>(r->heard);
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GuardModelText)->Unit(benchmark::kMillisecond);

}  // namespace
