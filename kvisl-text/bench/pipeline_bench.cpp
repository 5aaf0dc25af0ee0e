// process_text over a dictation of about 2,000 words (fillers, numbers, names, corrections,
// commands), with the default seeded state, at levels l2 and l3 and kind codes 0, 1 and 3; over a
// corpus of 30 ordinary dictations of about 20 words each, one call per dictation; the same texts
// through fold_white_space alone as a reference measured in the same run; the 2,000-word text
// repeated to 8,000 and 100,000 words at l3 (time per word should not grow with the length); a
// text of 100,000 words of ordinary written sentences at l3 with the options of the command-line
// tool, with its own reference; and inputs built to make patterns backtrack. Reports microseconds per 100 words (per word for the
// long texts, milliseconds per input for the hostile ones); the first use of every built-in slot
// and word set is timed once, before the runs. Run by hand: build with -DKVISLA_BENCHMARKS=ON
// (RelWithDebInfo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <span>
#include <cstdio>
#include <string>

#include "builtin_pattern.hpp"
#include "norm.hpp"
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

// Ordinary dictations as the speech engine hands them over: e-mails, messages and notes.
constexpr const char* kDictations[] = {
    "hei kari takk for møtet i går jeg sender deg referatet i løpet av dagen så kan du se over det",
    "vi har dessverre ikke fått svar fra leverandøren ennå så jeg foreslår at vi venter til neste uke",
    "kan du ringe meg når du har tid jeg lurer på noe angående fakturaen som kom forrige måned",
    "husk å kjøpe melk og brød på vei hjem og så må vi huske at tannlegen har flyttet timen",
    "jeg er litt forsinket fordi toget står stille men jeg regner med å være der om et kvarter",
    "styret har bestemt at årsmøtet blir holdt i kantinen og alle medlemmer er velkomne til å delta",
    "takk for en fin kveld det var hyggelig å se dere igjen og maten var helt nydelig",
    "vi må løse dette problemet før fristen ellers risikerer vi å miste kunden og det har vi ikke råd til",
    "rapporten viser at salget har økt jevnt gjennom hele året og at kundene er mer fornøyde enn før",
    "jeg har lagt ved kontrakten og ber deg signere den og sende den tilbake så snart som mulig",
    "møtet er flyttet til torsdag fordi flere av deltakerne er på reise resten av uka",
    "kan vi ta en prat om budsjettet jeg tror vi må gjøre noen endringer før vi legger det fram",
    "hun fortalte at prosjektet går etter planen men at de trenger flere folk til testingen",
    "beklager at jeg ikke svarte i går jeg satt i møter hele dagen og rakk ikke å lese e-posten",
    "vi ser etter en ny medarbeider som kan jobbe med kundeservice og som liker å snakke med folk",
    "det blir sol og pent vær i morgen så vi kan godt spise lunsj ute hvis alle har lyst",
    "jeg har snakket med banken og de sier at lånet blir godkjent i løpet av neste uke",
    "barna skal på leirskole i mai og vi foreldre må betale innen utgangen av måneden",
    "kommunen har fått mange klager på støyen fra byggeplassen og vurderer nå å begrense arbeidstiden",
    "vil du være med på kino på fredag det går en ny film som skal være veldig bra",
    "jeg trenger hjelp til å sette opp den nye skriveren fordi den ikke vil koble seg til nettet",
    "vi har mye å gjøre denne uken så jeg foreslår at vi utsetter opplæringen til over helgen",
    "legen sa at jeg må hvile noen dager og at jeg bør unngå tunge løft en stund framover",
    "takk for tilbudet vi har sett på det og kommer tilbake til deg med et svar i morgen",
    "prisene på strøm har steget mye i vinter og mange husholdninger sliter med å betale regningene",
    "vi må be alle ansatte om å levere timelistene sine innen fredag slik at lønna kommer i tide",
    "jeg liker ikke denne løsningen fordi den blir for dyr og tar for lang tid å gjennomføre",
    "bussen var full i dag morges så jeg måtte vente på den neste og kom for sent på jobb",
    "har du mulighet til å se på presentasjonen min før møtet jeg vil gjerne ha noen innspill",
    "vi takker for samarbeidet i år og ønsker alle en god jul og et godt nytt år",
};

