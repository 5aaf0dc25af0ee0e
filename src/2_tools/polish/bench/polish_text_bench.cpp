// The rule-based share of one piece-wise polish call: the punctuation step, the change comparison
// and the rules text on a 48-word piece and a model's answer for it. The chain's budget is 600 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "2_tools/polish/punct/punct.hpp"
#include "2_tools/polish/text/rules.hpp"
#include "2_tools/polish/compare/compare.hpp"

namespace {

const std::string kPiece =
    "ja så eh jeg tenkte at vi kunne ta møtet på mandag hvis det passer for deg og Per kan du sende meg "
    "tilbudet før lunsj så jeg rekker å lese det vi må se på budsjettet for fase to og sjekke om "
    "de 10\u00A0000 kronene holder";
const std::string kAnswer =
    "Ja, så jeg tenkte at vi kunne ta møtet på mandag, hvis det passer for deg og Per. Kan du sende meg "
    "tilbudet før lunsj, så jeg rekker å lese det? Vi må se på budsjettet for fase to og sjekke om "
    "de 10 000 kronene holder.";

void BM_PieceRules(benchmark::State& state) {
  const std::vector<std::string> terms = {"Kvisla", "Per"};
  for (auto _ : state) {
    std::string rules = kvisl::apply_text_rules(kAnswer);
    auto kinds = kvisl::classify_changes(kPiece, rules);
    auto punct = kvisl::punctuate_from_answer(kPiece, rules, terms);
    benchmark::DoNotOptimize(kinds);
    benchmark::DoNotOptimize(punct);
  }
}
BENCHMARK(BM_PieceRules)->Unit(benchmark::kMicrosecond);

}  // namespace
