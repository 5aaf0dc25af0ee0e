/*
 * Repairs recognised Norwegian in two separate steps. apply_grammar_fixes rewrites single words
 * with patterns and word lists, and apply_grammar_pass cuts the text into sentences and settles
 * whether each ends in "." or "?". A full stop turns into "?" on the strict word-order test of
 * looks_like_question, while an existing "?" goes through the looser keeps_question_mark, which
 * starts from that same test and adds weaker signs. The two entry points don't call each other,
 * and what they share is constant tables and patterns. Word tests work on lower-cased copies, so
 * the lists must stay lower case.
 */
#include "grammar.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "abbreviations.hpp"
#include "base/ascii.hpp"
#include "builtin_pattern.hpp"
#include "numbers/render.hpp"
#include "text_chars.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"
#include "word_lookup.hpp"
#include "word_split.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// ---------------------------------------------------------------------------------------------
// Grammar fixes.

const PatternSlot OG_INFINITIVE("OG_INFINITIVE", R"(\b([a-zæøå]+) og ([a-zæøå]{2,}e)\b)");
// Finds the candidates; whether the sentence is about the past is decided afterwards against
// kPastTimePhrases, because the time phrase may stand far from the match.
const PatternSlot NAAR_IN_PAST(
    "NAAR_IN_PAST", R"(\b([Nn]år) (vi|jeg|han|hun|de|du|dere|det) (var|hadde|kom|gikk|så|fikk|sa|ringte|startet|begynte|var)\b)");
// The third group consumes what follows "de", so the replacement has to put it back: "Jeg ringte
// de i går" is captured as "Jeg", "ringte" and " i ".
const PatternSlot DE_AS_OBJECT(
    "DE_AS_OBJECT", R"(\b(Vi|Jeg|Han|Hun|Du|Dere|vi|jeg|han|hun) ([a-zæøå]+(?:te|et|de|dde)) de( i | på | igjen| ikke| til |[.,]))");
// The third word is captured so that the callback can tell a subject from an object placed first.
// The first group holds the preceding mark and space, or nothing at the start of the text.
const PatternSlot DEM_AT_SENTENCE_START("DEM_AT_SENTENCE_START", R"((^|[.!?] )Dem ([a-zæøå]+) ([\p{L}]+))");
// The word before and the finite verb after together show that "dem" is the subject, so this
// pattern needs no further check when it matches.
const PatternSlot DEM_AS_SUBJECT(
    "DEM_AS_SUBJECT",
    R"(\b(at|som|når|fordi|hvis|om|da) dem (kommer|kan|skal|vil|må|er|var|har|hadde|sa|sier|gjør|gjorde|tror|vet|blir|ble|får|fikk|trenger|jobber|bor)\b)");

// Words that call for "å" when an infinitive follows. Without this list an ordinary "og" between
// two words would be rewritten too.
constexpr std::string_view kOgInfinitiveTriggers[] = {
    "viktig", "lett",   "vanskelig", "greit", "fint",  "lurt",   "mulig",  "umulig", "gøy",    "morsomt", "kjekt",
    "tungt",  "enkelt", "huske",     "glemme", "prøve", "begynne", "slutte", "husk",  "glem",   "prøv",    "begynn",
    "slutt",  "liker",  "elsker",    "hater", "orker", "gidder", "pleier", "tør",    "rekker", "lov",     "tid",
    "behov",  "lyst",   "plass",     "nødt",  "klar",  "glad",   "redd",   "flink"};
// The pattern takes a word of three or more letters ending in "e" for an infinitive. Words such as
// "ikke" and "alle" fit that shape, so "lett og ikke" keeps its "og" because of this list.
constexpr std::string_view kOgInfinitiveExceptions[] = {
    "de",    "ingen",  "alle",   "noe",    "mange",  "hele",     "denne",  "dette",  "disse",     "samme", "andre",
    "store", "nye",    "gamle",  "begge",  "selve",  "eneste",   "siste",  "første", "neste",     "tre",   "fire",
    "fem",   "seks",   "ni",     "ti",     "elleve", "tolv",     "sju",    "åtte",   "både",      "ganske", "kanskje",
    "deretter", "derfor", "dessverre", "gjerne", "ikke", "bare", "aldri", "alltid", "sammen"};
