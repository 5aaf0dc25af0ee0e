// process_text over a dictation of about 2,000 words (fillers, numbers, names, corrections,
// commands), with the default seeded state, at levels l2 and l3 and kind codes 0, 1 and 3.
// Reports microseconds per 100 words; the first use of every built-in slot and word set is timed
// once, before the runs. Run by hand: build with -DKVISLA_BENCHMARKS=ON (RelWithDebInfo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>

#include "builtin_pattern.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"

namespace {

using namespace kvisl_text;

constexpr const char* kSentences[] = {
    "eh jeg tror vi må ta det på mandag 17.5 klokka ni tretti",
    "hei ola takk for sist det var veldig hyggelig å se deg igjen",
    "vi møtes klokka tre nei vent klokka fire hos espen i skien",
    "det koster to hundre og femti kroner eks moms komma og vi trenger tre kilo mel",
    "æ trur itj det går så bra i morgen men vi får se",
    "på nittitallet bodde vi i bergen og så flyttet vi til oslo",
    "kan du sende en e-post til kari krøll alfa nordmann punktum no",
    "ehm altså liksom vi vet jo ikke helt hva vi skal gjøre ny linje",
    "ring meg på nummer nitti to tretti fire femti seks sytti åtte",
    "Skriv det mer formelt. Vi sees fredag 3.2. Da kommer vi med kake",
    "mmm jeg jeg jeg mener at vi kanskje burde vente litt f eks til neste uke",
    "vi kjøpte en en ny bil som er rød og den kostet femti tusen",
    "ha en fin helg hilsen kari",
};

std::string dictation() {
  std::string text;
  std::size_t words = 0;
  for (std::size_t i = 0; words < 2000; ++i) {
    const std::string sentence = kSentences[i % std::size(kSentences)];
    text += (text.empty() ? "" : " ") + sentence;
    words += 1 + static_cast<std::size_t>(std::count(sentence.begin(), sentence.end(), ' '));
  }
  return text;
}

std::size_t word_count(const std::string& text) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
}

const SeededDictionary& seeded() {
  static const SeededDictionary d = seed_default_dictionary({});
  return d;
}

PipelineOptions options(std::uint8_t level, std::uint8_t kind) {
  PipelineOptions o;
  o.group_four_digits = 1;
  o.small_numbers_as_words = 1;
  o.message_layout = 1;
  o.style = 1;
  o.level = level;
  o.kind_code = kind;
  return o;
}

void BM_ProcessText(benchmark::State& state) {
  static const std::string text = dictation();
  const PipelineOptions o = options(static_cast<std::uint8_t>(state.range(0)), static_cast<std::uint8_t>(state.range(1)));
  const double words = static_cast<double>(word_count(text));
  // Processor time, so that other builds on the machine do not count.
  double total_us = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    benchmark::DoNotOptimize(process_text(seeded(), text, {}, o));
    total_us += static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC;
  }
  state.counters["us_per_100_words"] = total_us / static_cast<double>(state.iterations()) / words * 100.0;
}
BENCHMARK(BM_ProcessText)
    ->ArgsProduct({{1, 2}, {0, 1, 3}})
    ->ArgNames({"level", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // First use: the seeded state, every built-in slot and word set, then one run per setting.
  const std::clock_t start = std::clock();
  seeded();
  for (const BuiltinSlotBase* slot : builtin_slots()) slot->build();
  for (std::uint8_t level : {1, 2})
    for (std::uint8_t kind : {0, 1, 3}) process_text(seeded(), "eh jeg tror det går bra", {}, options(level, kind));
  const double first_ms = static_cast<double>(std::clock() - start) * 1e3 / CLOCKS_PER_SEC;
  std::printf("first use of every slot and word set: %.1f ms (budget 250 ms)\n", first_ms);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
