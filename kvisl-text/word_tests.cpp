/*
 * Classifies single words and tokens by fixed lists, spelling and the built-in vocabulary:
 * technical tokens, message openers, possible first names, sign-off words, opinion verbs and
 * negations. The lists are lower case and compared byte for byte. The opener and first-name tests
 * and the negation count over a text lower-case their input themselves, while the plain list tests
 * expect it done by the caller. The broader tests combine several lists, so a word added to one
 * list can change more than one answer.
 */
#include "word_tests.hpp"

#include <algorithm>

#include "innebygd.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_lookup.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

constexpr std::string_view kOpenerShortWords[] = {
    "vi",  "du",  "de",   "eg",   "me",   "og",   "da",   "er",    "ok",    "ja", "jo",
    "jeg", "det", "han",  "hun",  "så",   "her",  "nå",   "kan",   "vil",   "må", "har",
    "der", "nei", "takk", "dere", "skal", "alle", "okei", "igjen", "tusen",
};

// The sizes asserted here and below are also stated in the header's comments; a list that gains or
// loses a word must change both.
static_assert(std::size(kOpenerShortWords) == 31);

// Some words stand in kOpenerShortWords as well ("ja", "takk", "tusen"). Each list has a test of
// its own, so a word taken out of one as a duplicate would change that test.
constexpr std::string_view kOpenerWords[] = {
    "ja",         "nei",     "jo",      "ok",        "okei",      "takk",     "greit",     "fint",     "bra",
    "så",         "da",      "nå",      "altså",     "ellers",    "dessuten", "forresten", "egentlig", "selvfølgelig",
    "absolutt",   "kanskje", "sikkert", "dessverre", "heldigvis", "likevel",  "uansett",   "vel",      "visst",
    "sant",       "hei",     "hallo",   "god",       "morgen",    "sorry",    "unnskyld",  "beklager", "velkommen",
    "gratulerer", "hvordan", "hva",     "hvorfor",   "hvem",      "hvor",     "når",       "kjære",    "herlig",
    "flott",      "supert",  "perfekt", "tusen",     "bare",      "virkelig", "akkurat",   "faktisk",  "nettopp",
    "ikke",       "aldri",   "alltid",  "først",     "ferdig",    "hmm",      "ops",       "oi",       "vent",
    "stopp",      "ring",    "send",    "kom",
};

static_assert(std::size(kOpenerWords) == 67);

// Read in two ways: these words can open a message, and they are ruled out as first names before
// any other name test.
constexpr std::string_view kNotNameWords[] = {
    "deg", "meg",   "oss",   "seg",   "dem",     "ham",     "henne",  "mange", "flere", "resten",
    "co",  "hva",   "hvem",  "hvor",  "hvordan", "hvorfor", "når",    "hvis",  "noen",  "ingen",
    "man", "den",   "dette", "disse", "kunne",   "ville",   "skulle", "bør",   "får",   "blir",
    "var", "hadde", "også",  "bare",  "ikke",    "men",     "eller",  "som",   "at",
};

// Used only by is_message_opener_word. Not all are verbs: "flott", "sorry" and "endelig" stand
// here too.
constexpr std::string_view kOpenerVerbs[] = {
    "husk",    "ring",  "send", "si",   "gi",     "lurer", "gratulerer", "velkommen",  "beklager", "ønsker",
    "trenger", "håper", "tror", "vet",  "gleder", "flott", "supert",     "perfekt",    "fint",     "hyggelig",
    "fikk",    "kom",   "går",  "gikk", "ser",    "hørte", "sorry",      "kjempefint", "endelig",
};

// In byte order, for the binary search.
constexpr std::string_view kNegationWords[] = {
    "aldri", "hverken", "ikke", "ikkje", "inga", "ingen", "ingensteds", "ingenting", "inkje", "intet", "verken",
};
// binary_search needs this order and would silently miss words without it, so a word added in the
// wrong place stops the build.
static_assert(std::ranges::is_sorted(kNegationWords));