constexpr std::string_view kPastTimePhrases[] = {"i går", "i fjor", "forrige", "i forgårs"};
// Adding or removing a word means changing the count here as well, or the build stops.
static_assert(std::size(kOgInfinitiveTriggers) == 41 && std::size(kOgInfinitiveExceptions) == 42);

// Where the sentence holding a match ends: the first ".", "!" or "?" from `from` on, or the end.
std::size_t sentence_end(std::string_view text, std::size_t from) {
  // The mark itself lies outside the range. A full stop inside an abbreviation counts too: in "Når
  // vi kom kl. 8 i går" the range ends after "kl", so "i går" is not seen and "Når" stays.
  const std::size_t at = text.find_first_of(".!?", from);
  return at == std::string_view::npos ? text.size() : at;
}

// ---------------------------------------------------------------------------------------------
// Grammar pass.

const PatternSlot INDIRECT_QUESTION(
    "INDIRECT_QUESTION",
    R"((?i)^(?:jeg|vi) (?:lurer|lurte|undrer|spør|spurte) (?:meg )?på (?:om|hva|hvor|hvordan|når|hvem|hvorfor)\b|^(?:jeg|vi) (?:vet|veit) ikke (?:om|hva|hvor|hvordan|når|hvem|hvorfor)\b)");
// Anchored at the start, like its neighbours, so the sentence has to be passed in without leading
// white space.
const PatternSlot REQUEST_WITH_QUESTION(
    "REQUEST_WITH_QUESTION",
    R"((?i)^(?:sjekk|se|finn ut|spør|husk|tenk på|undersøk|test|prøv|si|fortell|skriv)\b.*\b(?:om|hva|hvor|hvordan|hvorfor|hvem|hvilken|hvilke|hvilket|når)\b)");
// Allows one to four words between the subject and the question word: "jeg husker ikke hvor"
// matches with two.
const PatternSlot STATEMENT_WITH_QUESTION(
    "STATEMENT_WITH_QUESTION",
    R"((?i)^(?:jeg|vi|du|han|hun|de|dere|man|det|den|eg|me)\s+(?:\p{L}+\s+){1,4}(?:om|hva|hvor|hvordan|hvorfor|hvem|hvilken|hvilke|hvilket|når)\b)");

// The verbs that may open a direct question in looks_like_question. A word added here can turn
// full stops into question marks, not just preserve existing ones.
constexpr std::string_view kVerbFirstVerbs[] = {
    "kan",    "kunne",  "vil",    "ville",   "skal",    "skulle",   "må",     "måtte",  "bør",    "burde",
    "har",    "hadde",  "er",     "var",     "blir",    "ble",      "gjør",   "gjorde", "får",    "fikk",
    "trenger", "rekker", "vet",   "veit",    "tror",    "synes",    "liker",  "kommer", "kom",    "går",
    "gikk",   "ser",    "så",     "tenker",  "husker",  "rakk",     "sendte", "ringte", "fant",   "fungerer",
    "passer", "stemmer", "skjer", "skjedde", "koster",  "tar",      "tok",    "sa",     "sier",   "heter",
    "mener",  "trengs", "finnes", "gjelder", "hjelper", "ønsker",   "vurderer", "jobber", "bruker"};
// Read through is_verb alone, so these verbs help a sentence keep its "?" but do not make
// looks_like_question accept it.
constexpr std::string_view kMoreFiniteVerbs[] = {
    "står", "sto",  "sitter", "satt", "ligger", "lå",    "drar",   "dro",  "betyr", "het",  "skrev", "gir",
    "ga",   "gav",  "bor",    "bodde", "dør",   "døde",  "vant",   "tapte", "spiser", "spiste", "ler", "lo",
    "slo",  "fløy", "drakk",  "kjører", "kjørte", "løp", "sang",   "sov",  "sier",  "gjorde"};
// keeps_question_mark takes an unlisted first word before a subject for a verb. These words are
// the exceptions: without "kanskje", "kanskje du kommer" would count as verb first.
constexpr std::string_view kNonVerbOpeners[] = {
    "og",    "men",   "så",       "at",     "som",       "når",       "da",       "nå",       "der",   "her",
    "hvis",  "fordi", "om",       "for",    "eller",     "ja",        "nei",      "jo",       "altså", "takk",
    "også",  "bare",  "ikke",     "enn",    "kanskje",   "heldigvis", "dessverre", "egentlig", "selvfølgelig",
    "sikkert", "nok", "derfor",   "ok",     "okei",      "hei",       "både",     "enten",    "verken", "mens",
    "selv",  "uten",  "etter",    "før",    "siden",     "til",       "fra",      "med",      "på",    "i",
    "av",    "mot",   "over",     "under",  "ved",       "hos",       "ifølge"};