// Ordinary sentences as a recogniser that writes marks and capitals hands them over: what a long
// text mostly is, without the commands, fillers and corrections of the dictation above.
constexpr const char* kOrdinarySentences[] = {
    "Vi hadde et godt møte med kunden i går, og de var fornøyde med forslaget vårt.",
    "Kan du sende meg tilbudet før lunsj, slik at jeg rekker å lese det før møtet?",
    "Jeg har snakket med Kari om saken, og hun mener vi bør vente til etter sommeren.",
    "Det regnet hele helgen, så vi ble sittende inne og spille kort med barna.",
    "Prosjektet er forsinket fordi leverandøren ikke har levert delene de lovet.",
    "Husk at foreldremøtet er på tirsdag klokken sju i gymsalen på skolen.",
    "Vi trenger flere frivillige til dugnaden, så spør gjerne naboene dine om de kan hjelpe.",
    "Etter mye om og men har styret endelig godkjent budsjettet for neste år.",
    "Jeg kommer litt senere i dag, for bilen må på verksted og skal ha nye dekk.",
    "Har du lest rapporten som kom i forrige uke, eller skal jeg sende den på nytt?",
    "Mange av de ansatte ønsker å jobbe hjemmefra én eller to dager i uken.",
    "Ola fortalte at de har kjøpt hus i Bergen og skal flytte dit til høsten.",
    "Vi må rydde på lageret før varetellingen, ellers finner vi ingenting.",
    "Kommunen planlegger en ny gang- og sykkelvei langs hovedveien gjennom sentrum.",
    "Takk for hjelpen med flyttingen, det hadde vi aldri klart alene.",
    "Jeg lurer på om vi skal bestille bord på restauranten eller lage mat hjemme.",
    "Legekontoret ringte og sa at timen min er flyttet til neste måned.",
    "Hvis været holder seg, drar vi på hytta i påsken og går på ski hver dag.",
    "Salget har gått bedre enn ventet, og vi ligger an til et godt resultat.",
    "Kan noen ta ansvar for referatet fra møtet, så vi har det skriftlig?",
    "Barnehagen stenger tidligere på fredag på grunn av planleggingsdag.",
    "Jeg har bestilt nye bøker til biblioteket, og de skal komme i løpet av uken.",
    "Vi vurderer å bytte strømleverandør, siden prisene har steget så mye i vinter.",
    "Hun har jobbet i firmaet i over tjue år og kjenner alle kundene personlig.",
    "Toget var innstilt, så jeg tok bussen og kom fram en time for sent.",
    "Skal vi ta en kaffe etter jobb og snakke om planene for jubileet?",
    "Det er viktig at alle leverer timelistene sine innen fristen denne måneden.",
    "Vi fikk beskjed om at vannet blir stengt mellom ti og to i morgen.",
    "Jeg synes vi skal prøve den nye løsningen i en måned og se hvordan det går.",
    "Naboen har lovet å mate katten mens vi er på ferie i Spania.",
    "Møtet med banken gikk greit, og de er positive til å gi oss lånet.",
    "Kan du minne meg på å betale regningen for internett før den forfaller?",
    "Vi har fått nye naboer som nettopp har flyttet hit fra Trondheim.",
    "Det blir kake i kantinen i morgen, for Per har bursdag og fyller femti.",
    "Jeg har ikke fått svar på e-posten min, så jeg prøver å ringe dem i stedet.",
    "Elevene skal på tur til museet, og de må ha med matpakke og drikke.",
    "Vi bør oppdatere nettsiden med de nye åpningstidene før helgen.",
    "Mora mi kommer på besøk i helgen, så jeg tar fri på fredag.",
    "Butikken på hjørnet har fått nytt sortiment med mer økologisk mat.",
    "Han sa at han skulle ringe tilbake, men jeg har ikke hørt noe ennå.",
    "Hvor mange stoler trenger vi til konferansen, og hvem bestiller lokalet?",
    "Jeg har lagt ved bildene fra turen, så kan du velge de beste til avisen.",
    "Vi ble enige om å dele kostnadene likt mellom de tre avdelingene.",
    "Det var en fin konsert i kirken, og koret sang bedre enn noen gang.",
    "Jeg må levere bilen på verkstedet før åtte og hente den etter jobb.",
    "Kursene i høst blir holdt på kveldstid, slik at flere kan delta.",
    "Vi har ventet lenge på svar fra forsikringsselskapet om skaden på taket.",
    "Sjefen vil gjerne ha en oppsummering av prosjektet innen utgangen av uken.",
    "Jeg fant nøklene dine i jakkelommen min, så du trenger ikke lete mer.",
    "Vi gleder oss til å se dere igjen, og håper dere får en fin tur hjem.",
};

std::size_t word_count(const std::string& text) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
}

// The sentences in turn, space-separated, until the text holds at least target_words words.
std::string repeated_sentences(std::span<const char* const> sentences, std::size_t target_words) {
  std::string text;
  std::size_t words = 0;
  for (std::size_t i = 0; words < target_words; ++i) {
    const std::string sentence = sentences[i % sentences.size()];
    text += (text.empty() ? "" : " ") + sentence;
    words += word_count(sentence);
  }
  return text;
}

std::string ordinary_text(std::size_t target_words = 100000) {
  return repeated_sentences(kOrdinarySentences, target_words);
}

std::string dictation(std::size_t target_words = 2000) { return repeated_sentences(kSentences, target_words); }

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

