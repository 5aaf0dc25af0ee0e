// The quote check of one long answer element against a three-hour meeting: a transcript of 27,000
// words in 770 segments drawn from a fixed word list with a fixed seed, and a 2,000-word quote in
// two forms: transcript words never three in a row, and one holding a 1,500-word run of the
// transcript. Beside them, as reference, building the transcript's index and the same two calls
// for a 20-word quote.
#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "2_tools/referat/quote_check.hpp"

namespace {

using namespace kvisl::referat;

// Words are drawn by their place in the list, so one that stands twice, such as «vi» or «uke»,
// comes up twice as often.
constexpr std::string_view kWords[] = {
    "vi",       "skal",     "sende",   "tilbudet", "til",      "kommunen", "på",      "fredag",  "og",
    "så",       "tar",      "resten",  "av",       "saken",    "neste",    "uke",     "etter",   "møtet",
    "budsjett", "styret",   "vedtok",  "forslag",  "om",       "nye",      "lokaler", "det",     "er",
    "en",       "god",      "ide",     "men",      "vi",       "må",       "se",      "på",      "kostnaden",
    "hun",      "sa",       "at",      "han",      "kunne",    "ta",       "ansvaret", "for",    "rapporten",
    "innen",    "mars",     "april",   "prosjekt", "gruppe",   "leder",    "møte",    "referat", "sak",
    "frist",    "plan",     "arbeid",  "oppgave",  "avtale",   "kontrakt", "leverandør", "pris", "kroner",
    "million",  "tusen",    "prosent", "økning",   "kutt",     "skole",    "barnehage", "vei",   "bygg",
    "tomt",     "regulering", "høring", "uttalelse", "innspill", "beboere", "naboer", "trafikk", "parkering",
    "ja",       "nei",      "kanskje", "greit",    "enig",     "uenig",    "spørsmål", "svar",   "forklaring",
    "neste",    "punkt",    "første",  "andre",    "tredje",   "siste",    "gang",    "tid",     "dag",
    "uke",      "måned",    "år",      "høst",     "vår",      "sommer",   "vinter",  "økonomi", "drift",
    "vedlikehold", "investering", "lån", "renter",  "skatt",    "avgift",   "gebyr",   "inntekt", "utgift",
};
constexpr std::size_t kWordCount = std::size(kWords);

// The constructor fills the members in order, since each stage reads the one before: words, then
// segments and index, then the quotes. One generator serves both the transcript and the quotes, so
// an added or removed draw changes everything drawn after it.
struct Meeting {
  std::vector<std::string> words;  // the transcript's words in order
  TranscriptIndex index;
  std::string scattered;  // 2,000 transcript words, never three in a row
  std::string long_run;   // 2,000 words around a 1,500-word run of the transcript
  std::string short_run;  // 20 words of the transcript