// "hvis" is no question word but belongs here: looks_like_question first drops a particle before a
// listed word, then rejects "hvis", so "men hvis du vil" is handled like "hvis du vil".
constexpr std::string_view kInterrogativeWords[] = {"ka",      "hva",     "kor",     "hvem",    "hvor",    "når",
                                                    "hvis",    "hvilke",  "hvilken", "hvilket", "hvorfor", "hvordan"};
constexpr std::string_view kPronouns[] = {"du",  "vi",  "de",  "eg",  "me",  "jeg", "han", "hun", "den",
                                          "det", "man", "dem", "meg", "deg", "oss", "seg", "dere"};
// Verbs that still ask when "jeg" follows: "kan jeg gå" is a question, "tror jeg" is usually an
// afterthought.
constexpr std::string_view kJegVerbs[] = {"kan", "kunne", "skal", "skulle", "må",   "måtte", "bør",    "burde",
                                          "får", "fikk",  "vil",  "ville",  "har",  "hadde", "er",     "var",
                                          "blir", "ble",  "gjør", "gjorde", "trenger", "rekker", "rakk"};
// Compared with the end of the sentence. The leading space or comma marks a word start, so that
// "farvel" does not count as " vel".
constexpr std::string_view kQuestionTags[] = {
    " da",     " vel",      ", ok",        ", ja",        ", hva",     ", nei",       " eller",     ", ikke",
    ", okei",  ", sant",    "ser du",      "vet du",      "tror du",   "synes du",    "ikke sant",  " eller hva",
    " eller noe", " eller ikke", "hva tror du", "skjønner du", "hva synes du", "hvis du skjønner"};
// Words skipped before the verb-first test, and the subjects that follow a verb in a question.
constexpr std::string_view kLeadingParticles[] = {"og", "ok", "ja", "jo", "men", "så", "nei", "okei", "eller", "altså"};
constexpr std::string_view kSubjectsAfterVerb[] = {"du",  "vi",  "de",  "eg",   "me",    "jeg",   "han", "hun",
                                                   "det", "den", "man", "dere", "noen", "dette", "denne"};
// After "hvor" these words push the verb one place on: "hvor mye koster det".
constexpr std::string_view kHowMuchWords[] = {"mye", "ofte", "stor", "fort", "mange", "lenge", "langt", "store"};
static_assert(std::size(kVerbFirstVerbs) == 59 && std::size(kMoreFiniteVerbs) == 34 && std::size(kNonVerbOpeners) == 56 &&
              std::size(kJegVerbs) == 23 && std::size(kQuestionTags) == 22);

// The hyphen keeps "e-post" one word, which matters because the question tests count word
// positions.
bool is_hyphenated_word_char(char32_t c) { return is_letter_or_digit(c) || c == U'-'; }

// The runs of letters, digits and hyphens, lower-cased.
std::vector<std::string> hyphenated_words_of(std::string_view text) {
  // Punctuation is dropped, so neighbours in the result may have had a comma between them. A
  // free-standing hyphen counts as a word and shifts the positions.
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (!is_hyphenated_word_char(uni::next_char(text, at))) continue;
    const std::size_t end = run_end(text, at, is_hyphenated_word_char);
    words.push_back(lower_case_word(text.substr(start, end - start)));
    at = end;
  }
  return words;
}

bool is_verb(std::string_view w) { return listed(kVerbFirstVerbs, w) || listed(kMoreFiniteVerbs, w); }

// The piece after the last space ("" after a trailing space).
std::string_view after_last_space(std::string_view text) {
  const std::size_t space = text.rfind(' ');
  return space == std::string_view::npos ? text : text.substr(space + 1);
}


// The first letters after `pos`, white space skipped, lower-cased.
std::string next_letters_lower(std::string_view text, std::size_t pos) {
  // `pos` may equal the text's size, giving "", but not exceed it, since substr would throw.
  std::string_view rest = uni::trim_start(text.substr(pos));
  return uni::to_lower(rest.substr(0, run_end(rest, 0, uni::is_alphabetic)));
}

