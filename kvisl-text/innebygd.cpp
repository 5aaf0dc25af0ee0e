/*
 * Gives names in a dictated text the written form that a built-in vocabulary has for them. Parsing
 * turns embedded lists into lower-cased keys, single words in one table and phrases in another,
 * each with a written form, a kind and a rule. apply_builtin_vocabulary walks the text word by
 * word, tries phrases before single words, and replaces a hit only when builtin_rule_allows
 * accepts its surroundings. The first entry filed under a key stays, so the order in which
 * build_vocabulary loads the lists decides what a shared name becomes. The yes-or-no queries on
 * the vocabulary expect lower-cased words.
 */
#include "innebygd.hpp"

#include <algorithm>

#include "dict_entry.hpp"
#include "embedded.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// The words that a product with the plain flag "k" needs in front of it; a flag of the form
// "k:..." brings its own list instead.
constexpr std::string_view kProductContextWords[] = {
    "på", "via", "over", "hos", "gjennom", "fra", "med", "bruker", "bruke", "brukte", "brukt", "bruk",
};
// A change to the list has to change this count too, or the build stops.
static_assert(std::size(kProductContextWords) == 12);

constexpr std::string_view kPlaceContextWords[] = {
    "i", "på", "fra", "til", "ved", "utenfor", "nær", "innom", "rundt", "mellom", "mot", "via", "gjennom",
};
static_assert(std::size(kPlaceContextWords) == 13);

// A name with the flag "v" is taken for a verb, and left alone, when one of these stands directly
// before it.
constexpr std::string_view kVerbCueWords[] = {
    "å",   "du",   "vi",    "de",    "jeg",  "man",   "han",    "hun",   "kan",    "må",     "vil",
    "dere", "skal", "bør",  "bare",  "ikke", "kunne", "ville",  "burde", "også",   "skulle", "måtte",
};
static_assert(std::size(kVerbCueWords) == 22);

// Nouns that, glued to a name by a hyphen, show that the name is meant ("teams-møtet").
const std::unordered_set<std::string_view> kCompoundNouns = {
    "møte",       "møtet",        "møter",      "møtene",    "kanal",        "kanalen",        "kanaler",
    "konto",      "kontoen",      "kontoer",    "bruker",    "brukeren",     "brukere",        "lenke",
    "lenken",     "lenka",        "gruppe",     "gruppa",    "gruppen",      "chat",           "chatten",
    "samtale",    "samtalen",     "side",       "siden",     "sida",         "profil",         "profilen",
    "annonse",    "annonsen",     "annonser",   "app",       "appen",        "melding",        "meldingen",
    "meldinger",  "tråd",         "tråden",     "dokument",  "dokumentet",   "dokumenter",     "fil",
    "fila",       "filen",        "filer",      "mal",       "malen",        "mappe",          "mappa",
    "mappen",     "integrasjon",  "integrasjonen", "oppsett", "oppsettet",   "innlogging",     "innloggingen",
    "abonnement", "abonnementet", "faktura",    "fakturaen", "betaling",     "betalingen",     "kort",
    "kortet",     "nummer",       "nummeret",   "kontor",    "kontoret",     "kontorer",       "saken",
    "sak",        "området",      "regionen",   "avdeling",  "avdelingen",   "kommune",        "kommunes",
    "sentrum",    "veien",        "gata",       "skole",     "skolen",       "butikk",         "butikken",
    "kunde",      "kunden",       "kunder",     "ansatt",    "ansatte",      "kurs",           "kurset",
    "versjon",    "versjonen",    "data",       "eksport",   "eksporten",    "import",         "importen",
    "rapport",    "rapporten",    "lisens",     "lisensen",
};

// Setting bit 0x20 folds an ASCII capital into its small letter, so one range covers both: 'K' is
// 0x4B and becomes 0x6B, 'k'. The limit at 0x80 keeps that trick away from other characters.
bool builtin_is_word_char(char32_t c) {
  return (c < 0x80 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) || uni::is_alphanumeric(c);
}

// Digits and signs are not lower-case letters, so "GPT4" gives false. The callers use this to
// leave text in capitals alone.
bool has_lower_letter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (is_lower_letter(uni::next_char(text, at))) return true;
  return false;
}

