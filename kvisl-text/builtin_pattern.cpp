/*
 * Holds the fixed patterns and word lists the text stages match against, each wrapped in a named
 * slot whose builder turns constant tables into a compiled regex, a row vector or a set. Every
 * slot enters a shared, mutex-guarded registry when constructed and leaves it when destroyed, so a
 * caller can walk builtin_slots() and build them all up front. Patterns go through
 * compile_builtin_pattern, which panics on one that does not compile, so a typing error in a table
 * shows at the slot's first build.
 */
#include "builtin_pattern.hpp"

#include <algorithm>

#include "embedded.hpp"
#include "layout.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"

namespace kvisl_text {
namespace {

// The registry outlives every slot: it is never destroyed, so a slot that leaves it at exit finds
// it still there.
struct Registry {
  std::mutex mutex;
  std::vector<const BuiltinSlotBase*> slots;
};

Registry& registry() {
  // Created at the first call, so a slot constructed during static initialisation in another
  // source file finds it whatever the initialisation order.
  static Registry* r = new Registry;
  return *r;
}

// Puts a piece's text in place of "{}" (each occurrence).
std::string fill(std::string_view templ, std::string_view piece) {
  std::string out;
  std::size_t at = 0;
  // Only the adjacent pair "{}" is a hole, so \p{Lu} in a template stays as it is. The search
  // resumes after the hole in the template, so inserted text is never scanned again: "\b({})\b"
  // with "Jul|Julen" gives "\b(Jul|Julen)\b".
  for (std::size_t hole = templ.find("{}"); hole != std::string_view::npos; hole = templ.find("{}", at)) {
    out.append(templ.substr(at, hole - at)).append(piece);
    at = hole + 2;
  }
  return out.append(templ.substr(at));
}

// Matched in exact case, hence both "Daglig Leder" and "Daglig leder". A new entry must open with
// A to Z or Å, or the static_assert further down stops the build; order and duplicates do not
// matter.
constexpr std::string_view kCapitalisedWords[] = {
    "Påsken",
    "Påske",
    "Julaften",
    "Jul",
    "Julen",
    "Pinse",
    "Pinsen",
    "Nyttårsaften",
    "Styremøtet",
    "Styremøte",
    "Allmøtet",
    "Allmøte",
    "Årsmøtet",
    "Årsmøte",
    "Daglig Leder",
    "Daglig leder",
    "Styreleder",
    "Styrelederen",
    "Prosjektleder",
    "Prosjektlederen",
    "Avdelingsleder",
    "Rørlegger",
    "Rørleggeren",
    "Elektriker",
    "Elektrikeren",
    "Snekker",
    "Snekkeren",
    "Regnskapsfører",
    "Regnskapsføreren",
    "Svenske",
    "Svensk",
    "Norske",
    "Norsk",
    "Danske",
    "Dansk",
    "Engelske",
    "Engelsk",
    "Tyske",
    "Tysk",
    "Franske",
    "Fransk",
    "Spanske",
    "Spansk",
    "Polske",
    "Polsk",
    "Litauiske",
    "Litauisk",
    "Finske",
    "Finsk",
    "Amerikanske",
    "Amerikansk",
    "Britiske",
    "Britisk",
    "Europeiske",
    "Europeisk",
    "Nordiske",
    "Nordisk",
    "Italienske",
    "Italiensk",
    "Ukrainske",
    "Ukrainsk",
    "Nynorsk",
    "Bokmål",
};

// Phrases in which a command word is meant as an ordinary word, such as "et komma" or "sette
// punktum for". Each branch carries its own (?i), so it stays case-insensitive wherever it stands
// in the joined pattern.
constexpr std::string_view kLiteralUseGuard[] = {
    R"((?i)\b(?:sette|satte|satt|setter|setta) punktum for\b)",
    R"((?i)\b(?:sette|satte|satt|setter) spørsmålstegn ved\b)",
    R"((?i)\bi parentes bemerket\b)",
    R"((?i)\b(?:et|ett|hvert|ingen|noe|mange) (?:punktum|komma|kolon|semikolon|spørsmålstegn|utropstegn)\b)",
    R"((?i)\bmed ordet \w+)",
    R"((?i)\bordet \w+)",
    R"((?i)\b(?:et|ett|hvert|eget|dette|det|helt) nytt avsnitt\b)",
    R"((?i)\b(?:en|ei|den|denne|vår|deres|hans|hennes|sin|si|egen|hver|ingen|noen|helt) nye? linje\b)",
    R"((?i)\bi anførselstegn\b)",
    R"((?i)\b(?:et|ett|eit|det|dette|hvert|noen|mange|ingen) smilefjes\b)",
    R"((?i)\bpunktum finale\b)",
    R"((?i)\b(?:punktum|komma|kolon|semikolon|spørsmålstegn|utropstegn)(?:,| og| eller) (?:punktum|komma|kolon|semikolon|spørsmålstegn|utropstegn)\b)",
};

struct SpokenPunctuationRow {
  std::string_view name;
  std::string_view pattern;
  std::string_view replacement;
};

// The white space a pattern takes in decides the spacing: "hei komma du" becomes "hei, du" because
// only the space before is matched, while "bindestrek" takes both sides and joins its neighbours.
// The word boundaries keep "kolon" from matching inside "semikolon".
constexpr SpokenPunctuationRow kSpokenPunctuation[] = {
    {"nytt avsnitt", R"((?i)\s*\bnytt avsnitt\b[,:]?\s*)", "\n\n"},
    {"ny linje", R"((?i)\s*\bny linje\b[,:]?\s*)", "\n"},
    {"kulepunkt", R"((?i)\s*\bkulepunkt\b\s*)", "\n- "},
    {"komma", R"((?i)\s*\bkomma\b)", ","},
    {"punktum", R"((?i)\s*\bpunktum\b)", "."},
    {"semikolon", R"((?i)\s*\bsemikolon\b)", ";"},
    {"kolon", R"((?i)\s*\bkolon\b)", ":"},
    {"spørsmålstegn", R"((?i)\s*\bspørsmålstegn\b)", "?"},
    {"utropstegn", R"((?i)\s*\butropstegn\b)", "!"},
    {"tankestrek", R"((?i)\s*\btankestrek\b\s*)", " – "},
    {"bindestrek", R"((?i)\s*\bbindestrek\b\s*)", "-"},
    {"skråstrek", R"((?i)\s*\bskråstrek\b\s*)", "/"},
    {"prosenttegn", R"((?i)\s*\bprosenttegn\b)", " %"},
};

constexpr std::string_view kPlaces[] = {
    "skien",       "porsgrunn", "gulset",     "herøya",     "oslo",         "bergen",       "trondheim", "stavanger",
    "tønsberg",    "larvik",    "sandefjord", "drammen",    "kristiansand", "arendal",      "notodden",  "kragerø",
    "bamble",      "langesund", "brevik",     "stathelle",  "ulefoss",      "seljord",      "drangedal", "horten",
    "holmestrand", "stokke",    "nøtterøy",   "tjøme",      "grimstad",     "fredrikstad",  "sarpsborg", "halden",
    "lillehammer", "gjøvik",    "kongsberg",  "bodø",       "tromsø",       "ålesund",      "molde",     "haugesund",
    "sandnes",     "asker",     "bærum",      "lillestrøm", "jessheim",     "kristiansund", "steinkjer", "harstad",
    "narvik",      "alta",      "hammerfest", "norge",      "sverige",      "danmark",      "finland",   "tyskland",
    "europa",      "telemark",  "vestfold",   "agder",      "viken",        "innlandet",    "rogaland",  "vestland",
    "nordland",    "finnmark",  "troms",      "møre",       "trøndelag",
};
// Adding or removing a place means changing this count too.
static_assert(std::size(kPlaces) == 69);

}  // namespace

// Must not return: compile_builtin_pattern dereferences the failed result straight after the call
// otherwise.
void panic_bad_builtin_pattern(const base::RegexError& error) {
  base::panic("bad built-in pattern: " + error.to_string());
}

base::Regex compile_builtin_pattern(std::string_view pattern) {
  auto compiled = base::Regex::compile(pattern);
  if (!compiled) panic_bad_builtin_pattern(compiled.error());
  return std::move(*compiled);
}

BuiltinSlotBase::BuiltinSlotBase(std::string_view name) : name_(name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Only the address is stored; the derived part of the slot is not constructed yet, so nothing
  // may be called through it here.
  r.slots.push_back(this);
}

BuiltinSlotBase::~BuiltinSlotBase() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.slots, this);
}