// Whether the full stop that ends at `after` (its byte `dot`) closes the sentence begun at `start`.
bool full_stop_ends_sentence(std::string_view text, std::size_t start, std::size_t dot) {
  const std::string_view so_far = text.substr(start, dot - start);
  const std::string_view piece = after_last_space(so_far);
  // One or two digits before a month name form a date, so "den 17. mai" is not cut after "17.".
  // The month is compared in lower case.
  if (!piece.empty() && piece.size() <= 2 && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      listed(kMonthNames, next_letters_lower(text, dot + 1)))
    return false;  // "17. mai"
  // An ordinary word's full stop ends the sentence here. A repeated full stop or a known
  // abbreviation needs the look at the next word below.
  if ((dot == 0 || text[dot - 1] != '.') && !is_known_abbreviation(uni::trim_start(so_far))) return true;
  const std::string_view rest = uni::trim_start(text.substr(dot + 1));
  const auto next = char_at(rest, 0);
  // Without a capital next the sentence goes on, so "vent... jeg kommer" stays in one piece.
  if (!next || !is_upper_letter(*next)) return false;
  // After an abbreviation that goes before a word or a number a capital is a name («dr. Hansen»,
  // «f.eks. Oslo»); after a unit or a list's close it opens a sentence.
  const std::string abbreviation = std::string(base::ascii_trim_end(piece, ".")) + ".";
  return abbreviation_stop(abbreviation, rest) != AbbreviationStop::GoesOn;
}

// The pieces are views into `text` and cover it without gaps or overlap: the mark belongs to the
// piece it ends, the space after it to the next one. Joining them gives the input back, which
// apply_grammar_pass relies on to keep spacing and line breaks.
std::vector<std::string_view> split_grammar_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const char32_t c = uni::next_char(text, at);
    bool ends = false;
    if (c == '\n') {
      ends = true;
    } else if ((c == '.' || c == '!' || c == '?') && at < text.size()) {
      std::size_t probe = at;
      // Looks one character ahead without moving `at`. A mark directly followed by something else
      // does not end a sentence, so "3.5" stays whole and "?!" is cut after its last mark.
      if (uni::is_white_space(uni::next_char(text, probe))) {
        if (c != '.' || uni::trim(text.substr(at)).empty()) ends = true;
        else ends = full_stop_ends_sentence(text, start, here);
      }
    }
    if (ends) {
      sentences.push_back(text.substr(start, at - start));
      start = at;
    }
  }
  // Picks up text without an end mark, a mark at the very end, and white space left over after the
  // last sentence.
  if (start < text.size()) sentences.push_back(text.substr(start));
  return sentences;
}

