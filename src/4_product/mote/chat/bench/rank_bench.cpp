// The ranking of a chat question over 200 meetings of an hour's transcript each, against the
// tokens alone of the same passages in the same run (run by hand). The ranking should take at
// most 1.5 times what the tokens take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "4_product/mote/chat/passages.hpp"

namespace {

using kvisl::mote::chat::SokMote;

constexpr std::size_t kMeetings = 200;
constexpr std::size_t kWordsPerHour = 9000;
// Has to divide the words of an hour evenly: 9000 / 36 gives 250 full lines. A remainder would be
// lost, because a line is stored only when it is full.
constexpr std::size_t kWordsPerLine = 36;
// A fixed time in milliseconds instead of the clock, so the meetings have the same ages in every
// run.
constexpr std::int64_t kNow = 1'750'000'000'000;
// Shares words such as "budsjettet", "neste" and "kvartal" with the vocabulary and the summaries,
// so the ranking has plenty of matches to work through.
constexpr const char* kQuestion = "Hva ble besluttet om budsjettet for neste kvartal?";

const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = {
      "vi",        "skal",      "se",        "på",         "budsjettet", "for",       "neste",     "kvartal",
      "og",        "jeg",       "tror",      "at",         "kostnadene", "øker",      "fordi",     "prosjektet",
      "trenger",   "flere",     "folk",      "hvem",       "tar",        "ansvar",    "oppgaven",  "leveransen",
      "kunden",    "ønsker",    "møtet",     "fredag",     "mandag",     "planen",    "strategien", "salget",
      "økonomien", "regnskapet", "styret",   "beslutningen", "vedtatt",  "utsatt",    "ressursene", "teamet",
      "avdelingen", "ledelsen", "rapporten", "tallene",    "prosent",    "kroner",    "millioner", "tidsplanen",
      "risikoen",  "tiltakene", "løsningen", "systemet",   "integrasjonen", "testingen", "lanseringen", "markedet",
      "konkurrentene", "prisene", "avtalen",  "kontrakten", "leverandøren", "innkjøpet", "serveren", "skyen",
      "sikkerheten", "personvernet", "opplæringen", "rekrutteringen", "ansettelsen", "kontoret", "hjemmekontor",
      "reisen",    "kurset",    "konferansen", "presentasjonen", "dokumentet", "utkastet", "tilbakemeldingen",
      "ja",        "nei",       "altså",     "egentlig",   "liksom",     "veldig",    "litt",      "mye",
      "greit",     "bra",       "enig",      "uenig",      "spørsmål",   "svar",      "frist",     "uke"};
  return words;
}

// An hour of talk as lines of 36 words from a fixed pseudo-random walk through the words.
std::vector<std::string> hour_of_talk(std::uint32_t seed) {
  const auto& words = vocabulary();
  std::vector<std::string> lines;
  std::string line = "Du: ";
  // Unsigned arithmetic wraps at 32 bits, which the walk relies on. Seed 0 starts at 1, and the
  // same seed gives the same hour each time.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < kWordsPerHour; ++i) {
    x = x * 1664525u + 1013904223u;
    // The low eight bits are shifted away because they repeat quickly in a generator of this kind;
    // the lowest one just alternates.
    line += words[(x >> 8) % words.size()];
    if ((i + 1) % kWordsPerLine == 0) {
      line += '.';
      lines.push_back(std::move(line));
      // One bit of the state picks who speaks the next line. The assignment also gives the
      // moved-from string a known value again.
      line = (x & 0x100) ? "Andre 1: " : "Du: ";
    } else {
      line += ' ';
    }
  }
  return lines;
}

std::vector<SokMote> meetings() {
  std::vector<SokMote> out;
  for (std::size_t m = 0; m < kMeetings; ++m) {
    SokMote meeting;
    meeting.id = "20250101-100000-" + std::to_string(m);
    meeting.tittel = "Ukemøte " + std::to_string(m);
    meeting.navn = {"Ada Berg", "Per Olsen"};
    // The summary text has to stay at index 1, where passages() reads it.
    meeting.referat = {"## Kort fortalt", "Vi gikk gjennom budsjettet og planen for neste kvartal.", ""};
    meeting.transkript = hour_of_talk(static_cast<std::uint32_t>(m));
    // One day apart, in milliseconds: meeting 0 starts at kNow and meeting 199 starts 199 days
    // earlier.
    meeting.startet = kNow - static_cast<std::int64_t>(m) * 86'400'000;
    out.push_back(std::move(meeting));
  }
  return out;
}

// The passages the ranking cuts, written out: the summary and the transcript windows.
std::vector<std::string> passages(const std::vector<SokMote>& all) {
  std::vector<std::string> out;
  for (const SokMote& m : all) {
    out.push_back("Referat, Kort fortalt:\n" + m.referat[1]);
    // The comparison holds only as long as the window arguments here, and the heading put before
    // the summary above, follow what the ranking itself cuts.
    for (std::string& w : kvisl::mote::chat::window_lines(m.transkript, 700, 1)) out.push_back(std::move(w));
  }
  return out;
}

void BM_RankMeetingPassages(benchmark::State& state) {
  // Built before the loop, so making the meetings is not part of the measured time. DoNotOptimize
  // keeps the unused result from being optimised away.
  const std::vector<SokMote> all = meetings();
  for (auto _ : state) benchmark::DoNotOptimize(kvisl::mote::chat::rank_meeting_passages(all, kQuestion, kNow));
}
// Five repetitions with only the aggregates reported, such as mean and median, so one disturbed
// repetition stands out less.
BENCHMARK(BM_RankMeetingPassages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: the tokens of the same passages, one call each.
void BM_SearchTokensOfThePassages(benchmark::State& state) {
  const std::vector<std::string> texts = passages(meetings());
  // One iteration goes through all the passages, so its time can be set directly against one
  // ranking of all the meetings.
  for (auto _ : state)
    for (const std::string& text : texts) benchmark::DoNotOptimize(kvisl::mote::chat::search_tokens(text));
}
BENCHMARK(BM_SearchTokensOfThePassages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
