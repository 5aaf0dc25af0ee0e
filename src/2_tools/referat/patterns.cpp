/*
 * Keeps the rule expressions as a table of templates and hands out each one compiled. A request
 * goes by enumerator: pattern finds the slot by position, pattern_text puts the verb or calendar
 * words into the template, and compile_or_stop turns the result into a regex that is kept for
 * later calls. Table and enumeration must have the same order, since position alone links an
 * enumerator to its text. Code that reads capture groups does so by number, so a change to the
 * brackets of a template must be followed where its groups are read.
 */
#include "2_tools/referat/patterns.hpp"

#include <mutex>
#include <optional>

#include "base/thread.hpp"
#include "clean.hpp"

namespace kvisl::referat {

// Goes into the second group of doer_clause, after the «skal» branch, so «Avtalt at Kari sender
// tilbudet» gives «Kari» as group 1 and «sender» as group 2. The verbs stand outside the part of
// that template that ignores case and therefore match in lower case only. An entry must be valid
// regex text and should bring no capturing brackets. The extern declaration in the header is what
// lets other source files use the constant, as a const at namespace scope is otherwise local to
// its file.
const std::string_view kDoerVerbs = R"re(tar|sender|lager|sjekker|ringer|ordner|fikser|skriver|setter opp|følger opp|bestiller|inviterer|henter|kaller inn|avklarer|undersøker|kontakter|tar kontakt|snakker med|går gjennom|melder|legger inn|legger fram|gir beskjed|sier fra|svarer|deler ut|fyller opp|retter|tester|slår på|oppdaterer|viser|lover|påtar seg|har påtatt seg)re";
// Every template with the placeholder has it inside a group, so the bare alternation cannot split
// the rest of the expression. The list has no brackets of its own, which keeps the group numbers
// of the templates as written. It is separate from the doer verbs and a new verb may belong in
// both: «Kari booker rommet» fits name_verb through «booker», but not doer_clause, whose list
// lacks that verb.
const std::string_view kCommitmentVerbs = R"re(tar|sender|lager|sjekker|ringer|ordner|fikser|skriver|setter opp|setter|følger opp|bestiller|inviterer|henter|kaller inn|avklarer|undersøker|kontakter|snakker med|går gjennom|melder|legger|gir beskjed|sier fra|svarer|deler ut|fyller|retter|tester|slår på|oppdaterer|viser|lover|påtar seg|booker|sørger for|spør|finner|kjører|leverer|rydder|hører med|kommer tilbake|skaffer|bytter|monterer|reparerer|signerer|planlegger|forbereder|mailer|printer|gjør|ser på|betaler|kjøper|måler|maler|søker|tegner|forteller|minner|bærer|flytter|stenger|åpner|kaller|varsler|purrer|følger)re";

namespace {

// How the written text becomes the compiled one: as it stands; with the doer verbs between the
// text and its tail; with the commitment verbs for every "GJOR"; or with the normaliser's weekdays
// for every "UKEDAG" and its months for every "MANED".
enum class Fill { none, doer_verbs, commitment_verbs, calendar };

// One row of the table. The views point at string literals, so they stay valid for the whole run.
// The tail is read for the doer-verb fill alone: there the text ends inside an open group, and the
// tail closes it after the verbs. Neither half of that row is a valid expression by itself, so the
// two have to be edited together. A tail given to a row with another fill would have no effect.
struct Slot {
  std::string_view name;
  PatternStop stop;
  Fill fill;
  std::string_view text;
  std::string_view tail;
};

// In the order of the Pattern enumeration; the texts are the rules' own, byte for byte.
constexpr std::array<Slot, kPatternCount> kSlots{{
    {"decision_cue", PatternStop::guard, Fill::none, R"re((?i)\b(vedt\w*|enstemmig\w*|avstemning\w*|votering\w*|voter\w*|stemte|stemmer (for|mot)|stemmetegn\w*|flertall\w*|besluttet|beslutte|beslutning(en)?|bestemt oss|bestemt at|enige om|er enige|blitt enige|ble enige|enighet\w*|godkjen\w*|forkast\w*|da gjør vi det|gjør vi det sånn|lander på|går for det)\b)re", ""},
    {"decision_relative", PatternStop::guard, Fill::none, R"re((?i)\bsom (jo |allerede |nå |da )?(er|ble|har blitt|var) (\w+ )?(vedtatt|bestemt|godkjent)\b)re", ""},
    {"decision_marker", PatternStop::guard, Fill::none, R"re((?i)\b((er|ble|blir|blitt) (\w+ ){0,3}vedtatt|enstemmig vedtatt|vedtatt (enstemmig|mot|med)|vedtar|vedtok|stemmer for|stemte for|vi er enige|er vi enige|ble enige|blitt enige|da gjør vi det|går for det|vi har bestemt|vi bestemmer|(er|ble) godkjent|godkjenner|godkjennes|forkastet|falt|vedtatt mot|kjører vi på|gjør vi sånn|vedtas|erklært (\w+ ){0,2}(inhabil|habil)|erklærte (\w+ ){0,3}(inhabil|habil)|erklærer (\w+ ){0,3}(inhabil|habil))\b)re", ""},
    {"commitment_cue", PatternStop::guard, Fill::none, R"re((?i)\b((jeg|vi) (skal|vil|lover|tar|sender|ettersender|følger opp|kommer (til å|tilbake))|(skal|vil) (jeg|vi)|tar (det|den|dette|ansvar\w*|på meg)|ordner (det|den|dette)|kan du|ettersen\w*|sende over|komme tilbake (til|med)|bes|får i oppdrag|i oppdrag å|legge(r)? (fram|frem)|kommer tilbake med|(skal|må) (sørge for|legge|utrede|komme))\b)re", ""},
    {"requested", PatternStop::guard, Fill::none, R"re(\bbes\b)re", ""},
    {"reported_assignment", PatternStop::guard, Fill::none, R"re((?i)\b(har|hadde|er|ble) (fått|gitt) (\w+ )?i oppdrag\b)re", ""},
    {"procedure_talk", PatternStop::guard, Fill::none, R"re((?i)\b(lese (det|opp|teksten|forslaget)|les opp|dele skjerm\w*|dele (en |presentasjon)\w*|neste (lysbilde|foil|side)|gi(r)? ordet|ta ordet|slå på mikrofon\w*)\b)re", ""},
    {"first_person", PatternStop::guard, Fill::none, R"re((?i)\b(jeg|meg|min|mitt|mine|vi|oss|vår|vårt|våre)\b)re", ""},
    {"reported_speech", PatternStop::guard, Fill::none, R"re((?i)^[^,.:]{0,60}?\b(mener|sier|påpeker|forklarer|informerer om|rapporterer|understreker|fremhever|viser til|peker på|opplyser|sa|ber om)( at)?\s+)re", ""},
    {"role_word", PatternStop::guard, Fill::none, R"re((?i)\b(kommunestyremedlem|bystyremedlem|formannskapsmedlem|komitémedlem|varamedlem|medlem|representant)\b)re", ""},
    {"unresolved", PatternStop::guard, Fill::none, R"re((?i)\b(uavklar\w*|ikke (\w+ ){0,2}(avklart|bestemt|besluttet|avgjort|godkjent|klart|landet|sikker\w*|tatt stilling)|uklar\w*|usikk\w*|vet ikke|vet vi ikke|gjenstår|åpent|åpne spørsmål|må (\w+ ){0,2}(avklares|undersøkes|vurderes|finne ut)|finne ut av|hvorvidt|om vi skal|avhenger av|venter på (svar|tilbud|pris\w*)|ikke nok informasjon|(tas|ta|tar) (\w+ ){0,5}(opp )?(senere|en annen gang|på neste (forum|møte))|la (oss )?ikke bestemme|lar det ligge|får vi se|vi får se)\b)re", ""},
    {"number_in_text", PatternStop::guard, Fill::none, R"re(\d+(?:[.,]\d+)?)re", ""},
    {"number_or_date_word", PatternStop::rydd, Fill::calendar, R"re((?i)(\d|\b(to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|elleve|tolv|tretten|fjorten|femten|seksten|sytten|atten|nitten|tjue\w*|tretti\w*|førti\w*|femti\w*|seksti\w*|sytti\w*|åtti\w*|nitti\w*|hundre|tusen|million\w*|UKEDAG|MANED|uke|uker|kroner|prosent)\b))re", ""},
    {"mid_sentence_name", PatternStop::rydd, Fill::none, R"re([\p{Ll},]\s+\p{Lu}\p{Ll})re", ""},
    {"prose_break", PatternStop::rydd, Fill::none, R"re([.!?]+\s)re", ""},
    {"claims_decision", PatternStop::rydd, Fill::none, R"re((?i)\b(bestemt\w*|bestemte|besluttet\w*|beslutning\w*|vedtatt|vedtok|vedtak\w*|enige|enighet\w*|ble enig|avtalt|avtalte|avgjort|avgjorde|landet på|gikk inn for|valgt|valgte|godkjent|godkjente)\b)re", ""},
    {"claims_task", PatternStop::rydd, Fill::none, R"re((?i)\b(skal (sende|lage|sjekke|ringe|ordne|skrive|sette opp|følge opp|kontakte|snakke|undersøke|avklare|bestille|invitere|hente|teste|fikse|rette|legge|vise|svare)|oppgave\w*|ansvar\w* for|påtok|påtar|fikk i oppdrag|følger opp)\b)re", ""},
    {"that_clause", PatternStop::rydd, Fill::none, R"re((?i)\b(?:og )?at\b)re", ""},
    {"count_claim", PatternStop::rydd, Fill::none, R"re((?i)\b(en|én|ett|to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|\d+) (beslutning\w*|vedtak|ting ble (bestemt|besluttet|vedtatt|avtalt)|saker ble (bestemt|besluttet|vedtatt)|oppgave\w*)\b)re", ""},
    {"small_talk", PatternStop::rydd, Fill::none, R"re((?i)\b(helg\w*|ferie\w*|hytt\w*|været|vær|snøen|snødde|regn\w*|sola|kald\w*|kaffe\w*|kake\w*|boller|lunsj\w*|kantin\w*|bursdag\w*|trening\w*|fotball\w*|kampen|håndball\w*|cup\w*|forkjøl\w*|minstemann|barnehage\w*|ungene|velkommen|god morgen|god helg|takk for (i dag|nå|sist|møtet|praten)|ha det|vi sees|hører (dere|du) (meg|oss)|lyden|kamera\w*|mikrofon\w*|teams|penn\w*|tusj\w*|lapp(er|ene)?|god bedring|kjør forsiktig)\b)re", ""},
    {"amount_word", PatternStop::rydd, Fill::none, R"re((?i)(\d|\b(kroner|prosent)\b))re", ""},
    {"meeting_procedure", PatternStop::rydd, Fill::none, R"re((?i)\b(møtet (startet|starter|begynte|begynner|åpnet|åpnes|ble åpnet|ble avsluttet|avsluttes|avsluttet|slutter|ble avrundet)|agenda\w*|dagsorden\w*|saksliste\w*|neste møte|ordstyrer\w*|referent\w*|pause\w*|presentasjonsrunde\w*|småprat\w*|uformell\w*|gjennom alt|takket for)\b)re", ""},
    {"hedge", PatternStop::rydd, Fill::none, R"re((?i)\b(bør|burde|foreslår|forslag\w*|kanskje|ønsker|ønsket|anbefal\w*|hvis|dersom|om nødvendig|i tilfelle|husk|hver (dag|uke|måned|morgen|gang|år)|alltid|vanligvis|pleier|(jeg|vi) (\p{L}+ )?ikke|ikke (jeg|vi)|rekker ikke|kan ikke|får ikke|må (\p{L}+ ){0,2}\p{L}+es|må være)\b)re", ""},
    {"practical_talk", PatternStop::rydd, Fill::none, R"re((?i)\b(tar (en )?pause|del\w* skjerm\w*|tar (toget|bussen|trikken|ferja|flyet|bilen|taxi|ferie|fri|kaffe|en kaffe|lunsj|ordet|tiden)|kan (si|fortelle|forklare|begynne|starte|vise dere)|oppgaven er)\b)re", ""},
    {"agenda_move", PatternStop::rydd, Fill::none, R"re((?i)\b((da|så) tar vi|vi tar (\p{L}+ ){0,2}(først|til slutt|etter pausen)|neste (sak|punkt)|tar (jeg |vi )?(en )?(kort )?status|vi (skal|tar) (snakke|diskutere|ta opp|se på))\b)re", ""},
    {"passive_future", PatternStop::rydd, Fill::none, R"re((?i)\b((blir|skal|vil bli) (\p{L}+ )?(sendt|bestilt|ringt|fikset|ordnet|levert|lagt|oppdatert|sjekket|booket|signert|skrevet|laget|malt|byttet|kjøpt|meldt|gjort|delt|satt|hentet|montert|betalt|invitert|kalt inn)|(send|bestill|ring|fiks|ordn|lever|legg|oppdater|sjekk|book|signer|skriv|lag|mal|bytt|kjøp|meld|gjør|del|sett|hent|monter|betal|inviter|kall)es)\b)re", ""},
    {"already_done", PatternStop::rydd, Fill::none, R"re((?i)\b((har|hadde) (\p{L}+ ){0,2}(sendt|ringt|laget|sjekket|tatt|skrevet|bestilt|snakket|hentet|vært|gjort|ordnet|fikset|levert|lagt|booket|fått)|sendte|ringte|skrev|bestilte|hentet|ordnet|fikset|leverte|gjorde|tok|snakket|sjekket)\b)re", ""},
    {"doer_clause", PatternStop::rydd, Fill::doer_verbs, R"re((?:^|(?i:\bavtalt at|\bat) )(\p{Lu}[\p{L}-]+(?: \p{Lu}[\p{L}-]+)?) (skal \p{L}+|)re", R"re()\b)re"},
    {"skal_verb", PatternStop::rydd, Fill::none, R"re((?i)\bskal (\p{L}+)\b)re", ""},
    {"suggestion_or_done", PatternStop::rydd, Fill::none, R"re((?i)\b(bør|burde|foreslår|foreslått|forslag\w*|kanskje|ønsk\w*|anbefal\w*|ble (\p{L}+ )?(sendt|gitt|ringt|laget|sjekket|bestilt|gjort|levert|diskutert)|har (blitt|vært)|er (ordnet|sendt|gjort|levert|bestilt|fikset))\b)re", ""},
    {"decision_word", PatternStop::rydd, Fill::none, R"re((?i)\b(enighet\w*|enige|vedtatt|besluttet|bestemt)\b)re", ""},
    {"question_yes", PatternStop::rydd, Fill::none, R"re((?i)\b(kan|kunne|vil|tar|sender|fikser|ordner|booker|gidder|lager|ringer|sjekker|skriver|følger) (du|dere|noen|alle)\b([^?]{0,160})\?\s*(ja\b|jada|jepp|jo\b|klart|selvfølgelig|greit|gjerne|absolutt|ok\b|det (kan|skal|gjør|fikser|ordner|tar) (jeg|vi)|skal bli|jeg (kan|skal|tar|gjør|fikser|ordner|sender)))re", ""},
    {"addressed_name_before", PatternStop::rydd, Fill::none, R"re((\p{Lu}\p{Ll}+),\s*$)re", ""},
    {"addressed_name_after", PatternStop::rydd, Fill::none, R"re(,\s*(\p{Lu}\p{Ll}+)\?)re", ""},
    {"name_you_will", PatternStop::rydd, Fill::commitment_verbs, R"re(\b(\p{Lu}\p{Ll}+), du (GJOR|skal \p{Ll}+)\b)re", ""},
    {"name_said_will", PatternStop::rydd, Fill::commitment_verbs, R"re(\b(\p{Lu}\p{Ll}+) (?:sa|sier|lovet|lover) at (?:han|hun) (?:også )?(GJOR|skal \p{Ll}+|kan \p{Ll}+)\b)re", ""},
    {"i_we_do", PatternStop::rydd, Fill::commitment_verbs, R"re((?i)\b(jeg|vi) (?:også |bare |da |nå |gjerne )?(GJOR)\b)re", ""},
    {"i_we_shall", PatternStop::rydd, Fill::none, R"re((?i)\b(jeg|vi) (skal|kan|ska) (?:også |bare |da |nå |gjerne )?(\p{L}+))re", ""},
    {"inverted_i_we", PatternStop::rydd, Fill::none, R"re((?i)\b(\p{L}+) (tar|ordner|fikser|sjekker|sender|lager|skriver|gjør|ringer|bestiller|følger opp|skal|kan|booker|leverer|finner) (jeg|vi)\b)re", ""},
    {"then_verb_name", PatternStop::rydd, Fill::none, R"re((?i:\b(?:da|så|og så)) (?i:tar|gjør|sender|ordner|fikser|lager|ringer|sjekker|skriver|følger opp|bestiller) (\p{Lu}\p{Ll}+)\b)re", ""},
    {"name_verb", PatternStop::rydd, Fill::commitment_verbs, R"re((?:^|[\p{Ll},;:]\s)(\p{Lu}\p{Ll}+) (GJOR|skal \p{Ll}+)\b)re", ""},
    {"it_does_x", PatternStop::rydd, Fill::none, R"re((?i)\bdet (gjør|tar|ordner|fikser) (\p{L}+))re", ""},
    {"deadline_phrase", PatternStop::rydd, Fill::calendar, R"re((?i)\b(i dag|i morgen|i kveld|i ettermiddag|i løpet av (dagen|uka|uken|helga|helgen|måneden|neste uke)|innen|til (mandag|tirsdag|onsdag|torsdag|fredag|neste)|(på|neste|førstkommende|denne|til) (UKEDAG)|neste (uke|møte|forum|gang)|denne (uka|uken)|før (helga|helgen|jul|nyttår|påske|fredag|mandag|neste|møtet|månedsskiftet|det|vi|lunsj)|etter (møtet|lunsj)|rett etter|over (helga|helgen|nyttår)|i neste uke)\b)re", ""},
    {"owner_word", PatternStop::rydd, Fill::none, R"re(\w+(?:-\w+)*)re", ""},
    {"address_you", PatternStop::rydd, Fill::none, R"re((?i)^[^.!?]*[.!?]?\s*[^.!?]*\b(du|deg)\b)re", ""},
}};

// Catches a missing row at compile time: an array with too few initialisers fills up with empty
// slots at the end, so the last name would be empty. A row too many does not compile at all. Two
// rows that have changed places in the middle still pass, so a new pattern has to go in at the
// same position here and in the enumeration.
static_assert(kSlots.back().name == "address_you");

// The enumerators number from zero without gaps, so the value is the index. There is no range
// check, and a value cast from some other number must lie below kPatternCount.
const Slot& slot(Pattern p) { return kSlots[static_cast<std::size_t>(p)]; }

// Copies the text between the hits and puts the replacement at each hit. Matching is by exact
// bytes, so the placeholder «GJOR» never touches the ordinary word «gjør» in a template. The
// searched text must not be empty, since the position would then never move on.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // The search resumes after the hit in the source text, so inserted words are not searched again.
  // For «(GJOR|kan)» the hit is at 1: «(» is copied, the verbs follow, and pos becomes 5.
  for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
  }
  // Copies what follows the last hit, or the whole text when there was none.
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string_view pattern_name(Pattern p) { return slot(p).name; }

PatternStop pattern_stop(Pattern p) { return slot(p).stop; }

// Builds a new string on each call and does not compile it, so the finished expression can be
// inspected without the risk of stopping the program. In name_verb, for instance, the group that
// starts with the placeholder becomes one that starts with «tar|sender|lager» and still ends with
// the «skal» branch.
std::string pattern_text(Pattern p) {
  const Slot& s = slot(p);
  switch (s.fill) {
    case Fill::doer_verbs:
      return std::string(s.text) + std::string(kDoerVerbs) + std::string(s.tail);
    case Fill::commitment_verbs:
      return replace_every(s.text, "GJOR", kCommitmentVerbs);
    case Fill::calendar:
      // Weekdays go in first and months are then replaced in that result, so the weekday text must
      // not contain the month placeholder. A template with only one of the two, such as
      // deadline_phrase, passes through the other replacement unchanged.
      return replace_every(replace_every(s.text, "UKEDAG", kvisl_text::weekday_alternation()), "MANED",
                           kvisl_text::month_alternation());
    case Fill::none:
      break;
  }
  // A fill added to the enumeration without a case above would also end here, and its placeholder
  // would stay in the expression as plain letters.
  return std::string(s.text);
}

const base::Regex& pattern(Pattern p) {
  // Each slot has a flag of its own, so compiling one does not hold up threads that want another.
  // The optional leaves a slot empty until its first use.
  static std::array<std::once_flag, kPatternCount> once;
  static std::array<std::optional<base::Regex>, kPatternCount> compiled;
  const std::size_t i = static_cast<std::size_t>(p);
  // Threads that ask for the same slot at the same time wait here until one of them has filled it.
  // Once call_once returns, the write is visible to the caller, so the read below needs no lock.
  std::call_once(once[i], [&] { compiled[i] = detail::compile_or_stop(pattern_text(p), pattern_stop(p)); });
  // The arrays are static and a filled slot is not written again, so callers may keep the
  // reference.
  return *compiled[i];
}

namespace detail {

base::Regex compile_or_stop(std::string_view text, PatternStop stop) {
  auto compiled = base::Regex::compile(text);
  // The panic must not return, because the next line takes the value without another test. The
  // message tells the kind of pattern but not which slot it was.
  if (!compiled) base::panic(stop == PatternStop::guard ? "guard regex" : "rydd regex");
  return std::move(*compiled);
}

}  // namespace detail

}  // namespace kvisl::referat