// Splits "k:i, på ,via" and the like; nothing when the flag is none of a, k, k:..., v.
std::optional<BuiltinRule> parse_flag(std::string_view flag, BuiltinKind kind) {
  if (flag == "a") return BuiltinRule{};
  if (flag == "v") return BuiltinRule{BuiltinRule::Kind::NotAsVerb, {}};
  if (flag == "k") {
    BuiltinRule rule{BuiltinRule::Kind::Context, {}};
    // Every kind other than Product, first names included, gets the place words.
    for (std::string_view word : kind == BuiltinKind::Product ? product_context_words() : place_context_words())
      rule.context.emplace_back(word);
    return rule;
  }
  if (!flag.starts_with("k:")) return std::nullopt;
  BuiltinRule rule{BuiltinRule::Kind::Context, {}};
  std::string_view rest = flag.substr(2);
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma left, substr takes the whole rest, and the loop ends after this item.
    const std::string_view item = uni::trim(rest.substr(0, comma));
    // Empty items are dropped, so "k:i,,på" gives "i" and "på". A bare "k:" gives a rule with no
    // words of its own, which only a compound or the place, route and pair tests can satisfy.
    if (!item.empty()) rule.context.push_back(uni::to_lower(item));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return rule;
}

// "ChatGPT" gives "chat gpt": pieces cut where a lower-case letter meets an upper-case one, each
// of at least two characters; nothing for a single piece or a piece of one character.
std::optional<std::string> builtin_spoken_form(std::string_view written) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::optional<char32_t> previous;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t here = at;
    const char32_t c = uni::next_char(written, at);
    // In "ChatGPT" the only cut is between "t" and "G". Two capitals in a row do not cut, so "GPT"
    // stays whole.
    if (previous && uni::is_lowercase(*previous) && uni::is_uppercase(c)) {
      pieces.push_back(written.substr(piece_start, here - piece_start));
      piece_start = here;
    }
    previous = c;
  }
  // The last piece has no cut after it and is added here; for a text without cuts it is the whole
  // text, which the next line turns down.
  pieces.push_back(written.substr(piece_start));
  if (pieces.size() < 2) return std::nullopt;
  std::string joined;
  for (std::string_view piece : pieces) {
    // One short piece rejects the whole name: "aBcd" would give "a bcd", so it gets no spoken
    // form.
    if (uni::char_count(piece) < 2) return std::nullopt;
    if (!joined.empty()) joined += ' ';
    joined += uni::to_lower(piece);
  }
  return joined;
}

void add_list(BuiltinVocabulary& vocabulary, std::string_view list, BuiltinKind kind) {
  parse_builtin_list(vocabulary, list, kind);
}

// The order of the loads is a ranking, because a key that is already filed is not replaced:
// products come before regions and places, and those before first names. A name that is both a
// place and a first name therefore ends up as a place. Moving a block changes which entry such
// names get.
BuiltinVocabulary build_vocabulary() {
  BuiltinVocabulary vocabulary;
  add_list(vocabulary, embedded::product_list_txt(), BuiltinKind::Product);
  for (const DictEntry& dict : builtin_dictionary_entries()) {
    // The empty braces give the same default rule as the flag "a".
    const BuiltinEntry entry{dict.written, {}, BuiltinKind::Product};
    add_builtin_key(vocabulary, dict.written, entry);
    // The spoken form is a second key to the same entry, so that "chat gpt" leads to "ChatGPT".
    if (auto spoken = builtin_spoken_form(dict.written)) add_builtin_key(vocabulary, *spoken, entry);
  }
  add_list(vocabulary, embedded::region_list_txt(), BuiltinKind::Place);
  add_list(vocabulary, embedded::place_list_txt(), BuiltinKind::Place);
  add_list(vocabulary, embedded::first_name_list_txt(), BuiltinKind::FirstName);
  // Loaded last, so a name that one of the lists already has keeps the rule and kind given there.
  for (const std::string& name : PROPER_NAMES.get()) {
    const std::string written = capitalize_first_letter(name);
    add_builtin_key(vocabulary, written, BuiltinEntry{written, {}, BuiltinKind::Place});
  }
  return vocabulary;
}