// 168 first names (the last six chosen as first names of the proper-name list that the word set
// does not hold), then six shop and brand words written like names.
constexpr std::string_view kCommonFirstNames[] = {
    "per",    "sol",     "liv",    "eli",     "mai",     "tor",      "siv",     "jan",      "unni",     "dag",
    "line",   "hans",    "ole",    "nils",    "lars",    "mette",    "rita",    "eva",      "ida",      "mia",
    "emma",   "nora",    "sara",   "maria",   "jon",     "kim",      "geir",    "odd",      "bjørn",    "rune",
    "stein",  "arne",    "tone",   "nina",    "laila",   "lise",     "berit",   "erik",     "knut",     "roy",
    "glenn",  "kristin", "ellen",  "marit",   "randi",   "heidi",    "hilde",   "trine",    "anita",    "lene",
    "lena",   "siri",    "tina",   "vera",    "eirik",   "even",     "finn",    "frank",    "tom",      "john",
    "kurt",   "leif",    "ove",    "stig",    "terje",   "trond",    "vidar",   "isak",     "noah",     "jakob",
    "emil",   "filip",   "lukas",  "oskar",   "adam",    "elias",    "olav",    "aksel",    "magnus",   "henrik",
    "sander", "jonas",   "martin", "thomas",  "andreas", "kristian", "ingrid",  "astrid",   "ruth",     "inger",
    "ali",    "omar",    "jens",   "karl",    "sven",    "tore",     "bent",    "max",      "leo",      "sam",
    "ben",    "tim",     "gry",    "tove",    "may",     "elin",     "linn",    "jenny",    "julie",    "sofie",
    "thea",   "ella",    "maja",   "selma",   "alma",    "frida",    "espen",   "marte",    "kristine", "camilla",
    "marius", "håkon",   "tobias", "jørgen",  "kjetil",  "morten",   "petter",  "pål",      "svein",    "gunnar",
    "harald", "helge",   "jarle",  "kenneth", "ronny",   "tommy",    "steinar", "hege",     "linda",    "monica",
    "tonje",  "vibeke",  "wenche", "bente",   "gro",     "hedda",    "lea",     "pernille", "sigrid",   "vilde",
    "gerd",   "grete",   "gunn",   "kirsten", "mona",    "else",     "ane",     "mari",     "kaia",     "bo",
    "mo",     "li",      "kari",   "ola",     "stian",   "mathias",  "daniel",  "øyvind",   "posten",   "coop",
    "spar",   "meny",    "obs",    "apple",
};
// The header promises the names first and the six shop and brand words last, so a new name goes
// before "posten" and changes the count.
static_assert(std::size(kCommonFirstNames) == 174);

// Pronouns, prepositions and possessives: after a sign-off word they continue the phrase ("hilsen
// fra oss", "hilsen til deg") rather than name who signs.
constexpr std::string_view kSignOffStopWords[] = {
    "fra", "til", "oss", "meg", "deg",  "dere",  "med",    "og",    "alle", "her", "der",  "som", "av", "på",
    "i",   "for", "om",  "hos", "ham",  "henne", "han",    "hun",   "de",   "vi",  "jeg",  "du",  "din", "ditt",
    "dine", "min", "mitt", "mine", "vår", "vårt", "våre", "hans", "hennes", "deres", "den", "det",
};
static_assert(std::size(kSignOffStopWords) == 40);

// Verbs of thinking and hoping, which a clause follows ("jeg tror det går").
constexpr std::string_view kOpinionVerbs[] = {"tror",   "syns",   "synes", "antar",  "trodde",
                                              "syntes", "håper", "håpet", "tenker", "tenkte"};

constexpr std::string_view kSmallFunctionWords[] = {
    "det", "de", "den", "dem", "og",  "i",     "på",  "en", "et", "ei",  "er",  "som",  "at",  "til", "med",
    "for", "av", "om",  "så",  "men", "eller", "jeg", "du", "vi", "han", "hun", "dere", "seg", "meg",
};
static_assert(std::size(kSmallFunctionWords) == 29);

}  // namespace