// Whether a sentence that ended in "?" keeps its question mark.
bool keeps_question_mark(std::string_view s) {
  {
    // Spaces and marks can hide each other, as in "da ?!", so both are stripped until the length
    // stops changing. `trimmed` is a prefix of `tagless`, which is why a resize is enough.
    std::string tagless = uni::to_lower(s);
    while (!tagless.empty()) {
      const std::string_view trimmed = base::ascii_trim_end(uni::trim_end(tagless), ".!?");
      if (trimmed.size() == tagless.size()) break;
      tagless.resize(trimmed.size());
    }
    // Comes before the indirect-question test, so "Jeg lurer på om han kommer, ikke sant" keeps
    // its mark.
    if (std::any_of(std::begin(kQuestionTags), std::end(kQuestionTags),
                    [&](std::string_view tag) { return tagless.ends_with(tag); }))
      return true;
  }
  // Has to run before the search for a question word with a verb. In "Jeg lurer på hva skjer" that
  // search would find "hva skjer" and keep the "?".
  if (INDIRECT_QUESTION.get().is_match(s) || REQUEST_WITH_QUESTION.get().is_match(s)) return false;
  if (looks_like_question(s)) return true;
  // Tries the rest after each comma. "Jeg er ferdig nå, kan du komme" fails as a whole, since a
  // main clause seems to follow the comma, but "kan du komme" passes.
  for (std::size_t at = s.find(", "); at != std::string_view::npos; at = s.find(", ", at + 1))
    if (looks_like_question(s.substr(at + 2))) return true;

  const std::vector<std::string> words = hyphenated_words_of(s);
  {
    std::size_t first = 0;
    while (first < words.size() && listed(kLeadingParticles, words[first])) ++first;
    // A looser verb-first test that needs no verb list: in "men drar du snart" the particle is
    // skipped, "drar" is in none of the three exclusion lists and "du" is a subject. `first`
    // cannot exceed the size, so the subtraction does not wrap.
    if (words.size() - first >= 2 && !listed(kNonVerbOpeners, words[first]) &&
        !listed(kInterrogativeWords, words[first]) && !listed(kPronouns, words[first]) &&
        listed(kSubjectsAfterVerb, words[first + 1]))
      return true;
  }
  // An early "vel" asks for agreement, as in "du kommer vel i morgen". At the end of the sentence
  // the tags above have caught it.
  for (std::size_t k = 1; k <= 3 && k < words.size(); ++k)
    if (words[k] == "vel") return true;

  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& q = words[k];
    // The position where the verb stands if this is a main-clause question. It may lie past the
    // end, which is checked before use.
    std::size_t at;
    if (q == "ka" || q == "kor" || q == "hvem" || q == "når" || q == "hvorfor" || q == "hvordan") {
      at = k + 1;
    } else if (q == "hva") {
      at = k + 1;
      // "hva slags bil kjører du" has its verb at k + 3, "hva for en bil har du" at k + 4.
      if (k + 1 < words.size() && words[k + 1] == "slags") at = k + 3;
      else if (k + 1 < words.size() && words[k + 1] == "for") at = k + 4;
    } else if (q == "hvor") {
      at = k + 1;
      // "hvor lang tid tar det" has its verb at k + 3; "hvor mye koster det" at k + 2.
      if (k + 2 < words.size() && (words[k + 2] == "tid" || words[k + 2] == "grad")) at = k + 3;
      else if (k + 1 < words.size() && listed(kHowMuchWords, words[k + 1])) at = k + 2;
    } else if (q == "hvilke" || q == "hvilken" || q == "hvilket") {
      // Leaves room for the noun, as in "hvilken bil kjører".
      at = k + 2;
    } else {
      continue;
    }
    if (at >= words.size()) continue;
    const std::string& v = words[at];
    if (is_verb(v)) return true;
    // A pronoun directly after the question word is the order of a subordinate clause, "hvor vi
    // var", so the search moves on to a later question word.
    if (listed(kPronouns, v)) continue;
    // Guesses an unlisted verb from its ending: "spilte" in "hvem spilte" ends in "te". The length
    // is in characters, so "ø" counts once.
    if (uni::char_count(v) >= 4 && (v.ends_with("er") || v.ends_with("es") || v.ends_with("te") || v.ends_with("de")))
      return true;
  }
  // Placed after the search so that a question word with a verb behind it wins over the statement
  // shape.
  if (STATEMENT_WITH_QUESTION.get().is_match(s)) return false;
  if (words.size() >= 3 && words[1] == "som" && words[2] == "helst" && listed(kInterrogativeWords, words[0])) return false;
  // With no sign either way the length decides: "Jeg kommer i morgen?" has four words and keeps
  // its mark, "Jeg kommer hjem til dere i morgen?" has seven and gets a full stop.
  return words.size() < 6;
}

// Returns the sentence with at most its end mark changed. The white space after the mark is set
// aside as `tail` and put back, and leading white space stays in `body`.
std::string settle_sentence(std::string_view sentence) {
  const std::string_view core = uni::trim_end(sentence);
  const std::string_view tail = sentence.substr(core.size());
  if (core.empty() || (core.back() != '.' && core.back() != '?')) return std::string(sentence);
  if (core.back() == '.') {
    const std::string_view body = core.substr(0, core.size() - 1);
    // An ellipsis or an abbreviation's full stop is not a plain sentence end and stays as it is.
    if (body.ends_with('.') || is_known_abbreviation(body)) return std::string(sentence);
    const std::string_view lead_trimmed = uni::trim_start(body);
    // From 21 words on, a full stop is kept without trying the word order.
    if (hyphenated_words_of(lead_trimmed).size() >= 21) return std::string(sentence);
    if (!looks_like_question(lead_trimmed)) return std::string(sentence);
    return std::string(body) + "?" + std::string(tail);
  }
  const std::string_view body = base::ascii_trim_end(core, "?");
  if (keeps_question_mark(uni::trim(body))) return std::string(sentence);
  return std::string(body) + "." + std::string(tail);
}

}  // namespace