void BuiltinSlotBase::wait_for_waiters(std::uint32_t n) const {
  // The atomic wait blocks only while the count still equals the value just read, so a change
  // between the read and the wait is not missed. With n = 2 and one waiter it sleeps until the
  // count changes, then checks again; n = 0 returns at once.
  for (std::uint32_t seen = waiters(); seen < n; seen = waiters()) waiters_.wait(seen, std::memory_order_acquire);
}

std::vector<const BuiltinSlotBase*> builtin_slots() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A copy, so the caller can build slots without holding the registry's mutex. The pointers are
  // good only as long as the slots live.
  return r.slots;
}

// The whole line must be the greeting: "Hei Kari, Ola og Per" matches, "Hei Kari takk for sist"
// does not, since only ", " or " og " may follow a name. Both holes receive the same family-word
// alternatives, which may stand in place of a capitalised name.
const PatternSlot GREETING_LINE("GREETING_LINE", [] {
  return compile_builtin_pattern(fill(
      R"(^(?:Heisann|Hei|Hallo|Kjære),? (?:alle sammen|(?:[\p{Lu}][\p{L}-]*|(?:{}))(?:(?:, | og )(?:[\p{Lu}][\p{L}-]*|(?:{})))*)$)",
      is_family_word()));
});

namespace {
constexpr bool opens_with_capital_a_to_z_or_aa(std::string_view word) {
  // "Å" takes two bytes in UTF-8, so it is compared as a string and not as one char.
  return (!word.empty() && word[0] >= 'A' && word[0] <= 'Z') || word.starts_with("Å");
}
constexpr bool all_open_with_capital_a_to_z_or_aa() {
  for (std::string_view word : kCapitalisedWords)
    if (!opens_with_capital_a_to_z_or_aa(word)) return false;
  return true;
}
// could_hold_capitalised_common_word relies on it; the title-cased weekdays and months begin with
// A to Z.
static_assert(all_open_with_capital_a_to_z_or_aa());
}  // namespace

