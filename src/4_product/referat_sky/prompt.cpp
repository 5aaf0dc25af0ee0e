/*
 * Builds the Norwegian system prompt and the JSON answer schema, and hashes the two into one
 * fingerprint. The prompt is joined from base rules, layout rules and a closing answer line, while
 * the schema is put together from small fragments for text fields and string lists. Each result is
 * made on first use in a function-local static, and the getters fetch what they need from one
 * another, so callers need no set order. The keys named in the prompt must agree with those in the
 * schema, and an edit to either text changes the fingerprint.
 */
#include "4_product/referat_sky/prompt.hpp"

#include <fmt/format.h>

#include "base/crypto.hpp"

namespace kvisl::referat::sky {
namespace {

// Ends in a line break and kLayoutRules opens with another, which gives the blank line between
// them once joined. The rules run from 1 to 7 here and go on at 8 in kLayoutRules, so a new rule
// here means renumbering there.
constexpr std::string_view kBaseInstructions =
    "Du skriver referat fra norske møter. Du får møtets navn, en navneliste fra innkallingen og en automatisk "
    "transkripsjon delt i linjer. Hver linje starter med et linjenummer (for eksempel S0001) og et tidspunkt. "
    "Transkripsjonen kan ha feil i ordene, og den viser ikke hvem som snakker.\n"
    "\n"
    "Lag disse listene:\n"
    "- beslutninger: det DETTE møtet ble enige om eller vedtok, med tydelig enighet i teksten (for eksempel «da er "
    "vi enige», «da sier vi det», «da gjør vi det», «vedtatt» eller et resultat av en avstemning). Ikke forslag som "
    "ikke ble avgjort, ikke det noen «bør» gjøre, ikke tidligere beslutninger eller andres beslutninger (for "
    "eksempel «styret vedtok i fjor»), og ikke planer som bare blir beskrevet.\n"
    "- oppgaver: noe en person tar på seg eller sier ja til å gjøre etter møtet. Ikke ting som blir gjort der og "
    "da, og ikke ønsker eller forslag.\n"
    "- hovedpunkter: 3 til 8 av de viktigste faktaene, argumentene eller svarene som ble sagt, det viktigste "
    "først. Ikke gjenta beslutninger og oppgaver, og hopp over gjennomføringen av møtet (velkomst, hvem som har "
    "ordet, taletid).\n"
    "- sammendrag: 2 til 4 korte setninger om hva møtet handlet om og hva som ble bestemt.\n"
    "\n"
    "Regler:\n"
    "1. Ta bare med det som faktisk blir sagt. Ikke legg til noe, ikke trekk slutninger og ikke gjett. Tomme "
    "lister er greit.\n"
    "2. Når en beslutning eller et tall endres senere i møtet, skriv bare den endelige versjonen og legg det som "
    "ble endret i «tidligere» (for eksempel «Først 45 000 kroner»), ellers en tom streng. Den gamle versjonen skal "
    "ikke stå som en egen beslutning.\n"
    "3. «hvem» på en oppgave er personen som skal gjøre den, bare når navnet blir sagt i teksten (for eksempel "
    "«Kari, kan du sende det?» og Kari svarer ja), ellers en tom streng. Gjett aldri hvem som snakker. «hvem» på "
    "en beslutning er organet eller gruppen som bestemte, bare når det blir sagt, ellers en tom streng.\n"
    "4. «frist» er fristen slik den blir sagt (for eksempel «fredag», «15. desember» eller «til neste møte»). Når "
    "ingen frist blir sagt, en tom streng. Lag aldri en frist selv.\n"
    "5. «linjer» er linjenumrene der punktet blir sagt (for eksempel [\"S0012\"]). For en beslutning er det linjen "
    "der den endelige enigheten kommer. Bruk bare linjenumre som finnes i transkripsjonen.\n"
    "6. «tekst» er én kort setning på bokmål i tredje person, aldri «jeg», «vi», «meg», «oss», «min» eller «vår». "
    "Navn, steder og organisasjoner skrives som i navnelisten når transkripsjonen tydelig mener dem.\n"
    "7. Tall, datoer og beløp skrives med sifre, nøyaktig slik de blir sagt.\n";

// Rule 9 overrides the range of main points in the base text by quoting it, so «3 til 8» must be
// changed in both places. Its example follows from 2 to 5 points per matter: 9 matters give 9 × 2
// = 18 up to 9 × 5 = 45. The limits on characters and counts exist only as words; build_schema
// sets none, so an answer can exceed them and still fit the schema.
constexpr std::string_view kLayoutRules =
    "\n"
    "Oppsett for referatet i appen:\n"
    "8. «tldr» er én setning på høyst 160 tegn om det viktigste utfallet av møtet. De samme reglene gjelder som "
    "for sammendraget.\n"
    "9. «tema» står på hvert hovedpunkt: en kort overskrift på 1 til 4 vanlige ord for saken punktet hører til "
    "(for eksempel «Nytt intranett» eller «Pris og fremdrift»). Ett tema per sak som ble diskutert, i den "
    "rekkefølgen sakene kom opp, stavet helt likt for punkter som hører sammen. Hvert tema får minst 2 og høyst 5 "
    "hovedpunkter (det som ble sagt om saken, også det som førte fram til en beslutning; selve beslutningen står i "
    "«beslutninger»). Antallet hovedpunkter følger antallet saker og går foran «3 til 8» over: et møte med 9 "
    "saker får 18 til 45 hovedpunkter.\n"
    "10. «tekst» på beslutninger og hovedpunkter er høyst 90 tegn: én tanke.\n"
    "11. «under» er 0 til 3 korte underpunkter til et hovedpunkt, bare når det trengs, ellers en tom liste.\n"
    "12. «apne_sporsmal»: spørsmål eller saker som ble tatt opp, men ikke avklart eller avgjort i møtet (for "
    "eksempel «Hvem som skal eie innholdet, er ikke avklart»). Bare når det blir sagt; en tom liste er greit. "
    "«linjer» som for de andre punktene.\n";

// Stands on a line of its own only because kLayoutRules ends in a line break; the join adds
// nothing.
constexpr std::string_view kAnswerRule = "Svar bare med JSON.";

// Serves both «linjer» and «under». It is passed as a format argument and never used as a format
// string, so its braces are single.
constexpr std::string_view kLineList = R"({"type": "array", "items": {"type": "string"}})";

// An object schema whose members are all required and no others allowed.
std::string object_schema(std::string_view properties, std::string_view required) {
  // In this format string a doubled brace prints one, so `{{{}}}` prints the properties inside a
  // pair of braces. Properties `"a": X` with required `"a"` give `"properties": {"a": X},
  // "required": ["a"]`. Both arguments are pasted in as they stand and not compared, so the caller
  // must list the same keys in both.
  return fmt::format(R"({{"type": "object", "properties": {{{}}}, "required": [{}], "additionalProperties": false}})",
                     properties, required);
}

std::string array_of(std::string_view items) { return fmt::format(R"({{"type": "array", "items": {}}})", items); }

// Works from the inside out: the item objects first, then the arrays around them, then the answer
// object. The key names are also the ones the record descriptors of Raa read, so a renamed key
// must change there too.
std::string build_schema() {
  const std::string text = R"({"type": "string"})";
  // The numbered placeholders let one argument fill several fields: `{0}` is the plain string type
  // three times, `{1}` the string list.
  const std::string decision =
      object_schema(fmt::format(R"("tekst": {0}, "hvem": {0}, "tidligere": {0}, "linjer": {1})", text, kLineList),
                    R"("tekst", "hvem", "tidligere", "linjer")");
  const std::string task =
      object_schema(fmt::format(R"("tekst": {0}, "hvem": {0}, "frist": {0}, "linjer": {1})", text, kLineList),
                    R"("tekst", "hvem", "frist", "linjer")");
  const std::string main_point =
      object_schema(fmt::format(R"("tekst": {0}, "linjer": {1}, "tema": {0}, "under": {1})", text, kLineList),
                    R"("tekst", "linjer", "tema", "under")");
  const std::string open_question =
      object_schema(fmt::format(R"("tekst": {0}, "linjer": {1})", text, kLineList), R"("tekst", "linjer")");
  // The two raw literals join into one format string with six placeholders, filled in order; the
  // last two take the plain string type for the summary and the one-sentence version.
  return object_schema(
      fmt::format(R"("beslutninger": {}, "oppgaver": {}, "hovedpunkter": {}, "apne_sporsmal": {}, )"
                  R"("sammendrag": {}, "tldr": {})",
                  array_of(decision), array_of(task), array_of(main_point), array_of(open_question), text, text),
      R"("beslutninger", "oppgaver", "hovedpunkter", "apne_sporsmal", "sammendrag", "tldr")");
}

}  // namespace

// The static is initialised once, also under concurrent first calls, and lives until the program
// ends, so the returned view stays valid.
std::string_view remote_minutes_system_prompt() {
  static const std::string prompt = fmt::format("{}{}{}", kBaseInstructions, kLayoutRules, kAnswerRule);
  return prompt;
}

std::string_view remote_minutes_schema() {
  static const std::string schema = build_schema();
  return schema;
}

// Covers the exact bytes of both texts, so even a changed space gives a new value.
const std::string& prompt_fingerprint() {
  static const std::string hex =
      base::sha256_hex(fmt::format("{}\n{}", remote_minutes_system_prompt(), remote_minutes_schema()));
  return hex;
}

// The view is made before the cut: substr on the string itself would return a temporary, and the
// result would point at freed memory.
std::string_view short_prompt_fingerprint() { return std::string_view(prompt_fingerprint()).substr(0, 12); }

}  // namespace kvisl::referat::sky