bool is_technical_token(std::string_view token) {
  if (token.empty()) return false;
  // One of these characters anywhere is enough: "og/eller" counts as technical just as a path
  // does.
  if (token.find_first_of("/=@\\_`") != std::string_view::npos) return true;
  if (token.front() == '-') return true;
  // A bare prefix test: "http" alone passes, with no colon or slashes needed.
  if (token.size() >= 4 && token.starts_with("http")) return true;
  // The last whole character is read, not the last byte, so a token that ends in "ø" is judged by
  // that letter. The empty token has already returned, so there is a character to read.
  return token.find('.') != std::string_view::npos && is_letter_or_digit(*char_before(token, token.size()));
}

// Lower-cases once, then asks the lists. An ending in "lig" is not enough by itself: the whole
// word must be in the built-in set, so an unknown name with that ending is not taken for an
// opener.
bool is_message_opener_word(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  return listed(kOpenerShortWords, lower) || listed(kOpenerWords, lower) || listed(kNotNameWords, lower) ||
         listed(kOpenerVerbs, lower) || is_small_function_word(lower) ||
         (lower.ends_with("lig") && in_builtin_word_set(lower));
}

// The order of the tests decides: excluded words fail first, then listed names pass whatever their
// length or everyday meaning ("bo", "sol", "stein"), and only the rest face the length and
// vocabulary tests. An unknown word of three characters or more therefore counts as a possible
// name.
bool looks_like_first_name(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  if (listed(kNotNameWords, lower)) return false;
  if (listed(kCommonFirstNames, lower)) return true;
  // Characters, not bytes: "bø" takes three bytes but is two characters and fails.
  if (uni::char_count(lower) < 3) return false;
  // An inflected form of a word of the set is an ordinary word too ("møtet", "bilen"). The set
  // holds the built-in first names as well; they still look like names.
  return !is_vocabulary_word(lower) || is_builtin_first_name(lower);
}

std::string lowercase_first_letter(std::string_view word) {
  if (word.empty()) return {};
  // The first character may take several bytes, so its length is found by decoding it.
  std::size_t first = 0;
  uni::next_char(word, first);
  return uni::to_lower(word.substr(0, first)).append(word.substr(first));
}

bool is_opener_short_word(std::string_view lower) { return listed(kOpenerShortWords, lower); }
bool is_opener_word(std::string_view lower) { return listed(kOpenerWords, lower); }

// Does not lower-case: "Det" is not found, which is why is_message_opener_word passes its
// lower-cased copy.
bool is_small_function_word(std::string_view word) { return listed(kSmallFunctionWords, word); }

// "hans" is a possessive here and a name in kCommonFirstNames, so this test and
// looks_like_first_name both say yes to it.
bool is_sign_off_stop_word(std::string_view lower) { return listed(kSignOffStopWords, lower); }

bool is_opinion_verb(std::string_view lower) { return listed(kOpinionVerbs, lower); }

bool is_negation_word(std::string_view lower) {
  return std::ranges::binary_search(kNegationWords, lower);
}

// The result views a string literal or is empty, so it does not depend on the lifetime of `lower`.
std::string_view negation_partner(std::string_view lower) {
  return lower == "verken" || lower == "hverken" ? std::string_view("eller") : std::string_view();
}

// Each character that is not a letter or digit closes the word before it. In "Ikke, aldri!" the
// comma closes "Ikke", the space closes nothing, and the exclamation mark closes "aldri": two. A
// hyphen separates as well, so "ikke-vold" counts once.
std::size_t count_negation_words(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  const auto word_end = [&](std::size_t end) {
    // Neighbouring separators leave an empty run between them, which is skipped.
    if (end > word_start && is_negation_word(uni::to_lower(text.substr(word_start, end - word_start)))) ++count;
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (!uni::is_alphanumeric(uni::next_char(text, pos))) {
      word_end(at);
      word_start = pos;
    }
  }
  // A word that reaches the end of the text has no separator after it to close it.
  word_end(text.size());
  return count;
}

// Each element is compared whole, so "ikke-vold" as one element does not count here, although it
// does in the overload that takes a text.
std::size_t count_negation_words(std::span<const std::string> lower_words) {
  return static_cast<std::size_t>(
      std::count_if(lower_words.begin(), lower_words.end(), [](const std::string& w) { return is_negation_word(w); }));
}

std::span<const std::string_view> common_first_names() { return kCommonFirstNames; }

}  // namespace kvisl_text
