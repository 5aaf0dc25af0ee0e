/*
 * Pairs Norwegian instruction texts with JSON answer schemas and token limits, one constant record
 * per step. Texts and schemas are string literals, so the views in a record stay valid for the
 * whole run. Each accessor hands out the same object on every call, and the calls need no order. A
 * text and its schema describe one answer between them, so a renamed field has to be changed in
 * both.
 */
#include "2_tools/referat/local_prompts.hpp"

namespace kvisl::referat {

namespace {

// With no speakers in the transcript, a name may come only from words that stand in it. The
// verbatim quote matters to commitment_owner, which looks up quote sentences in a line by exact
// search: a corrected word would make it miss the question asked just before. «Høyst 4» is
// repeated as maxItems in kBlockSchema.
constexpr std::string_view kBlockSystem =
    "Du skriver referat fra norske møter. Du får en navneliste fra innkallingen og en del av en automatisk "
    "transkripsjon av møtet. Transkripsjonen kan ha feil ord, og den viser ikke hvem som snakker.\n\n"
    "Lag tre lister:\n"
    "1. «beslutninger»: noe DETTE møtet vedtok eller ble enige om nå (en avstemning, «vedtatt», «vi er enige "
    "om»). Ikke beslutninger som andre har tatt før (for eksempel at Stortinget har vedtatt noe), ikke "
    "regjeringens planer og ikke anbefalinger.\n"
    "2. «oppgaver»: bare når en person eller et organ i møtet påtar seg å gjøre noe etter møtet («jeg skal "
    "sende det», «vi kommer tilbake til komiteen med svar», «X tar det»), blir bedt om noe og sier ja, eller "
    "får en oppgave i et vedtak. Tekst som leses opp fra et dokument, forslag eller ønsker i en spørsmålsrunde, "
    "det noen «bør» eller «må» gjøre, planer eller tiltak som beskrives, og ting som gjøres der og da i møtet "
    "(lese opp, dele skjerm, gi ordet) er IKKE oppgaver.\n"
    "3. «poeng»: de viktigste hovedpunktene i denne delen av møtet: et viktig faktum, argument eller svar. "
    "Høyst 4, det viktigste først. Hovedbudskap, ikke detaljer.\n\n"
    "Regler:\n"
    "1. Ta bare med det som faktisk blir sagt. Ikke legg til noe og ikke gjett. Tomme lister er greit.\n"
    "2. «tekst» er én kort setning på bokmål i tredje person. Bruk aldri «jeg», «vi», «meg», «oss», «min», "
    "«mitt», «vår» eller «vårt» i den. Bruk et navn eller en rolle fra navnelisten bare når navnet eller "
    "rollen står i teksten rett før. Ellers skriver du saken uten navn. Gjett aldri hvem som snakker.\n"
    "3. «sitat» er 6 til 20 ord kopiert ordrett fra transkripsjonen, uendret og uten S-nummer. Ikke rett på "
    "ord i sitatet.\n"
    "4. Skriv navn, steder og organisasjoner slik navnelisten har dem når transkripsjonen tydelig mener dem.\n"
    "5. «hvem» er den som har ansvaret eller sa det, bare når det står i teksten, ellers en tom streng. "
    "«frist» er tom når ingen frist blir sagt.\n"
    "6. Hopp over møteledelsen: velkomst, opprop, hvem som får ordet, taletid og lydanlegg.\n\n"
    "Svar bare med JSON.";

// The excerpt is picked by its words, which also occur in talk of older decisions or a vote still
// to come, so a hit proves nothing by itself. The empty list of rule 5 fits kDecisionSchema.
constexpr std::string_view kDecisionSystem =
    "Du leser et utdrag fra et norsk møte. Utdraget er valgt fordi det har ord som «vedtatt», «enstemmig», "
    "«avstemning» eller «enige». Finn beslutningene som DETTE møtet tok i utdraget: et resultat av en "
    "avstemning, noe som ble vedtatt, eller noe alle ble enige om.\n\n"
    "Regler:\n"
    "1. Ikke ta med beslutninger som andre har tatt før (for eksempel at Stortinget har vedtatt noe, eller at "
    "et utvalg var enstemmig), forslag som ikke ble avgjort, kommentarer til saken, prosedyre (som at man går "
    "til votering) eller planer.\n"
    "2. «tekst» er én setning i tredje person som sier hva som ble vedtatt og resultatet (for eksempel at "
    "kommunestyret vedtok fellesforslaget enstemmig). Navngi forslaget med ord fra utdraget, aldri «vårt "
    "forslag». Oppgi stemmetall bare når de blir sagt.\n"
    "3. «hvem» er organet eller gruppen som vedtok (som kommunestyret eller komiteen), ellers en tom streng.\n"
    "4. «sitat» er 6 til 20 ord kopiert ordrett fra utdraget, der resultatet blir sagt.\n"
    "5. Når det ikke finnes en slik beslutning, svarer du med en tom liste.\n\n"
    "Svar bare med JSON.";

// A point has to carry one of these two labels in this wording, or no rule here covers it. The
// second rewrite drops the name and puts no other in its place.
constexpr std::string_view kCorrectionSystem =
    "Du retter punkter i et referat fra et norsk møte. Hvert punkt har en «tekst», en «feil» og et utdrag av "
    "transkripsjonen rundt punktet. Skriv «tekst» på nytt slik at feilen forsvinner.\n\n"
    "1. «førsteperson»: skriv i tredje person, uten «jeg», «vi», «min», «vår».\n"
    "2. «navn uten dekning: X»: fjern X fra teksten og skriv saken uten navn eller rolle.\n"
    "3. Ikke endre innholdet og ikke legg til noe.\n\n"
    "Svar bare med JSON.";

// In the answer only an equal «tema» ties points together: 1 to 3 with «Nytt intranett» and 4 to 5
// with «Pris og fremdrift» make two matters, and a variant wording would make a third. The «Sagt i
// møtet» lines are context and get no element.
constexpr std::string_view kThemeSystem =
    "Du sorterer punkter i et referat fra et norsk møte etter sak. Du får nummererte punkter i den rekkefølgen "
    "de ble sagt. Møtet tar én sak om gangen, så punkter om samme sak står sammen. En linje som begynner med "
    "«Sagt i møtet» viser ord fra møtet mellom to punkter.\n\n"
    "Regler:\n"
    "1. «punkter» har ett element per punkt, i rekkefølge. «nr» er punktets nummer og «tema» er saken det "
    "hører til: 1 til 4 vanlige ord (for eksempel «Nytt intranett» eller «Pris og fremdrift»), uten punktum.\n"
    "2. Punkter om samme sak får nøyaktig samme «tema». Bytt tema bare når møtet går over til en annen sak, "
    "også når den nye saken er i slekt med den forrige.\n"
    "3. En sak har vanligvis 2 til 6 punkter.\n"
    "4. «apne_sporsmal» har numrene på punkter som sier at noe ble tatt opp, men ikke avklart eller avgjort i "
    "møtet. En tom liste når det ikke er noen.\n"
    "5. Ikke skriv om punktene. Bare numre og temaer.\n\n"
    "Svar bare med JSON.";

// Rules 2 and 3 hang on the headings «Beslutninger» and «Oppgaver» and on «ingen» after an empty
// one, so the minutes given with this text must write an empty section out.
constexpr std::string_view kSummarySystem =
    "Du skriver «Kort fortalt» for et norsk møte. Du får referatet, som allerede er kontrollert mot "
    "transkripsjonen: sakene med punktene sine, beslutningene, oppgavene og de åpne spørsmålene.\n\n"
    "Regler:\n"
    "1. Skriv 2 til 3 korte setninger på bokmål i tredje person: hvilke saker møtet tok opp, og det viktigste "
    "som kom ut av det.\n"
    "2. Si at noe ble vedtatt, avtalt, valgt eller bestemt bare når det står under «Beslutninger». Når det står "
    "«Beslutninger: ingen», skal du ikke si at noe ble bestemt.\n"
    "3. Si at noen skal gjøre noe bare når det står under «Oppgaver». Når det står «Oppgaver: ingen», skal du "
    "ikke si at noen skal gjøre noe.\n"
    "4. Bruk bare det som står i referatet. Ikke legg til noe, ikke gjett, og ikke oppgi tall som ikke står "
    "der.\n"
    "5. Bruk aldri «jeg», «vi», «meg», «oss», «min» eller «vår».\n\n"
    "Svar bare med JSON.";

// A macro, since adjacent string literals join at compile time while a string_view cannot be
// spliced between them. Decisions and points share this shape. All three keys are required: an
// unknown owner comes as an empty «hvem», not as a missing key.
#define KV_DECISION_ITEM                                                                                 \
  R"({"type": "object", "properties": {"tekst": {"type": "string"}, "hvem": {"type": "string"}, )" \
  R"("sitat": {"type": "string"}}, "required": ["tekst", "hvem", "sitat"]})"
// The decision item plus «frist», also required, so a task without a deadline carries an empty
// string.
#define KV_TASK_ITEM                                                                                     \
  R"({"type": "object", "properties": {"tekst": {"type": "string"}, "hvem": {"type": "string"}, )" \
  R"("frist": {"type": "string"}, "sitat": {"type": "string"}}, "required": ["tekst", "hvem", "frist", "sitat"]})"

// Assembled by the compiler from the item schemas, once and for all.
constexpr std::string_view kBlockSchema =
    R"({"type": "object", "properties": {"beslutninger": {"type": "array", "items": )" KV_DECISION_ITEM
    R"(}, "oppgaver": {"type": "array", "items": )" KV_TASK_ITEM
    R"(}, "poeng": {"type": "array", "items": )" KV_DECISION_ITEM
    R"(, "maxItems": 4}}, "required": ["beslutninger", "oppgaver", "poeng"]})";
// The piece after an item must first close the array object: here the first brace ends
// «beslutninger», the second «properties».
constexpr std::string_view kDecisionSchema =
    R"({"type": "object", "properties": {"beslutninger": {"type": "array", "items": )" KV_DECISION_ITEM
    R"(}}, "required": ["beslutninger"]})";
constexpr std::string_view kCorrectionSchema =
    R"({"type": "object", "properties": {"punkter": {"type": "array", "items": {"type": "object", )"
    R"("properties": {"nr": {"type": "integer"}, "tekst": {"type": "string"}}, "required": ["nr", "tekst"]}}}, )"
    R"("required": ["punkter"]})";
// Only shape and types are held here: a number given twice, or one that belongs to no point, still
// fits.
constexpr std::string_view kThemeSchema =
    R"({"type": "object", "properties": {"punkter": {"type": "array", "items": {"type": "object", )"
    R"("properties": {"nr": {"type": "integer"}, "tema": {"type": "string"}}, "required": ["nr", "tema"]}}, )"
    R"("apne_sporsmal": {"type": "array", "items": {"type": "integer"}}}, "required": ["punkter", "apne_sporsmal"]})";
constexpr std::string_view kSummarySchema =
    R"({"type": "object", "properties": {"sammendrag": {"type": "string"}}, "required": ["sammendrag"]})";

}  // namespace

// A const at namespace scope is internal by default; the header's extern declarations give these
// two external linkage. They need the macros, so they stand before the #undef lines.
const std::string_view kDecisionItemSchema = KV_DECISION_ITEM;
const std::string_view kTaskItemSchema = KV_TASK_ITEM;
#undef KV_DECISION_ITEM
#undef KV_TASK_ITEM

// An answer cut off at its token limit ends inside the JSON and does not parse. This step has the
// highest limit: it fills three lists, with a quote in each entry.
const LocalPrompt& block_prompt() {
  static const LocalPrompt p{kBlockSystem, kBlockSchema, 3000};
  return p;
}
const LocalPrompt& decision_prompt() {
  static const LocalPrompt p{kDecisionSystem, kDecisionSchema, 800};
  return p;
}
const LocalPrompt& correction_prompt() {
  static const LocalPrompt p{kCorrectionSystem, kCorrectionSchema, 2000};
  return p;
}
// One element per point makes the answer grow with the list, so the limit also bounds how many
// points one request can take.
const LocalPrompt& theme_prompt() {
  static const LocalPrompt p{kThemeSystem, kThemeSchema, 2000};
  return p;
}
const LocalPrompt& summary_prompt() {
  static const LocalPrompt p{kSummarySystem, kSummarySchema, 600};
  return p;
}

}  // namespace kvisl::referat