const BuiltinSlot<BuiltinVocabulary> VOCABULARY("BUILTIN_VOCABULARY", build_vocabulary);

// The lower-cased single-word names of one first-name list.
std::unordered_set<std::string> first_name_keys(std::string_view list) {
  BuiltinVocabulary names;
  parse_builtin_list(names, list, BuiltinKind::FirstName);
  std::unordered_set<std::string> lower;
  for (auto& [key, entry] : names.single_words) lower.insert(key);
  return lower;
}

// The names of the first-name list alone: a name there that is also a place keeps its place entry
// in the vocabulary.
const BuiltinSlot<std::unordered_set<std::string>> FIRST_NAMES(
    "BUILTIN_FIRST_NAMES", [] { return first_name_keys(embedded::first_name_list_txt()); });

// The first names that are also common words, lower-cased: those the first-name list leaves out
// for it (Liv, Dag, Signe) and the short and ordinary-word names that the name test lists (Siv,
// Sol, Bo). The normaliser never writes them as names; to a reader who must not let one name turn
// into another, they are names.
const BuiltinSlot<std::unordered_set<std::string>> FIRST_NAME_WORDS("BUILTIN_FIRST_NAME_WORDS", [] {
  std::unordered_set<std::string> lower = first_name_keys(embedded::first_name_word_list_txt());
  for (std::string_view name : common_first_names()) lower.emplace(name);
  return lower;
});

// The first names of the words' own list alone, lower-cased.
const BuiltinSlot<std::unordered_set<std::string>> FIRST_NAME_WORD_LIST(
    "BUILTIN_FIRST_NAME_WORD_LIST", [] { return first_name_keys(embedded::first_name_word_list_txt()); });

bool listed_common_first_name(std::string_view lower) {
  const auto names = common_first_names();
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// Nouns that name a place when they follow a place's name.
constexpr std::string_view kPlaceNouns[] = {"flyplass", "lufthavn", "stasjon", "kommune", "sentrum", "havn"};
// The forms of «lande», after which «på» names where a flight comes down (an airport; «i sola» is
// the sunshine).
constexpr std::string_view kLandingVerbs[] = {"lande", "lander", "landet", "landa", "landes"};
// Words of how or when may stand between the landing and its «på» («landet trygt på», «landet i
// går på»), as many as this; a word that starts a new clause or a second «på» ends the landing.
constexpr std::size_t kLandingGapWords = 2;
// "på" is among these so that the backward search from one "på" stops at an earlier one.
constexpr std::string_view kClauseWords[] = {"og", "eller", "men", "som", "at", "så", "der", "på"};

// A noun that names a place, or its genitive («Sola kommunes planer»).
bool is_place_noun(std::string_view lower) {
  if (listed(kPlaceNouns, lower)) return true;
  // The length test leaves at least one letter once the "s" is taken off.
  return lower.size() > 1 && lower.back() == 's' && listed(kPlaceNouns, lower.substr(0, lower.size() - 1));
}

std::string lower_word(std::string_view text, const base::Match& word) {
  return lower_case_word(text.substr(word.start, word.len()));
}

}  // namespace

std::span<const std::string_view> product_context_words() { return kProductContextWords; }
std::span<const std::string_view> place_context_words() { return kPlaceContextWords; }
std::span<const std::string_view> verb_cue_words() { return kVerbCueWords; }

// Apostrophes, plus signs and hyphens join a word only between letters or digits. "teams-møtet" is
// thus one match, which apply_builtin_vocabulary has to split itself, while a hyphen at the end
// stays outside.
const PatternSlot BUILTIN_WORD("BUILTIN_WORD", R"([\p{L}\p{N}]+(?:['’+-][\p{L}\p{N}]+)*)");

const BuiltinVocabulary& load_builtin_vocabulary() { return VOCABULARY.get(); }

