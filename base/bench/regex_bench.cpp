// Patterns in the style of the text passes over about 100 KB of dictated Norwegian.
// Run by hand: build with KVISLA_BENCHMARKS=ON and start base_bench --benchmark_filter=Regex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/regex.hpp"

namespace {

// Built once and shared by the benchmarks below, which therefore all search the same text.
const std::string& corpus() {
  static const std::string text = [] {
    const std::vector<std::string> words = {
        "møtet",  "starter", "klokka", "ti",     "og",       "vi",      "går",     "gjennom", "budsjettet", "for",
        "neste",  "år",      "Kari",   "sier",   "at",       "hun",     "sender",  "e-posten", "i",         "morgen",
        "blåbær", "gjør",    "det",    "nå",     "Ola",      "Nordmann", "tar",    "ansvar",  "på",         "kjøkkenet",
        "tjue",   "kroner",  "øh",     "liksom", "forhåpentligvis", "Åse", "påske", "Trøndelag", "sånn", "ja",
    };
    // These give the patterns below something to find: a spoken command, abbreviations before a
    // capital, an amount and a mark with a space before it.
    const std::vector<std::string> inserts = {
        ". ", ", ", " nytt avsnitt ", " f.eks. Bergen ", " 250 kroner ", " ny linje ", "! ", " ca. Tromsø ", " ?",
    };
    std::string out;
    // The fixed start repeats the same text on each run of one build.
    uint32_t state = 12345;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      // The low bits of this generator have short cycles, so the upper 24 are used.
      return state >> 8;
    };
    while (out.size() < 100 * 1024) {
      out += words[next() % words.size()];
      // About one word in seven is followed by an insert, which brings its own spacing; the others
      // get a single space. A word always stands between two inserts.
      out += (next() % 7 == 0) ? inserts[next() % inserts.size()] : " ";
    }
    return out;
  }();
  return text;
}

void BM_RegexFindIterWords(benchmark::State& state) {
  // Very many short matches: "e-posten" alone gives two, "e" and "posten", since the hyphen is no
  // word character. The pattern is compiled before the loop, so matching alone is timed.
  const auto re = base::Regex::must("\\b\\w+\\b");
  for (auto _ : state) benchmark::DoNotOptimize(re.find_iter(corpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexFindIterWords);

void BM_RegexFindIterCapitalised(benchmark::State& state) {
  // The hyphen stands last in the class and so means itself. With no \b in front, a match may
  // begin at any capital.
  const auto re = base::Regex::must("\\p{Lu}[\\p{L}-]*");
  for (auto _ : state) benchmark::DoNotOptimize(re.find_iter(corpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexFindIterCapitalised);

void BM_RegexReplaceAllCommand(benchmark::State& state) {
  // The white space on both sides goes with the command: "ja nytt avsnitt ti" becomes "ja", two
  // line feeds and "ti".
  const auto re = base::Regex::must("(?i)\\s*\\bnytt avsnitt\\b[,:]?\\s*");
  for (auto _ : state) benchmark::DoNotOptimize(re.replace_all(corpus(), "\n\n"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexReplaceAllCommand);

void BM_RegexReplaceAllAbbreviation(benchmark::State& state) {
  // Case is ignored inside the abbreviation groups only; the next word must still begin with a
  // capital. A match fills either group 1 or group 2, which is why the replacement names both:
  // "ca. Tromsø" puts "ca." in group 2 and "Tromsø" in group 3.
  const auto re = base::Regex::must(
      "\\b(?:((?i:bl\\.a|f\\.eks|pga|dvs|kl|jf|mht|iht|ift|ifm|t\\.o\\.m|f\\.o\\.m)\\.)|((?i:ca|inkl|ekskl|evt)\\.)) "
      "(\\p{Lu}\\p{Ll}*)\\b");
  for (auto _ : state) benchmark::DoNotOptimize(re.replace_all(corpus(), "$1$2 ${3}"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexReplaceAllAbbreviation);

void BM_RegexReplaceAllSpaceBeforeMark(benchmark::State& state) {
  // The " ?" insert is what this finds: "år ?" becomes "år?".
  const auto re = base::Regex::must("[ \\t]+([,.!?])");
  for (auto _ : state) benchmark::DoNotOptimize(re.replace_all(corpus(), "$1"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexReplaceAllSpaceBeforeMark);

void BM_RegexReplaceAllWithAmount(benchmark::State& state) {
  const auto re = base::Regex::must("(?i)\\b(\\d+) (?:kroner|kr)\\b");
  for (auto _ : state) {
    // Group 1 is not optional, so it is set in every match and can be read without a test. "250
    // kroner" becomes "250 kr".
    benchmark::DoNotOptimize(
        re.replace_all_with(corpus(), [](const base::Captures& c) { return std::string(c.get(1)->text) + " kr"; }));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_RegexReplaceAllWithAmount);

}  // namespace