// A cheap test before the regex: false proves CAPITALISED_COMMON_WORDS cannot match, true proves
// nothing. "i påsken" gives false; "Kari" gives true though it is not listed.
bool could_hold_capitalised_common_word(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
         text.find("Å") != std::string_view::npos;
}

const PatternSlot CAPITALISED_COMMON_WORDS("CAPITALISED_COMMON_WORDS", [] {
  std::vector<std::string> entries;
  for (std::string_view word : kWeekdayNames) entries.push_back(title_case_word(word));
  for (std::string_view word : kMonthNames) entries.push_back(title_case_word(word));
  for (std::string_view word : kCapitalisedWords) entries.emplace_back(word);
  // std::unique drops only neighbouring duplicates, so the sort has to come first. "Jul" lands
  // before "Julen", which is harmless: the closing \b rejects "Jul" inside "Julen" and the longer
  // entry is tried.
  std::sort(entries.begin(), entries.end());  // std::string compares by bytes
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::string alternation;
  for (const std::string& entry : entries) {
    if (!alternation.empty()) alternation += '|';
    alternation += base::regex_escape(entry);
  }
  return compile_builtin_pattern(fill(R"(\b({})\b)", alternation));
});

const PatternSlot LITERAL_USE_GUARD("LITERAL_USE_GUARD", [] {
  std::string joined;
  for (std::string_view branch : kLiteralUseGuard) {
    if (!joined.empty()) joined += '|';
    joined += branch;
  }
  return compile_builtin_pattern(joined);
});

// The rows keep the table's order.
const BuiltinSlot<std::vector<SpokenPunctuation>> SPOKEN_PUNCTUATION("SPOKEN_PUNCTUATION", [] {
  std::vector<SpokenPunctuation> rows;
  rows.reserve(std::size(kSpokenPunctuation));
  for (const SpokenPunctuationRow& row : kSpokenPunctuation)
    rows.push_back({row.name, compile_builtin_pattern(row.pattern), row.replacement});
  return rows;
});

// Constant-initialised, so initialisers in other source files can already read it; it views
// kPlaces and owns nothing.
constinit const std::span<const std::string_view> GAZETTEER(kPlaces);

// Joins the places with the embedded list, one name to a line; blank lines and lines opening with
// # are skipped, and the set absorbs duplicates. Names keep the case they are written in, so a
// lookup must use the same case.
const BuiltinSlot<std::unordered_set<std::string>> PROPER_NAMES("PROPER_NAMES", [] {
  std::unordered_set<std::string> names;
  for (std::string_view place : kPlaces) names.emplace(place);
  const std::string_view block = embedded::proper_names_txt();
  std::size_t at = 0;
  while (at < block.size()) {
    std::size_t end = block.find('\n', at);
    // A last line without a newline still counts; at then passes the block's size and the loop
    // ends.
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = base::unicode::trim(block.substr(at, end - at));
    if (!line.empty() && !line.starts_with('#')) names.emplace(line);
    at = end + 1;
  }
  return names;
});

// A run stops at anything but a letter: "e-post 2" yields "e" and "post".
const PatternSlot LETTER_RUN("LETTER_RUN", R"([\p{L}]+)");
const PatternSlot NAME_FORM_LETTER_RUN("NAME_FORM_LETTER_RUN", R"([\p{L}]+)");
const PatternSlot PRONUNCIATION_LETTER_RUN("PRONUNCIATION_LETTER_RUN", R"([\p{L}]+)");

}  // namespace kvisl_text