// Files one key. Only a key that is a single word from end to end goes into single_words; other
// keys are listed as phrases under their first word, so that a text word finds its candidates with
// one lookup. A key without letters or digits is dropped.
void add_builtin_key(BuiltinVocabulary& vocabulary, std::string_view key, const BuiltinEntry& entry) {
  const std::vector<base::Match> matches = BUILTIN_WORD.get().find_iter(key);
  std::vector<std::string> words;
  words.reserve(matches.size());
  for (const base::Match& m : matches) words.push_back(uni::to_lower(m.text));
  if (words.size() == 1 && matches[0].len() == uni::trim(key).size()) {
    // try_emplace leaves an existing entry untouched, which is what makes the load order count.
    vocabulary.single_words.try_emplace(std::move(words[0]), entry);
    return;
  }
  if (words.empty()) return;
  std::vector<PhraseEntry>& list = vocabulary.phrases[words[0]];
  // Phrases follow the same rule as single words: the first entry with these words stays.
  if (std::any_of(list.begin(), list.end(), [&](const PhraseEntry& p) { return p.words == words; })) return;
  list.push_back(PhraseEntry{std::move(words), entry});
  // Longest first, because match_phrase takes the first candidate that fits. The stable sort keeps
  // phrases of equal length in the order they were loaded.
  std::stable_sort(list.begin(), list.end(),
                   [](const PhraseEntry& a, const PhraseEntry& b) { return a.words.size() > b.words.size(); });
}

// A line holds the written name, a tab, a flag and, after an optional second tab, other forms with
// commas between them. Blank lines, lines starting with "#", lines without a tab and lines with an
// unknown flag are passed over without a report.
void parse_builtin_list(BuiltinVocabulary& vocabulary, std::string_view list, BuiltinKind kind) {
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(at, end - at);
    // On the last line this goes past the end of the list, which ends the loop.
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = uni::trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    // Searched in the untrimmed line: trimming would remove a leading tab and make the flag look
    // like the name.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view word = uni::trim(line.substr(0, tab));
    if (word.empty()) continue;
    const std::string_view rest = line.substr(tab + 1);
    const std::size_t tab2 = rest.find('\t');
    // Without a second tab, substr takes everything after the first one as the flag.
    const auto rule = parse_flag(uni::trim(rest.substr(0, tab2)), kind);
    if (!rule) continue;
    const BuiltinEntry entry{std::string(word), *rule, kind};
    add_builtin_key(vocabulary, word, entry);
    if (tab2 == std::string_view::npos) continue;
    std::string_view forms = rest.substr(tab2 + 1);
    while (true) {
      const std::size_t comma = forms.find(',');
      const std::string_view form = uni::trim(forms.substr(0, comma));
      // Each form leads to the entry of the line's name, so finding the form in a text writes the
      // name.
      if (!form.empty()) add_builtin_key(vocabulary, form, entry);
      if (comma == std::string_view::npos) break;
      forms = forms.substr(comma + 1);
    }
  }
}

// Tells whether the word between start and end is part of an address, a path, a tag or an
// identifier, where a changed letter could break it. The start or end of the text counts as
// harmless.
bool touches_technical_context(std::string_view text, std::size_t start, std::size_t end) {
  if (const auto before = char_before(text, start)) {
    const char32_t c = *before;
    if (builtin_is_word_char(c) || c == '#' || c == '$' || c == '.' || c == '/' || c == '@' || c == '_' || c == '\\')
      return true;
  }
  if (const auto after = char_at(text, end)) {
    const char32_t c = *after;
    if (builtin_is_word_char(c) || c == '/' || c == '@' || c == '_' || c == '\\') return true;
    // A full stop after the word matters only when a letter or digit follows: "teams.no" is left
    // alone, but "teams." at the end of a sentence is not. The stop is one byte, so end + 1 is
    // where the next character starts.
    if (c == '.') {
      const auto next = char_at(text, end + 1);
      if (next && builtin_is_word_char(*next)) return true;
    }
  }
  return false;
}

// Gives nothing for the first word, an index out of range, or a gap other than one space. A comma
// thus cuts the tie: in "på, Sola" the "på" does not count as the word before.
std::optional<std::string> previous_word_lower(std::string_view text, WordSpans words, std::size_t index) {
  if (index < 1 || index >= words.size()) return std::nullopt;
  const base::Match& previous = words[index - 1];
  if (text.substr(previous.end, words[index].start - previous.end) != " ") return std::nullopt;
  return lower_word(text, previous);
}

bool is_og_or_eller(std::string_view text, WordSpans words, std::size_t index) {
  const std::string word = lower_word(text, words[index]);
  return word == "og" || word == "eller";
}