std::string apply_grammar_fixes(std::string_view input) {
  std::string text(input);
  // Each pattern needs words that most texts lack; it scans the text only when they are there.
  const auto holds = [&](std::initializer_list<std::string_view> pieces) {
    return std::any_of(pieces.begin(), pieces.end(), [&](std::string_view p) { return text.find(p) != std::string::npos; });
  };
  // Matches cannot overlap, so a chain needs a second round: in "viktig og huske og ringe" the
  // first uses up "viktig og huske", the second finds "huske og ringe" and gives "viktig å huske å
  // ringe".
  for (int pass = 0; pass < 2 && holds({" og "}); ++pass) {
    std::string next = replace_captures(OG_INFINITIVE.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
      if (!listed(kOgInfinitiveTriggers, group(caps, 1)) || listed(kOgInfinitiveExceptions, group(caps, 2))) return std::nullopt;
      return std::string(group(caps, 1)) + " å " + std::string(group(caps, 2));
    });
    if (next == text) break;
    text = std::move(next);
  }
  if (holds({"når ", "Når "})) {
    // The match offsets refer to the scanned string, so the callback cuts the sentence from this
    // unchanged copy.
    const std::string current = text;
    text = replace_captures(NAAR_IN_PAST.get(), current, [&](const base::Captures& caps) -> std::optional<std::string> {
      const base::Match whole = caps.whole();
      // A plain substring test: "i gården" holds "i går" and counts as well.
      const std::string sentence =
          uni::to_lower(std::string_view(current).substr(whole.start, sentence_end(current, whole.end) - whole.start));
      if (std::none_of(std::begin(kPastTimePhrases), std::end(kPastTimePhrases),
                       [&](std::string_view p) { return sentence.find(p) != std::string::npos; }))
        return std::nullopt;
      return std::string(group(caps, 1) == "Når" ? "Da" : "da") + " " + std::string(group(caps, 2)) + " " +
             std::string(group(caps, 3));
    });
  }
  // Mirrors the endings in DE_AS_OBJECT. An ending added to the pattern must be added here too, or
  // texts with that ending alone are not scanned.
  if (holds({" de i ", " de på ", " de igjen", " de ikke", " de til ", " de.", " de,"})) {
    const std::string current = text;
    text = replace_captures(DE_AS_OBJECT.get(), current, [&](const base::Captures& caps) -> std::optional<std::string> {
      const std::size_t end = sentence_end(current, caps.whole().end);
      // `end` equals the size when no mark follows, so the bound is tested before indexing.
      if (end < current.size() && current[end] == '?') return std::nullopt;
      return std::string(group(caps, 1)) + " " + std::string(group(caps, 2)) + " dem" + std::string(group(caps, 3));
    });
  }
  if (holds({"Dem "})) text = replace_captures(DEM_AT_SENTENCE_START.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
    // A pronoun after the verb is the subject, which makes "Dem" an object: "Dem kjenner jeg"
    // stays, "Dem kommer snart" becomes "De kommer snart".
    if (listed(kPronouns, uni::to_lower(group(caps, 3)))) return std::nullopt;
    return std::string(group(caps, 1)) + "De " + std::string(group(caps, 2)) + " " + std::string(group(caps, 3));
  });
  if (holds({" dem "})) text = replace_captures(DEM_AS_SUBJECT.get(), text, [](const base::Captures& caps) {
    return std::string(group(caps, 1)) + " de " + std::string(group(caps, 2));
  });
  return text;
}

std::string apply_grammar_pass(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view sentence : split_grammar_sentences(text)) out += settle_sentence(sentence);
  return out;
}