// The processor time of one iteration of `body`, in microseconds: processor time, so that other
// builds on the machine do not count.
template <class Body>
double cpu_us_per_iteration(benchmark::State& state, Body&& body) {
  double total_us = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    body();
    total_us += static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC;
  }
  return total_us / static_cast<double>(state.iterations());
}

void BM_ProcessText(benchmark::State& state) {
  static const std::string text = dictation();
  const PipelineOptions o = options(static_cast<std::uint8_t>(state.range(0)), static_cast<std::uint8_t>(state.range(1)));
  const double words = static_cast<double>(word_count(text));
  const double us = cpu_us_per_iteration(state, [&] { benchmark::DoNotOptimize(process_text(seeded(), text, {}, o)); });
  state.counters["us_per_100_words"] = us / words * 100.0;
}
BENCHMARK(BM_ProcessText)
    ->ArgsProduct({{1, 2}, {0, 1, 3}})
    ->ArgNames({"level", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

std::size_t corpus_words() {
  std::size_t words = 0;
  for (const char* d : kDictations) words += word_count(d);
  return words;
}

// The corpus: one process_text call per dictation, the way the application calls it.
void BM_Dictations(benchmark::State& state) {
  const PipelineOptions o = options(static_cast<std::uint8_t>(state.range(0)), static_cast<std::uint8_t>(state.range(1)));
  const double us = cpu_us_per_iteration(state, [&] {
    for (const char* d : kDictations) benchmark::DoNotOptimize(process_text(seeded(), d, {}, o));
  });
  state.counters["us_per_100_words"] = us / static_cast<double>(corpus_words()) * 100.0;
  state.counters["us_per_dictation"] = us / std::size(kDictations);
}
BENCHMARK(BM_Dictations)
    ->ArgsProduct({{1, 2}, {1, 3, 4}})
    ->ArgNames({"level", "kind"})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// The reference: the same texts through the white-space stage alone (corpus 0 the dictation, 1
// the 30 dictations, 2 the ordinary text).
void BM_FoldWhiteSpaceReference(benchmark::State& state) {
  static const std::string text = dictation();
  static const std::string ordinary = ordinary_text();
  const auto corpus = state.range(0);
  const double us = cpu_us_per_iteration(state, [&] {
    if (corpus == 1) {
      for (const char* d : kDictations) benchmark::DoNotOptimize(fold_white_space(d));
    } else {
      benchmark::DoNotOptimize(fold_white_space(corpus == 2 ? ordinary : text));
    }
  });
  const double words = corpus == 1   ? static_cast<double>(corpus_words())
                       : corpus == 2 ? static_cast<double>(word_count(ordinary))
                                     : static_cast<double>(word_count(text));
  state.counters["us_per_100_words"] = us / words * 100.0;
  state.counters["ms_per_100k_words"] = us / words * 1e5 / 1e3;
}
BENCHMARK(BM_FoldWhiteSpaceReference)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("corpus")
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// 100,000 words of ordinary sentences at l3 with the command-line tool's options (kind 4): the
// goal is under 1.5 s, read against the reference of corpus 2 in the same run.
void BM_OrdinaryText(benchmark::State& state) {
  static const std::string text = ordinary_text();
  const PipelineOptions o = options(2, 4);
  const double us = cpu_us_per_iteration(state, [&] { benchmark::DoNotOptimize(process_text(seeded(), text, {}, o)); });
  state.counters["ms_per_100k_words"] = us / static_cast<double>(word_count(text)) * 1e5 / 1e3;
  state.counters["words"] = static_cast<double>(word_count(text));
}
BENCHMARK(BM_OrdinaryText)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// Long texts at l3: the time per word must not grow with the length.
void BM_LongText(benchmark::State& state) {
  const std::string text = dictation(static_cast<std::size_t>(state.range(0)));
  const PipelineOptions o = options(2, 3);
  const double us = cpu_us_per_iteration(state, [&] { benchmark::DoNotOptimize(process_text(seeded(), text, {}, o)); });
  state.counters["us_per_word"] = us / static_cast<double>(word_count(text));
  state.counters["words"] = static_cast<double>(word_count(text));
}
BENCHMARK(BM_LongText)->Arg(8000)->Arg(100000)->ArgName("words")->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// Inputs built to make patterns backtrack, 80 KB each, at l3.
std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

void BM_Hostile(benchmark::State& state) {
  static const std::string inputs[] = {
      repeated("sitat ", 80'000),          repeated("a-", 80'000),
      repeated("start parentes ", 80'000), "slutt sitat " + repeated("sitat ", 80'000),
      repeated("ikke sant ", 80'000),
  };
  static constexpr const char* kNames[] = {"sitat", "a-", "start parentes", "slutt sitat, then sitat", "ikke sant"};
  const auto i = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kNames[i]);
  for (auto _ : state) benchmark::DoNotOptimize(process_text(seeded(), inputs[i], {}, options(2, 3)));
}
BENCHMARK(BM_Hostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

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