bool gap_is_single_space(std::string_view text, WordSpans words, std::size_t i, std::size_t j) {
  // The order is tested first, since the subtraction would otherwise wrap round and give a huge
  // length.
  return words[i].end <= words[j].start && text.substr(words[i].end, words[j].start - words[i].end) == " ";
}

// Judges the other name in a route or a pair. It looks at the rule, the capital and the word
// before, but does not call builtin_rule_allows, so two undecided names cannot send the question
// back and forth between them.
bool is_listed_name_of_kind(std::string_view text, WordSpans words, std::size_t index, BuiltinKind kind) {
  const auto& single = load_builtin_vocabulary().single_words;
  const auto found = single.find(lower_word(text, words[index]));
  if (found == single.end() || found->second.kind != kind) return false;
  const BuiltinRule& rule = found->second.rule;
  if (rule.kind == BuiltinRule::Kind::Always || starts_upper(words[index].text)) return true;
  // A name that its own place word already makes a name («til bø»), though still in lower case
  // because the words are read from the left.
  const auto previous = previous_word_lower(text, words, index);
  return rule.kind == BuiltinRule::Kind::Context && previous &&
         std::find(rule.context.begin(), rule.context.end(), *previous) != rule.context.end();
}

// Decides whether the surroundings let word index be written as a name. The word must be a valid
// position in words; the neighbours are checked here. A compound such as "teams-møtet" passes
// without looking at the sentence, since its second part already shows that a name is meant.
bool builtin_rule_allows(std::string_view text, WordSpans words, std::size_t index, const BuiltinRule& rule,
                         BuiltinKind kind, bool compound) {
  switch (rule.kind) {
    case BuiltinRule::Kind::Always: return true;
    case BuiltinRule::Kind::NotAsVerb: {
      if (compound) return true;
      const auto previous = previous_word_lower(text, words, index);
      // With no word directly before it there is no sign of a verb, so the name is allowed.
      return !previous || !listed(kVerbCueWords, *previous);
    }
    case BuiltinRule::Kind::Context: {
      if (compound) return true;
      if (const auto previous = previous_word_lower(text, words, index);
          previous && std::find(rule.context.begin(), rule.context.end(), *previous) != rule.context.end())
        return true;
      // Reads words[k] unchecked, so the tests below compare index with its limits before they
      // call it.
      const auto word_is = [&](std::size_t k, std::string_view w) { return lower_word(text, words[k]) == w; };
      if (kind == BuiltinKind::Place) {
        // A word beside it that names a place: «Sola flyplass», «Bø kommune», «Moss sentrum».
        if (index + 1 < words.size() && gap_is_single_space(text, words, index, index + 1) &&
            is_place_noun(lower_word(text, words[index + 1])))
          return true;
        // Where a flight lands is a place: «flyet lander på Sola», the end of its route, also with a
        // word of how or when between («landet trygt på Sola»).
        if (index >= 2 && gap_is_single_space(text, words, index - 1, index) && word_is(index - 1, "på")) {
          // Walks back from "på" at index - 1. In "landet trygt på Sola" the first round reads
          // "trygt" and the second "landet", which answers true. With gap going from 0 to 2 three
          // words are read, so two may stand between the landing and "på".
          for (std::size_t k = index - 1, gap = 0; k > 0 && gap <= kLandingGapWords; --k, ++gap) {
            // A comma or other sign between the words ends the search, as a clause word does.
            if (!gap_is_single_space(text, words, k - 1, k)) break;
            const std::string before = lower_word(text, words[k - 1]);
            if (listed(kLandingVerbs, before)) return true;
            if (listed(kClauseWords, before)) break;
          }
        }
      }
      // A route names two places as "og" joins them: "fra Sola til Stavanger", "fra Stavanger til Sola".
      if (index >= 1 && index + 2 < words.size() && word_is(index - 1, "fra") && word_is(index + 1, "til") &&
          gap_is_single_space(text, words, index - 1, index) && gap_is_single_space(text, words, index, index + 1) &&
          gap_is_single_space(text, words, index + 1, index + 2) && is_listed_name_of_kind(text, words, index + 2, kind))
        return true;
      // The same route seen from its last name: in "fra Stavanger til Sola" the index is at
      // "Sola", and the name to check is two words back.
      if (index >= 3 && word_is(index - 3, "fra") && word_is(index - 1, "til") &&
          gap_is_single_space(text, words, index - 3, index - 2) && gap_is_single_space(text, words, index - 2, index - 1) &&
          gap_is_single_space(text, words, index - 1, index) && is_listed_name_of_kind(text, words, index - 2, kind))
        return true;
      // A pair needs two names of the same kind, so a product beside "og" does not vouch for a
      // place.
      if (index >= 2 && is_og_or_eller(text, words, index - 1) && gap_is_single_space(text, words, index - 2, index - 1) &&
          gap_is_single_space(text, words, index - 1, index) && is_listed_name_of_kind(text, words, index - 2, kind))
        return true;
      // The last test, so the answer for the other name is the answer for this one.
      if (index + 2 < words.size() && is_og_or_eller(text, words, index + 1) &&
          gap_is_single_space(text, words, index, index + 1) && gap_is_single_space(text, words, index + 1, index + 2))
        return is_listed_name_of_kind(text, words, index + 2, kind);
      return false;
    }
  }
  return false;
}