bool looks_like_question(std::string_view sentence) {
  std::string_view text = base::ascii_trim_end(uni::trim(sentence), ".!?,");
  // Drops one word of address before the first comma, so that "Ola, kommer du" is judged as
  // "kommer du". A capitalised verb or question word is not taken for a name.
  if (const std::size_t comma = text.find(", "); comma != std::string_view::npos) {
    const std::string_view part = text.substr(0, comma);
    const std::string_view after = text.substr(comma + 2);
    if (part.find(' ') == std::string_view::npos && !after.empty()) {
      const std::string lower = uni::to_lower(part);
      const bool name = starts_upper(part) && !listed(kVerbFirstVerbs, lower) && !listed(kInterrogativeWords, lower);
      constexpr std::string_view kAddressWords[] = {"ja", "ok", "nei", "hei", "okei"};
      if (part.starts_with('@') || name || listed(kAddressWords, lower)) text = after;
    }
  }
  std::vector<std::string> words = hyphenated_words_of(text);
  // From here on at least two words are present, so words[1] may be read. The erase below needs
  // more than two and keeps that true.
  if (words.size() < 2) return false;
  constexpr std::string_view kDroppable[] = {"og", "ok", "ja", "jo", "men", "så", "nei", "okei", "altså"};
  if (words.size() > 2 && listed(kDroppable, words[0]) && listed(kInterrogativeWords, words[1]))
    words.erase(words.begin());
  // `words` has lost its capitals; these pieces keep them for the name test at the end.
  const std::vector<std::string_view> tokens = split_words(text);

  // "Hvem som helst kan komme" opens with a question word but is a statement.
  if (words.size() >= 3 && listed(kInterrogativeWords, words[0]) && words[1] == "som" && words[2] == "helst") return false;
  if (const std::size_t comma = text.find(", "); comma != std::string_view::npos) {
    const std::vector<std::string> clause = hyphenated_words_of(text.substr(comma + 2));
    // "Hvis du vil, kan vi gå": a subordinate clause first, then the main clause.
    if (!clause.empty() && (listed(kVerbFirstVerbs, clause[0]) || clause[0] == "så")) return false;
  }
  {
    // The bare comparison serves "Ja, ikke sant", where the address step has removed "Ja" and the
    // comma.
    const std::string lower = uni::to_lower(text);
    if (lower.ends_with(", ikke sant") || lower.ends_with(", eller") || lower.ends_with(" eller hva") || lower == "ikke sant")
      return true;
  }
  const std::string& first = words[0];
  if (listed(kInterrogativeWords, first)) {
    if (first == "hvis") return false;
    // "Hva med fredag" asks without a verb.
    if (first == "hva" && (words[1] == "om" || words[1] == "med")) return true;
    std::size_t at = 1;
    // The verb is expected one word later here: "hvor mye koster", "hvilken bil har". With
    // "hvilken bil" alone, `at` is past the end and the answer is no.
    if ((first == "hvor" && listed(kHowMuchWords, words[1])) || first == "hvilke" || first == "hvilken" ||
        first == "hvilket")
      at = 2;
    if (at >= words.size()) return false;
    const std::string& candidate = words[at];
    if (listed(kVerbFirstVerbs, candidate)) return true;
    if (listed(kPronouns, candidate)) return false;
    // An unlisted word in "er" passes for a present-tense verb, but not after "når" or "hvor",
    // which also open subordinate clauses: the plural noun in "når butikker stenger" has the same
    // ending.
    if (candidate.size() >= 4 && candidate.ends_with("er")) return first != "når" && first != "hvor";
    return false;
  }
  // "så" is in the verb list as "saw", but at the start it may as well mean "so", so it does not
  // open a question here.
  if (!listed(kVerbFirstVerbs, first) || first == "så") return false;
  if ((words[1] == "jeg" || words[1] == "eg") && !listed(kJegVerbs, first)) return false;
  constexpr std::string_view kSubjects[] = {"du",  "vi",  "de",  "eg",   "me",   "jeg",  "han",   "hun",
                                            "det", "den", "man", "dere", "noen", "alle", "dette", "denne"};
  if (listed(kSubjects, words[1])) return true;
  // Accepts a name as the subject, as in "Kommer Ola i morgen". The first word must be capitalised
  // too, so "kommer Ola" is refused.
  return tokens.size() >= 2 && starts_upper(tokens[0]) && starts_upper(tokens[1]);
}

bool is_filler_sound(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  // Counts bytes, and "ø" and "æ" take two each: "hmmm" has four and passes, "øøh" has five and
  // does not.
  if (lower.size() >= 5) return false;
  for (std::size_t at = 0; at < lower.size();) {
    const char32_t c = uni::next_char(lower, at);
    if (c != U'e' && c != U'h' && c != U'm' && c != U'ø' && c != U'æ') return false;
  }
  return true;
}

}  // namespace kvisl_text