  Meeting() {
    // The seed repeats the same texts from run to run with one standard library; another library's
    // uniform_int_distribution may map the same generator output to other words.
    std::mt19937 rng(20240514);
    std::uniform_int_distribution<std::size_t> pick(0, kWordCount - 1);
    for (int i = 0; i < 27000; ++i) words.emplace_back(kWords[pick(rng)]);

    // 770 segments: 50 of 36 words and 720 of 35.
    std::vector<TranscriptSegment> segments;
    std::size_t at = 0;
    for (std::size_t s = 0; s < 770; ++s) {
      // 50 * 36 + 720 * 35 = 27,000, so the segments use up the words exactly. Changed counts must
      // not add up to more, or words[at + k] reads past the end.
      const std::size_t n = s < 50 ? 36 : 35;
      std::string text;
      for (std::size_t k = 0; k < n; ++k) text += (k ? " " : "") + words[at + k];
      text += '.';
      at += n;
      char sid[16];
      std::snprintf(sid, sizeof sid, "S%04zu", s + 1);
      segments.push_back({sid, std::string("[") + sid + " ~00:00] " + text, text});
    }
    index = index_transcript(std::move(segments));

    // Holds each run of three neighbouring words in the transcript, across segment borders too, so
    // the quote below can be kept clear of them.
    std::set<std::tuple<std::string, std::string, std::string>> triples;
    for (std::size_t i = 2; i < words.size(); ++i) triples.emplace(words[i - 2], words[i - 1], words[i]);
    std::vector<std::string> quote;
    while (quote.size() < 2000) {
      std::string w(kWords[pick(rng)]);
      const std::size_t q = quote.size();
      // A word that would complete a transcript triple is drawn again. Checking it against the two
      // words before it covers every window of three in the quote. With over a hundred distinct
      // words there are more than a million possible triples and fewer than 27,000 are taken, so
      // redraws are rare and the loop ends.
      if (q >= 2 && triples.count({quote[q - 2], quote[q - 1], w})) continue;
      quote.push_back(std::move(w));
    }
    scattered = join(quote, 0, quote.size());
    // 250 + 1,500 + 250 = 2,000 words, the same length as the scattered quote, so the two forms
    // differ in their matches and not in size. The run spans more than forty segments.
    long_run = join(quote, 0, 250) + " " + join(words, 12000, 13500) + " " + join(quote, 250, 500);
    // Word 20,000 opens segment S0571, as 1,800 + 520 * 35 = 20,000, so these 20 words lie within
    // one segment.
    short_run = join(words, 20000, 20020);
  }

  // Takes the half-open range from..to; the caller keeps to within ws.size().
  static std::string join(const std::vector<std::string>& ws, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (i > from ? " " : "") + ws[i];
    return out;
  }
};

// Built on the first call and then shared by the benchmarks. Each of them calls it before its
// timed loop, so the construction is not measured.
const Meeting& meeting() {
  static const Meeting m;
  return m;
}

// 0 is the scattered quote, 1 the long run and any other number the short one. The label below
// repeats this mapping and must change with it. The reference stays valid because the meeting is
// static.
const std::string& quote_of(int form) {
  const Meeting& m = meeting();
  return form == 0 ? m.scattered : form == 1 ? m.long_run : m.short_run;
}

void label(benchmark::State& state, int form) {
  state.SetLabel(form == 0 ? "2000 words, never three in a row" : form == 1 ? "2000 words, a 1500-word run" : "20 words");
}

// The segments are copied out before timing starts and passed without a move, so each iteration
// indexes the full list.
void BM_IndexTranscript(benchmark::State& state) {
  std::vector<TranscriptSegment> segments = meeting().index.segments;
  for (auto _ : state) benchmark::DoNotOptimize(index_transcript(segments));
  state.SetLabel("27000 words, 770 segments");
}
BENCHMARK(BM_IndexTranscript)->Unit(benchmark::kMillisecond);

void BM_QuoteStatus(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  const std::string& quote = quote_of(form);
  QuoteStatus status{};
  for (auto _ : state) benchmark::DoNotOptimize(status = quote_status(meeting().index.whole_text, quote));
  label(state, form);
  // Reports the outcome beside the time: 0 when the last call found nothing, else 1. It shows
  // whether a form still takes the path it was made for.
  state.counters["delvis_or_better"] = status == QuoteStatus::ikke_funnet ? 0 : 1;
}
BENCHMARK(BM_QuoteStatus)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Times the whole step from a JSON item to a point, with the item built once outside the loop. The
// point is overwritten in each iteration, and the last one supplies the counter, where -1 means
// that no source segment was set.
void BM_PointFromItem(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  base::json::Value item = base::json::Value::object();
  item.set("tekst", "Et punkt");
  item.set("sitat", quote_of(form));
  Punkt p;
  for (auto _ : state) benchmark::DoNotOptimize(p = point_from_item(item, Typ::poeng, meeting().index));
  label(state, form);
  state.counters["source"] = p.source_segment ? static_cast<double>(*p.source_segment) : -1;
}
BENCHMARK(BM_PointFromItem)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