bool in_vocabulary_set(std::string_view word) { return in_builtin_word_set(word); }

bool is_function_word(std::string_view word) { return is_small_function_word(word); }

// True only for a single word whose rule is Always. The word is looked up as it is, so one with a
// capital is not found.
bool is_plain_builtin_word(std::string_view word) {
  const auto& single = load_builtin_vocabulary().single_words;
  const auto found = single.find(std::string(word));
  return found != single.end() && found->second.rule.kind == BuiltinRule::Kind::Always;
}

// Covers products, places and first names, and also the first names that are ordinary words, which
// the vocabulary itself may lack.
bool is_builtin_name(std::string_view word) {
  const std::string key(word);
  return load_builtin_vocabulary().single_words.contains(key) || FIRST_NAME_WORDS.get().contains(key);
}

// Asks the first-name list and not the vocabulary, where a shared name may be filed as a place.
bool is_builtin_first_name(std::string_view word) {
  return FIRST_NAMES.get().contains(std::string(word));
}

// For a word in the list of first names that are ordinary words, that list decides alone, and the
// vocabulary is not asked. For other words the sign of a double meaning is a Context rule on an
// entry that is not a first name.
bool is_builtin_name_and_word(std::string_view word) {
  const std::string key(word);
  if (FIRST_NAME_WORD_LIST.get().contains(key))
    return !listed_common_first_name(word);
  const auto& single = load_builtin_vocabulary().single_words;
  const auto found = single.find(key);
  return found != single.end() && found->second.kind != BuiltinKind::FirstName &&
         found->second.rule.kind == BuiltinRule::Kind::Context;
}

namespace {

bool starts_with_name_capital(std::string_view text) {
  const auto c = char_at(text, 0);
  if (!c) return false;
  if (*c >= 'A' && *c <= 'Z') return true;
  // Outside ASCII a letter that is not lower case counts, so "Ø" does, and so does a letter from a
  // script without case.
  return *c >= 0xAA && uni::is_alphabetic(*c) && !uni::is_lowercase(*c);
}

// Equal after their first characters.
bool same_tail(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  // The cut comes after the first character and not the first byte, so "Øya" and "øya" compare as
  // equal.
  return a.substr(after_char(a, 0)) == b.substr(after_char(b, 0));
}

// The longest listed phrase starting at word i that the text and the rules admit, as its word count.
std::optional<std::pair<std::size_t, const BuiltinEntry*>> match_phrase(std::string_view text,
                                                                         const std::vector<base::Match>& words,
                                                                         std::size_t i,
                                                                         const std::vector<PhraseEntry>& candidates,
                                                                         const WordSet& known_words,
                                                                         bool keep_lowercase) {
  // The candidates come longest first, so the first one to pass every test is the longest.
  for (const PhraseEntry& candidate : candidates) {
    const std::size_t k = candidate.words.size();
    if (i + k > words.size()) continue;
    bool fits = true;
    for (std::size_t j = 0; j < k && fits; ++j) {
      // The candidate's words are lower-cased keys, so the comparison ignores the case in the
      // text.
      if (lower_word(text, words[i + j]) != candidate.words[j]) fits = false;
      if (fits && j + 1 < k) {
        const std::string_view gap = text.substr(words[i + j].end, words[i + j + 1].start - words[i + j].end);
        fits = gap == " " || gap == "-";
      }
    }
    if (!fits) continue;
    // Only the two outer words are tested, as the gaps inside the phrase have been checked above.
    if (touches_technical_context(text, words[i].start, words[i].end) ||
        touches_technical_context(text, words[i + k - 1].start, words[i + k - 1].end))
      continue;
    if (keep_lowercase && starts_lower(words[i].text) && candidate.entry.kind == BuiltinKind::Product) continue;
    // One word that the caller does not know is enough to go on; a phrase made up of known words
    // alone is left as it stands.
    if (std::all_of(candidate.words.begin(), candidate.words.end(),
                    [&](const std::string& w) { return known_words.contains(w); }))
      continue;
    // The rule is asked at the phrase's first word, so the word before the phrase is the one it
    // sees as previous.
    if (!builtin_rule_allows(text, words, i, candidate.entry.rule, candidate.entry.kind, false)) continue;
    // The pointer leads into the candidate list and is good for as long as that list is unchanged.
    return std::pair{k, &candidate.entry};
  }
  return std::nullopt;
}

}  // namespace

std::string apply_builtin_vocabulary(std::string_view text, const WordSet& known_words, bool keep_lowercase_brands) {
  if (text.empty()) return {};
  const std::vector<base::Match> words = BUILTIN_WORD.get().find_iter(text);
  if (words.empty()) return std::string(text);
  const BuiltinVocabulary& vocabulary = load_builtin_vocabulary();
  std::string out;
  out.reserve(text.size() + 16);
  // Everything before this offset is already in out. Words that stay as they are need no copying
  // of their own: they follow with the next replacement or with the tail at the end.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < words.size();) {
    const base::Match& word = words[i];
    const std::string w = lower_case_word(word.text);

    if (const auto list = vocabulary.phrases.find(w); list != vocabulary.phrases.end()) {
      if (const auto found = match_phrase(text, words, i, list->second, known_words, keep_lowercase_brands)) {
        const auto [k, entry] = *found;
        const std::size_t end = words[i + k - 1].end;
        const std::string_view phrase = text.substr(word.start, end - word.start);
        // A phrase without a lower-case letter, such as one written all in capitals, keeps its
        // form.
        if (phrase != entry->written && has_lower_letter(phrase)) {
          out.append(text.substr(copied, word.start - copied)).append(entry->written);
          copied = end;
        }
        // Skips the phrase even when nothing was replaced, so that its words are not tried as
        // single names.
        i += k;
        continue;
      }
    }

    // Moved on here so that each continue below goes to the next word; from now on the current
    // word has index i - 1.
    ++i;
    if (touches_technical_context(text, word.start, word.end) || known_words.contains(w)) continue;
    const BuiltinEntry* entry = nullptr;
    std::string_view suffix;
    bool compound = false;
    if (const auto found = vocabulary.single_words.find(w); found != vocabulary.single_words.end()) {
      entry = &found->second;
    } else if (const std::size_t hyphen = w.find('-'); hyphen != std::string::npos) {
      // For "teams-møtet" the head is "teams", the suffix "-møtet", and the word is a compound
      // because "møtet" is a listed noun. With an unlisted noun the head can still be replaced,
      // but then the rule has to accept the sentence.
      const std::string head = w.substr(0, hyphen);
      const auto head_entry = vocabulary.single_words.find(head);
      if (known_words.contains(head) || head_entry == vocabulary.single_words.end()) continue;
      entry = &head_entry->second;
      // The lower-cased head has as many bytes as the written one only for most letters, so the
      // hyphen is found again in the word as written.
      const std::size_t written_hyphen = word.text.find('-');
      suffix = word.text.substr(written_hyphen);
      compound = kCompoundNouns.contains(std::string_view(w).substr(hyphen + 1));
    } else if (uni::char_count(w) >= 5 && w.ends_with('s')) {
      // A genitive: "solas" has five characters and leads to "sola" with the suffix "s". Shorter
      // words are not split, and a listed word that itself ends in "s" has been found before this.
      const auto found_stem = vocabulary.single_words.find(w.substr(0, w.size() - 1));
      if (found_stem == vocabulary.single_words.end()) continue;
      entry = &found_stem->second;
      suffix = word.text.substr(word.text.size() - 1);
    } else {
      continue;
    }

    // The suffix was cut from the word as written, so this is the name part with the text's own
    // letters.
    const std::string_view name = word.text.substr(0, word.text.size() - suffix.size());
    if (keep_lowercase_brands && !name.empty() && entry->kind == BuiltinKind::Product && starts_lower(word.text))
      continue;
    if (name == entry->written) continue;
    // Two or more characters without a lower-case letter are left as they are, so "TEAMS" stays.
    if (!has_lower_letter(name) && uni::char_count(name) >= 2) continue;
    if (starts_with_name_capital(name)) {
      // "Chatgpt" goes on, because its tail differs from that of "ChatGPT". A capitalised word
      // whose listed form starts in lower case goes on as well, even if the first letter is the
      // only difference.
      if (!starts_lower(entry->written) && same_tail(name, entry->written)) continue;
    } else if (!has_lower_letter(name)) {
      continue;
    }
    if (!builtin_rule_allows(text, words, i - 1, entry->rule, entry->kind, compound)) continue;
    out.append(text.substr(copied, word.start - copied)).append(entry->written).append(suffix);
    copied = word.end;
  }
  out.append(text.substr(copied));
  return out;
}

// Collects lower-cased words that are to be left alone: the caller's own and, when the vocabulary
// is switched on, the listed names that the text writes with a capital. A new set is built only
// when such a name is found; otherwise the caller's set is lent out.
ProtectedWords apply_builtin_vocabulary_words(const NormaliserState& state, std::string_view text) {
  // Static, so that a borrowed result can go on referring to it after the return.
  static const WordSet kEmpty;
  const WordSet& own = state.protected_words ? *state.protected_words : kEmpty;
  if (!state.builtin_vocabulary) return ProtectedWords::borrow(own);
  const std::vector<base::Match> words = BUILTIN_WORD.get().find_iter(text);
  const BuiltinVocabulary& vocabulary = load_builtin_vocabulary();
  WordSet found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!starts_upper(words[i].text)) continue;
    const std::string w = lower_case_word(words[i].text);
    if (vocabulary.single_words.contains(w)) found.insert(w);
    const auto list = vocabulary.phrases.find(w);
    if (list == vocabulary.phrases.end()) continue;
    for (const PhraseEntry& phrase : list->second) {
      const std::size_t n = phrase.words.size();
      if (i + n > words.size()) continue;
      std::string joined;
      // Joined with one space whatever stood between the words, and with their case kept, since
      // the comparison below is with the exact written form.
      for (std::size_t j = i; j < i + n; ++j) {
        if (j > i) joined += ' ';
        joined += words[j].text;
      }
      // All the words of the phrase go in, so "New York" would protect both "new" and "york".
      if (joined == phrase.entry.written) found.insert(phrase.words.begin(), phrase.words.end());
    }
  }
  if (found.empty()) return ProtectedWords::borrow(own);
  // Set elements are unique, so a word that is in both sets does no harm.
  found.insert(own.begin(), own.end());
  return ProtectedWords::own(std::move(found));
}

// Restores names whose listed form starts with a small letter where the text gives them a capital.
// Names listed with a capital are not touched, and neither the rule nor the neighbouring words are
// asked.
std::string capitalize_builtin_names(std::string_view text, const WordSet& excluded) {
  const auto& single = load_builtin_vocabulary().single_words;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;
  for (const base::Match& word : BUILTIN_WORD.get().find_iter(text)) {
    if (!starts_upper(word.text)) continue;
    const std::string w = lower_case_word(word.text);
    const auto found = single.find(w);
    if (found == single.end()) continue;
    // The excluded words are compared in lower case, like the keys, so the caller's set must hold
    // them that way.
    if (!excluded.empty() && excluded.contains(w)) continue;
    const std::string& written = found->second.written;
    if (!starts_lower(written) || word.text == written) continue;
    if (touches_technical_context(text, word.start, word.end)) continue;
    out.append(text.substr(copied, word.start - copied)).append(written);
    copied = word.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace kvisl_text
