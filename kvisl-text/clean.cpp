/*
 * Turns dictated text into cleaner text by running patterns and word rules over it in a fixed
 * order. One entry point drops hesitation sounds; the other strips opening phrases and hedges,
 * applies spoken corrections, collapses restarts and repetitions, and then joins split compounds.
 * Each step works on the text the step before it left, so moving one can change the result.
 * Patterns sit in shared slots compiled on first use, and a rewrite callback that returns nullopt
 * leaves its match as written. The tally counts corrections, not edits: several steps change the
 * text without adding to it.
 */
#include "clean.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/ascii.hpp"
#include "builtin_pattern.hpp"
#include "text_chars.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

std::string assemble(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// The outer group makes both anchors hold for either set of sounds. Without it "^" would bind to
// the long sounds and "$" to the short ones, and any run ending in "m" would match.
const PatternSlot WHOLE_WORD_FILLER("WHOLE_WORD_FILLER", [] {
  return compile_builtin_pattern(assemble({"^(?:", FILLER_SOUND, "|", SHORT_FILLER, ")$"}));
});
// Groups 1 and 2 are the words on either side, which drop_comma_flanked needs to decide whether
// one comma stays between them.
const PatternSlot COMMA_FLANKED_FILLER("COMMA_FLANKED_FILLER", [] {
  return compile_builtin_pattern(
      assemble({R"(([\p{L}\p{N}]+), (?:)", FILLER_SOUND, "|", SHORT_FILLER, R"(), ([\p{L}\p{N}]+))"}));
});
// Group 1 is the first sound of a hyphenated chain, so "eh-eh-ehm" becomes "eh". drop_remaining
// leaves a sound alone when a hyphen stands beside it, so without this step the whole chain would
// stay.
const PatternSlot FILLER_CHAIN("FILLER_CHAIN", [] {
  return compile_builtin_pattern(
      assemble({R"(\b((?:)", FILLER_SOUND, "|", SHORT_FILLER, "))(?:-(?:", FILLER_SOUND, "|", SHORT_FILLER, R"())+\b)"}));
});
// Group 1 is what marks the sentence start and is put back; the sound, its own marks or dash and
// the blanks after it go. At least one blank must follow, so a sound that ends the text is left to
// ANY_FILLER.
const PatternSlot SENTENCE_INITIAL_FILLER("SENTENCE_INITIAL_FILLER", [] {
  return compile_builtin_pattern(assemble({R"((^|[.!?]\s+|\n)(?:)", FILLER_SOUND, R"()(?:[,.!?…]+|\s*-)?\s+)"}));
});
// Takes the comma and blanks before the sound, and one comma or full stop after it as group 1. The
// short fillers are left out, so a lone "m" or "em" between two words stays.
const PatternSlot ANY_FILLER("ANY_FILLER", [] {
  return compile_builtin_pattern(assemble({R"(\s*,?\s*\b(?:)", FILLER_SOUND, R"()\b([,.]?))"}));
});
const PatternSlot FILLER_ONLY("FILLER_ONLY", [] {
  return compile_builtin_pattern(assemble({R"(^\s*(?:)", FILLER_SOUND, R"()[\s,.!?…]*$)"}));
});

// Overlaps with kContinuationWords ("de", "den", "det"), but the two lists are asked about
// different words: this one about the word after the filler, that one about the word before it.
constexpr std::string_view kSubjectPronouns[] = {"jeg", "du", "han", "hun", "vi",  "de",
                                                 "dere", "man", "den", "det", "eg", "me"};
constexpr std::string_view kContinuationWords[] = {
    "på",    "i",     "til",   "av",   "for",   "med",   "om",      "fra",  "hos",  "under", "over",
    "etter", "før",   "mot",   "uten", "ved",   "mellom", "en",     "et",   "ei",   "den",   "det",
    "de",    "har",   "er",    "var",  "tror",  "mener", "vet",     "synes", "må",  "skal",  "kan",
    "vil",   "bør",   "og",    "men",  "eller", "at",    "som",     "å",    "fikk", "får",   "blir",
    "ble",   "trenger", "sa",  "sier", "heter", "the",   "to",      "min",  "mitt", "mine",  "din",
    "ditt",  "dine",  "vår",   "vårt", "våre",  "hans",  "hennes",  "deres"};
constexpr std::string_view kClauseVerbs[] = {"må",    "skal",   "kan",      "vil",     "bør",     "er",   "var",
                                             "har",   "hadde",  "blir",     "ble",     "kommer",  "kom",  "går",
                                             "gikk",  "trenger", "fikk",    "får",     "lekker",  "virker", "fungerer",
                                             "mangler", "står", "ligger",   "sa",      "sier",    "tror", "vet"};
// The array sizes come from the initialisers, so a lost comma, which silently joins two literals
// into one word, changes a count and stops the build here. Adding a word means raising its count.
static_assert(std::size(kContinuationWords) == 63 && std::size(kClauseVerbs) == 28);

// The first blank-separated token after `pos`, stripped of what is not a letter or digit at both
// ends and lower-cased.
std::string next_token(std::string_view text, std::size_t pos) {
  std::string_view rest = uni::trim_start(text.substr(pos));
  std::string_view token = rest.substr(0, run_end(rest, 0, [](char32_t c) { return !uni::is_white_space(c); }));
  // A token of marks alone ends up empty: for ", må" the token is "," and the result is "", which
  // is in none of the word lists.
  token.remove_prefix(run_end(token, 0, [](char32_t c) { return !is_letter_or_digit(c); }));
  // Strips one whole character at a time; cutting single bytes could leave half of a multi-byte
  // character at the end.
  while (!token.empty() && !is_letter_or_digit(*char_before(token, token.size())))
    token = token.substr(0, uni::char_boundary_floor(token, token.size() - 1));
  return uni::to_lower(token);
}

// Replaces "w1, filler, w2" by the two words with or without a comma. In "Kari og, eh, Per" the
// word before is a continuation word, giving "Kari og Per"; in "møtet, eh, Kari må ringe" the
// clause verb after the second word keeps the comma, giving "møtet, Kari må ringe".
std::string drop_comma_flanked(std::string_view text) {
  return replace_captures(COMMA_FLANKED_FILLER.get(), text, [&](const base::Captures& caps) {
    const std::string_view w1 = group(caps, 1), w2 = group(caps, 2);
    const std::string a = uni::to_lower(w1), b = uni::to_lower(w2);
    // Read from the source text behind the match, since the pattern stops at the second word.
    const std::string c = next_token(text, caps.whole().end);
    bool keep_comma;
    // The order decides between overlapping rules: a pronoun after the filler, or the same word on
    // both sides, keeps the comma even when the first word is a continuation word. "på, eh, på"
    // becomes "på, på", although "på" is in that list.
    if (!is_opinion_verb(a) && listed(kSubjectPronouns, b)) keep_comma = true;
    else if (a == b) keep_comma = true;
    else if (listed(kContinuationWords, a)) keep_comma = false;
    else keep_comma = listed(kClauseVerbs, c);
    return std::string(w1) + (keep_comma ? ", " : " ") + std::string(w2);
  });
}

std::string drop_remaining(std::string_view text) {
  // Removes the sounds the earlier steps left. The match includes the blanks before the sound but
  // not those after it, so "vi eh drar" becomes "vi drar" with a single blank.
  return replace_captures(ANY_FILLER.get(), text, [&](const base::Captures& caps) -> std::optional<std::string> {
    const std::size_t s = caps.whole().start, e = caps.whole().end;
    const std::string_view before = uni::trim_end(text.substr(0, s));
    // A filler right after a number may be a unit ("5 mm").
    if (!before.empty() && before.back() >= '0' && before.back() <= '9') return std::nullopt;
    // A letter, digit or hyphen directly after the match means the sound belongs to something
    // longer: "mm-papir" stays, and so does "hm.no", where the full stop was taken into group 1
    // and "n" follows it.
    if (e < text.size()) {
      std::size_t at = e;
      const char32_t next = uni::next_char(text, at);
      if (is_letter_or_digit(next) || next == U'-') return std::nullopt;
    }
    // The second half of a hyphenated word is not a filler either.
    if (s > 0 && text[s - 1] == '-') return std::nullopt;
    // A full stop swallowed with the sound is given back when it closes the sentence: "Vi drar,
    // eh. Så" becomes "Vi drar. Så". It is dropped when nothing stands before it or the text
    // before already ends in a sentence mark, as that would double the mark or leave it alone at
    // the start.
    if (group(caps, 1) == "." && !before.empty() && before.back() != '.' && before.back() != '!' &&
        before.back() != '?')
      return std::string(".");
    return std::string();
  });
}

}  // namespace

// Gate for clean_small_words: tests whole runs of letters and digits, so a sound inside a word
// does not count, and neither does "5m", whose run holds a digit.
bool has_filler_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!is_letter_or_digit(uni::next_char(text, pos))) continue;
    const std::size_t end = run_end(text, pos, is_letter_or_digit);
    // Longer runs are words, never tested; nor is a run with a letter no filler sound has (the
    // sounds are made of e, h, m, u, æ and ø alone), which is most short words.
    const std::string_view run = text.substr(start, end - start);
    // Works on bytes, so it is only a cheap filter: "hue" passes it, and the pattern then turns it
    // down.
    const bool sound_letters = std::all_of(run.begin(), run.end(), [](char c) {
      return std::string_view("ehmuEHMU\xC3\xA6\x86\xB8\x98").find(c) != std::string_view::npos;
    });
    if (run.size() <= 6 && sound_letters && WHOLE_WORD_FILLER.get().is_match(run)) return true;
    pos = end;
  }
  return false;
}

// True when at least one character of the text is a letter or digit, however long the text is;
// false for an empty text.
bool is_letter_or_digit_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (is_letter_or_digit(uni::next_char(text, pos))) return true;
  return false;
}

// Returns the text unchanged when no run in it is a filler. Otherwise the steps go from the most
// specific pattern to the most general. No step restores a capital: "Eh, jeg kommer" comes out as
// "jeg kommer".
std::string clean_small_words(std::string_view text) {
  if (!has_filler_word(text)) return std::string(text);
  // Has to come before drop_remaining, whose pattern takes the commas on both sides of the sound:
  // "møtet, eh, Kari må ringe" would lose the comma that this step keeps.
  std::string out = drop_comma_flanked(text);
  out = replace_captures(FILLER_CHAIN.get(), out, [](const base::Captures& caps) { return std::string(group(caps, 1)); });
  // A match uses up the blank that the next one would need as its sentence start, so stacked
  // sounds go one round at a time: "Eh. Eh. Jeg" becomes "Eh. Jeg", then "Jeg". Three rounds at
  // most, fewer once a round changes nothing.
  for (int round = 0; round < 3; ++round) {
    std::string next = replace_captures(SENTENCE_INITIAL_FILLER.get(), out,
                                        [](const base::Captures& caps) { return std::string(group(caps, 1)); });
    if (next == out) break;
    out = std::move(next);
  }
  out = drop_remaining(out);
  if (FILLER_ONLY.get().is_match(out)) return std::string();
  return out;
}

}  // namespace kvisl_text

// ---------------------------------------------------------------------------------------------
// The transcript cleanup.

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

// Group 2 is the first letter of what follows, which becomes the new capital: "Ok da, så vi drar"
// gives "Vi drar". "Ok da" must stand before "Ok", or "Ok da vi drar" would turn into "Da vi
// drar".
const PatternSlot LINE_OPENER("LINE_OPENER", R"((^|\n)(?:Ok da|Okei da|Altså|Ok|OK|Okei|Okay)(?:,? så)?,?\s+(\p{L}))");
// Needs the comma and the very start of the text: "Så, vi drar" loses its opener, while "Så vi
// drar" keeps it.
const PatternSlot OPENING_SAA("OPENING_SAA", R"(^Så,\s+(\p{L}))");
// The phrase must have a comma on both sides, so the same words used as part of a sentence stay.
// Because the closing comma is required, it does no harm that "hva heter det" is listed before its
// longer form.
const PatternSlot TAG_PHRASE(
    "TAG_PHRASE",
    R"((?i),\s(?:typ|liksom|ikke sant|hva heter det|hva heter det igjen|hva skal jeg si|vet du|skjønner du|forstår du|ser du|på en måte),\s([\p{L}\p{N}]+))");
const PatternSlot MODAL_HEDGE(
    "MODAL_HEDGE", R"(\b(må|skal|kan|bør|vil|skulle|kunne|ville|burde|er|var) (?:liksom|på en måte) ([a-zæøå]+))");
const PatternSlot SUBJECT_VERB_LIKSOM(
    "SUBJECT_VERB_LIKSOM",
    R"(\b((?i:jeg|vi|han|hun|de|dere|man|det)) (trenger|har|tror|synes|føler|prøver|gjør|sa|ble|blir|fikk|får|tenkte|tenker|mener|vil|vet|ser|ønsker|lurer) liksom ([a-zæøå]+))");
// Finds a correction phrase that was set as a sentence of its own. Group 1 is the phrase without
// the mark and blanks before it.
const PatternSlot CORRECTION_AFTER_MARK(
    "CORRECTION_AFTER_MARK",
    R"((?i)[.!?…]\s+((?:nei,? vent|nei,? forresten|eller nei|eller rettere sagt|rettere sagt|korreksjon))\b)");
// A word broken off with "--" and the word said instead, which is group 1: "tirs-- altså onsdag"
// becomes "onsdag".
const PatternSlot DASH_CORRECTION("DASH_CORRECTION", R"((?i)\b\p{L}+-- (?:altså |eller )?([\p{L}]+))");
const PatternSlot EKS_MOMS("EKS_MOMS", R"((?i)\b(?:eks\.|ekskl|x) moms\b)");
const PatternSlot DANISH_FORMS("DANISH_FORMS", R"(\b(fået|ud)\b)");

// A word before a demonstrative before a definite noun: group 1 is the word, which goes when it is
// the demonstrative said twice or begun short and said again in full; group 2 the demonstrative.
const PatternSlot DEMONSTRATIVE_NOUN(
    "DEMONSTRATIVE_NOUN",
    R"(\b((?i:d)\p{L}*) (denne|dette|disse) (?:spørsmålet|saken|problemet|\p{L}+et|\p{L}+en|\p{L}+ene)\b)");
// The pattern does not require the two sides to be equal; collapse_comma_repeats compares them.
// Groups 1 and 3 are the small words, groups 2 and 4 the optional word after each, with its
// leading blank.
const PatternSlot COMMA_REPEAT(
    "COMMA_REPEAT",
    R"((?i)\b(jeg|du|han|hun|vi|de|dere|man|en|et|ei|å|i|på|til|for|med|som|at|og|det|den)( [\p{L}]+)?, (jeg|du|han|hun|vi|de|dere|man|en|et|ei|å|i|på|til|for|med|som|at|og|det|den)( [\p{L}]+)?\b)");
// Groups 1 and 2 are the two pronouns and group 3 the second modal verb. The first verb sits in a
// group that captures nothing, as it is dropped.
const PatternSlot MODAL_RESTART("MODAL_RESTART", [] {
  return compile_builtin_pattern(std::string(R"((?i)\b(jeg|du|han|hun|vi|de|dere|man) (?:)") + std::string(MODAL_VERB) +
                                 R"(), (jeg|du|han|hun|vi|de|dere|man) ()" + std::string(MODAL_VERB) + R"()\b)");
});

// Group 2 needs at least three letters before a definite ending: "Teams møtet" fits and becomes
// "Teams-møtet".
const PatternSlot BRAND_ENDING(
    "BRAND_ENDING",
    R"(\b([A-ZÆØÅ]{2,5}|Teams|Zoom|Slack|Excel|Outlook|Google|Facebook|Instagram|LinkedIn|Vipps|Tripletex|Fiken) ([a-zæøå]{3,}(?:et|en|ene|a))\b)");
const PatternSlot DETACHED_ENDING("DETACHED_ENDING", R"(\b([A-ZÆØÅ]{2,5}|pdf|cv|sms|pc|tv|mva) (en|et|ene|er|ens|ets)\b)");
const PatternSlot SPLIT_EPOST("SPLIT_EPOST", R"(\b([eE]) (post|posten|poster|postene|postadresse|postadressen)\b)");

constexpr std::string_view kClauseConjunctions[] = {"om",  "at",  "da",   "så",    "men",  "som",
                                                    "der", "når", "hvis", "siden", "fordi"};
// apply_value_corrections gives up early when the text holds none of these, so a correction phrase
// added to the value patterns must contain one of them or it will never be tried.
constexpr std::string_view kCorrectionCueWords[] = {"nei",  "mener",      "unnskyld", "sorry",
                                                    "beklager", "korreksjon", "rettere",  "altså"};
constexpr std::string_view kKnownShortWords[] = {
    "i",  "å",  "e",  "æ",  "o",  "en", "et", "ei", "er", "de", "du", "vi", "da", "jo", "nå", "så", "på",
    "av", "om", "se", "si", "ta", "gi", "bo", "ha", "få", "gå", "la", "to", "ni", "ti", "ny", "ut", "ja",
    "me", "ho", "eg", "ok", "år", "ål", "øy", "is", "le", "nu", "dø", "ro", "sy", "by", "tå", "ku", "oi",
    "mi", "di", "kl", "nr", "ca", "km", "kg", "cm", "mm", "tv", "pc", "it", "ai", "sa", "ba", "fy", "lo",
    "do", "re", "hi", "no", "so", "go", "an", "at", "in", "on", "of", "or", "as"};
constexpr std::string_view kSplitConjunctions[] = {"fordi", "men", "som", "og", "at", "å"};
constexpr std::string_view kDanglingWords[] = {"i",   "du",  "vi",  "de",  "og",  "at",  "å",   "av",
                                               "om",  "en",  "et",  "ei",  "jeg", "han", "hun", "man",
                                               "men", "som", "til", "for", "med", "på",  "den", "dere"};
constexpr std::string_view kPluralCueWords[] = {"to",   "ni",   "ti",   "tre",   "fem",   "sju",  "syv",   "nye",
                                                "få",   "fire", "seks", "noen",  "alle",  "mine", "dine",  "åtte",
                                                "flere", "mange", "gamle", "våre", "deres", "disse", "begge", "ingen"};
constexpr std::string_view kCompoundHeadEndings[] = {
    "pris",  "bil",   "prosjekt", "kunde",    "service", "møte",   "salgs",   "faktura",
    "lager", "styre", "avdelings", "bygge",   "arbeids", "tilbuds", "ordre",  "leveranse",
    "verksted", "kontor", "regnskaps", "lønns", "personal", "drifts", "time",  "vakt"};
constexpr std::string_view kCompoundTailWords[] = {
    "leder",     "lederen",    "ledere",       "lederne",       "service",   "servicen",   "avdeling",
    "avdelingen", "avdelinger", "møte",        "møtet",         "møter",     "rom",        "rommet",
    "system",    "systemet",   "liste",        "listen",        "lista",     "plan",       "planen",
    "senter",    "senteret",   "fører",        "føreren",       "behandler", "medarbeider", "medarbeideren",
    "ansvarlig", "ansvarlige", "konsulent",    "konsulenten",   "sjef",      "sjefen",     "kontor",
    "kontoret",  "nummer",     "nummeret",     "kontakt",       "kontakten", "kontakter",  "kontaktene",
    "avtale",    "avtalen",    "avtaler",      "avtalene",      "portal",    "portalen",   "register",
    "registeret", "database",  "databasen",    "oppfølging",    "oppfølgingen", "kort",    "kortet"};
static_assert(std::size(kKnownShortWords) == 81 && std::size(kDanglingWords) == 24 && std::size(kPluralCueWords) == 24 &&
              std::size(kCompoundHeadEndings) == 24 && std::size(kCompoundTailWords) == 56 &&
              std::size(kCorrectionCueWords) == 8 && std::size(kClauseConjunctions) == 11);

// Builds a pattern alternation with the longest names first, because the engine takes the first
// alternative that fits: "a" and "ab" give "ab|a", so "ab" is not cut short. Ties sort by text,
// which puts duplicates side by side for std::unique. Names are escaped, and no names give an
// empty string.
std::string alternation_of(std::span<const std::string_view> names) {
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](std::string_view a, std::string_view b) {
    const std::size_t ca = uni::char_count(a), cb = uni::char_count(b);
    return ca != cb ? ca > cb : a < b;
  });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  for (std::string_view name : sorted) {
    if (!out.empty()) out += '|';
    out += base::regex_escape(name);
  }
  return out;
}

using Word = LoweredWord;

// False for an empty word, so the "" that last_token_lower returns at the start of a text does not
// pass for a number.
bool is_all_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last white-space separated token of the text, lower-cased ("" when there is none).
std::string last_token_lower(std::string_view text) {
  const std::string_view trimmed = uni::trim_end(text);
  std::size_t start = trimmed.size();
  while (start > 0) {
    const auto c = char_before(trimmed, start);
    if (uni::is_white_space(*c)) break;
    start = uni::char_boundary_floor(trimmed, start - 1);
  }
  // Marks stay on the token: after "to, " it is "to,", which does not equal the list word "to".
  return uni::to_lower(trimmed.substr(start));
}

bool starts_upper_letter(std::string_view text) { return starts_upper(text); }

// The rest of the sentence after `from`: up to the first ".", "!" or "?", or the end.
std::string_view rest_of_sentence(std::string_view text, std::size_t from) {
  // Any full stop ends the stretch, also one inside a number such as "3.5".
  const std::size_t end = text.find_first_of(".!?", from);
  return text.substr(from, (end == std::string_view::npos ? text.size() : end) - from);
}

// Runs a line rule over each line, keeping the number of lines.
template <class F>
std::string per_line(std::string_view text, F&& rule) {
  // The rule never sees a line break, so nothing it matches can reach into the next line. It also
  // runs on empty lines, including the one after a final line break.
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t nl = text.find('\n', at);
    out += rule(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    out += '\n';
    at = nl + 1;
  }
  return out;
}

// Replaces a value that the speaker corrected by the value said last, trying the patterns one
// after another, each on the result of those before it.
std::string apply_value_corrections(const std::string& text, CleanupTally& tally) {
  const std::string lower = uni::to_lower(text);
  if (std::none_of(std::begin(kCorrectionCueWords), std::end(kCorrectionCueWords),
                   [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
    return text;
  std::string current = text;
  for (const base::Regex& pattern : VALUE_CORRECTION_PATTERNS.get()) {
    // The value patterns allow a comma but no sentence mark before the phrase, so "mandag. Nei,
    // vent" is first joined to "mandag, nei, vent". The joined text is a trial: when the pattern
    // finds nothing to correct in it, it is thrown away and current keeps its own marks.
    const std::string joined = replace_captures(CORRECTION_AFTER_MARK.get(), current, [](const base::Captures& caps) {
      return ", " + uni::to_lower(group(caps, 1));
    });
    std::string result = replace_captures(pattern, joined, [&](const base::Captures& caps) -> std::optional<std::string> {
      const base::Match whole = caps.whole();
      // "ikke mandag, nei, tirsdag" is a contrast, not a correction.
      // Lower-casing never shortens a character, so the last five characters decide.
      const std::string_view before = std::string_view(joined).substr(0, whole.start);
      // Five characters take at most 20 bytes in UTF-8, so the last 24 are sure to hold "ikke ",
      // and a long text costs no more than a short one.
      const std::size_t tail = whole.start > 24 ? uni::char_boundary_floor(before, whole.start - 24) : 0;
      if (uni::to_lower(before.substr(tail)).ends_with("ikke ")) return std::nullopt;
      const base::Match value = *caps.get(1);
      // Decides what becomes of a comma after the new value. In "mandag, nei, tirsdag, med tog"
      // the commas frame the correction and go with it, giving "tirsdag med tog". In "mandag nei
      // tirsdag, så" there is none before the new value, so the last one belongs to the sentence
      // and stays.
      const bool comma_before = joined.substr(whole.start, value.start - whole.start).find(',') != std::string::npos;
      std::string out(value.text);
      if (caps.get(2) && !comma_before) out += ',';
      return out;
    });
    // Compared with joined, not with current, so that joining a sentence alone never counts as a
    // correction. One pattern adds one to the tally, however many places it changed.
    if (result != joined) {
      current = std::move(result);
      tally.add();
    }
  }
  return current;
}

}  // namespace

std::string weekday_alternation() { return alternation_of(kWeekdayNames); }
std::string month_alternation() { return alternation_of(kMonthNames); }

// Builds "old value, phrase, new value" for one kind of value: weekday, date, clock time, number
// with an optional unit, and a capitalised name for any other kind. Weekdays and dates also accept
// "altså" as the phrase; names have a phrase list of their own.
std::string value_correction_pattern_text(std::size_t kind) {
  std::string value;
  std::string_view phrases = CORRECTION_PHRASES;
  std::string_view extra;
  switch (kind) {
    case 0:
      value = "(?:" + weekday_alternation() + ")" + std::string(CORRECTION_TIME_SUFFIX);
      extra = "|altså";
      break;
    case 1:
      value = R"((?:\d{1,2}\. (?:)" + month_alternation() + "))";
      extra = "|altså";
      break;
    case 2:
      value = R"((?:kl\. \d{1,2}(?:[.:]\d{2})?))";
      break;
    case 3:
      // A number may have blanks or no-break spaces inside, as in "12 500", but must start and end
      // with a digit, so the blank after it is left for the unit or the phrase.
      value = R"((?:\d[\d \x{a0}]*\d|\d|)" + std::string(CORRECTION_NUMBER_WORDS) + ")(?: (?:" +
              std::string(CORRECTION_UNIT_WORDS) + "))?";
      break;
    default:
      // The whole pattern ignores case, which would let the capital class match any letter; case
      // is switched back on for the name alone.
      value = R"((?-i:\p{Lu}[\p{L}-]+))";
      phrases = NAME_CORRECTION_PHRASES;
      break;
  }
  // The value text goes in twice, and callers read group 1 as the new value and group 2 as the
  // comma after it. Anything capturing inside the value would shift those numbers.
  return R"((?i)\b)" + value + ",? (?:" + std::string(phrases) + std::string(extra) + "),? (" + value + ")(,)?";
}

const BuiltinSlot<std::vector<base::Regex>> VALUE_CORRECTION_PATTERNS("VALUE_CORRECTION_PATTERNS", [] {
  std::vector<base::Regex> patterns;
  // The bound covers the four numbered cases and the default one. A new case needs a higher bound,
  // or its pattern is never built.
  for (std::size_t kind = 0; kind < 5; ++kind) patterns.push_back(compile_builtin_pattern(value_correction_pattern_text(kind)));
  return patterns;
});

// Returns the text as it is unless one of the three demonstratives occurs in it, which saves the
// scan.
std::string drop_demonstrative_before_noun(std::string_view text) {
  if (text.find("denne") == std::string_view::npos && text.find("dette") == std::string_view::npos &&
      text.find("disse") == std::string_view::npos)
    return std::string(text);
  // "denne uken" and "dette problemet" are how bokmål says it: only the demonstrative said twice
  // ("denne denne uken") or a start that is no word of its own ("denn denne uken") goes. "den" and
  // "det" are whole words ("Jeg sender den denne uken", "det dette prosjektet trenger").
  return replace_captures(DEMONSTRATIVE_NOUN.get(), text, [&](const base::Captures& caps) -> std::optional<std::string> {
    const base::Match first = *caps.get(1);
    const std::string_view kept = group(caps, 2);
    const std::string lower = uni::to_lower(first.text);
    const bool repeated = lower == kept;
    // "denn" before "denne" qualifies: it is shorter, begins the same way and is no word of its
    // own. The word tests keep real words that happen to be prefixes.
    const bool restarted = lower.size() < kept.size() && kept.starts_with(lower) && !in_builtin_word_set(lower) &&
                           !is_small_function_word(lower);
    if (!repeated && !restarted) return std::nullopt;
    // Cuts the first word and the one blank the pattern puts after it. A capital on the dropped
    // word moves on: "Denn denne uken" becomes "Denne uken".
    const std::string_view rest = caps.whole().text.substr(first.len() + 1);
    return starts_upper_letter(first.text) ? capitalize_first_letter(rest) : std::string(rest);
  });
}

// Handles a small word said again after a comma, alone or with the word that follows it. The
// second saying is normally what stays, so its spelling wins.
std::string collapse_comma_repeats(std::string_view text) {
  if (text.find(", ") == std::string_view::npos) return std::string(text);
  return replace_captures(COMMA_REPEAT.get(), text, [&](const base::Captures& caps) -> std::optional<std::string> {
    if (!base::ascii_equal_ignoring_case(group(caps, 1), group(caps, 3))) return std::nullopt;
    const bool has_a = caps.get(2).has_value(), has_b = caps.get(4).has_value();
    const std::string a = uni::to_lower(group(caps, 2)), b = uni::to_lower(group(caps, 4));
    const std::string previous = last_token_lower(text.substr(0, caps.whole().start));
    if (!has_a && !has_b) return std::string(group(caps, 3));
    if (!has_a) {
      // The word after the repeat was already said before it: "kommer jeg, jeg kommer" becomes
      // "kommer jeg", not "kommer jeg kommer".
      if (uni::trim(b) == previous) return std::string(group(caps, 1));
      return std::string(group(caps, 3)) + std::string(group(caps, 4));
    }
    // With a word after both sides, the two must agree: "i morgen, i morgen" becomes "i morgen",
    // while "jeg kom, jeg så" falls through and stays.
    if (has_b && a == b) return std::string(group(caps, 3)) + std::string(group(caps, 4));
    return std::nullopt;
  });
}

// "jeg må, jeg skal" becomes "jeg skal". With two different pronouns, as in "jeg må, du skal",
// both clauses stay.
std::string collapse_modal_restart(std::string_view text) {
  if (text.find(", ") == std::string_view::npos) return std::string(text);
  return replace_captures(MODAL_RESTART.get(), text, [](const base::Captures& caps) -> std::optional<std::string> {
    if (!base::ascii_equal_ignoring_case(group(caps, 1), group(caps, 2))) return std::nullopt;
    return std::string(group(caps, 2)) + " " + std::string(group(caps, 3));
  });
}

// Finds runs of the same word, compared in lower case, and keeps the first one as written: "Jeg
// jeg jeg" becomes "Jeg".
std::string collapse_repeated_words(std::string_view text) {
  const std::vector<Word> words = lowered_words(text);
  if (words.size() < 2) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string& w = words[i].lower;
    std::size_t e = i;
    while (e + 1 < words.size() && words[e + 1].lower == w) {
      const std::string_view gap = text.substr(words[e].end, words[e + 1].start - words[e].end);
      // A comma between the two is accepted for short function words only, so a repetition for
      // emphasis such as "veldig, veldig" is kept.
      const bool qualifies =
          gap == " " || (gap == ", " && uni::char_count(w) <= 3 && restart::is_function_word(w));
      if (!qualifies) break;
      ++e;
    }
    const std::size_t run = e - i + 1;
    // These can correctly stand twice in a row, as in "det det gjelder", so a pair stays and three
    // or more collapse to one.
    const bool pronoun_pair = w == "de" || w == "det" || w == "den" || w == "der" || w == "dem";
    // Repeated digits are left alone, since "5 5" may be two figures of a number read aloud.
    if (run >= 2 && !is_all_ascii_digits(w) && (run >= 3 || !pronoun_pair)) {
      out.append(text.substr(copied, words[i].end - copied));
      // Copying resumes after the last word of the run, which drops the repeats together with the
      // gaps between them.
      copied = words[e].end;
    }
    i = e + 1;
  }
  out.append(text.substr(copied));
  return out;
}

// Drops a word of one or two letters that is the start of the word after it: "p problemet" becomes
// "problemet".
std::string drop_word_fragments(std::string_view text) {
  const std::vector<Word> words = lowered_words(text);
  if (words.size() < 2) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const Word& word = words[i];
    const Word& next = words[i + 1];
    // A word before copied has already been written out as the completed word of the last rewrite.
    // The gap must be one blank, so a mark between the two words keeps both.
    if (word.start < copied || uni::char_count(word.lower) > 2 ||
        text.substr(word.end, next.start - word.end) != " ")
      continue;
    const std::string_view written = text.substr(word.start, word.end - word.start);
    const std::string& c = word.lower;
    const std::string& n = next.lower;
    const std::string* q = i > 0 ? &words[i - 1].lower : nullptr;
    constexpr std::string_view kDeDereBlockers[] = {"er", "at", "om", "var", "ble", "det", "som", "blir", "alle", "hvis"};
    // "de dere" counts as a restart unless the word before makes "de" likely to be meant, as in
    // "som de dere". At the start of the text nothing can block it.
    const bool de_dere = c == "de" && (n == "dere" || n == "deres") && (q == nullptr || !listed(kDeDereBlockers, *q));
    // A word of the ordinary-word set is never a fragment ("må be bestemor", "må månedlig"); a
    // single letter may be one ("p problemet").
    const std::size_t c_chars = uni::char_count(c);
    // The full word must be at least three characters longer, so "p" before "på" is not taken for
    // a fragment.
    bool fragment = !listed(kKnownShortWords, c) && !(c_chars >= 2 && in_builtin_word_set(c)) && n.starts_with(c) &&
                    uni::char_count(n) >= c_chars + 3;
    // Turns down digits, which pass the length and prefix tests: "2 2000" stays as it is.
    for (std::size_t at = 0; fragment && at < c.size();)
      fragment = uni::is_alphabetic(uni::next_char(c, at));
    for (std::size_t at = 0; fragment && at < written.size();)
      fragment = is_lower_letter(uni::next_char(written, at));
    if (!de_dere && !fragment) continue;
    out.append(text.substr(copied, word.start - copied));
    // Reached by "De dere" alone, as a fragment must be in lower case throughout; the result is
    // "Dere".
    if (starts_upper_letter(written)) {
      out += capitalize_first_letter(text.substr(next.start, next.end - next.start));
      copied = next.end;
    } else {
      copied = next.start;
    }
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

// One rewrite of collapse_repeated_phrases: cut at `cut`, keep from `keep`.
std::string rewrite(std::string_view text, std::size_t cut, std::size_t keep, bool capitalise, bool lower_first) {
  // Removes the bytes from cut up to keep. The two flags adjust the first letter of the kept part,
  // since it takes the place of words that were written with another capitalisation.
  std::string kept(text.substr(keep));
  if (capitalise) kept = capitalize_first_letter(kept);
  if (lower_first) kept = lowercase_first_letter(kept);
  return std::string(text.substr(0, cut)) + kept;
}

// Collapses two to four words said twice in a row: "vi skal til vi skal til byen" becomes "vi skal
// til byen". Longer phrases are tried first at each position, and the search stops at the first
// hit.
std::optional<std::string> repeated_phrase_rule_a(std::string_view text, const std::vector<Word>& words) {
  auto gap = [&](std::size_t a) { return text.substr(words[a].end, words[a + 1].start - words[a].end); };
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::size_t len : {4u, 3u, 2u}) {
      // Both copies must fit in the text; this also keeps the gap lookups below inside the word
      // list.
      if (i + 2 * len > words.size()) continue;
      bool ok = true;
      for (std::size_t k = 0; ok && k + 1 < len; ++k) ok = gap(i + k) == " " && gap(i + len + k) == " ";
      if (!ok) continue;
      const std::string_view between = gap(i + len - 1);
      if (between != " " && between != ", ") continue;
      bool all_digits = true;
      for (std::size_t k = 0; ok && k < len; ++k) {
        ok = words[i + k].lower == words[i + len + k].lower;
        all_digits = all_digits && is_all_ascii_digits(words[i + k].lower);
      }
      // A phrase of digits alone, as in "10 20 10 20", is data and stays.
      if (!ok || all_digits) continue;
      // After a comma the sentence must go on directly behind the second copy. "kom igjen, kom
      // igjen!" is therefore left as the speaker said it.
      if (between == ", ") {
        const std::size_t after = words[i + 2 * len - 1].end;
        if (after >= text.size() || text[after] != ' ') continue;
      }
      const bool upper = starts_upper_letter(text.substr(words[i].start));
      return rewrite(text, words[i].start, words[i + len].start, upper, false);
    }
  }
  return std::nullopt;
}

// Joins a sentence that was cut at a conjunction and taken up again with the same one: "Jeg kom
// men. Men han gikk" becomes "Jeg kom men han gikk".
std::optional<std::string> repeated_phrase_rule_b(std::string_view text, const std::vector<Word>& words) {
  for (std::size_t j = 0; j + 1 < words.size(); ++j) {
    if (!listed(kSplitConjunctions, words[j].lower) || words[j + 1].lower != words[j].lower) continue;
    if (text.substr(words[j].end, words[j + 1].start - words[j].end) != ". ") continue;
    const std::string_view before = uni::trim_end(text.substr(0, words[j].start));
    // Without a clause before it in the same sentence, the conjunction has nothing to be joined
    // to.
    if (words[j].start == 0 || before.empty() || before.back() == '.' || before.back() == '!' || before.back() == '?')
      continue;
    return rewrite(text, words[j].start, words[j + 1].start, false, true);
  }
  return std::nullopt;
}

// Collapses a sentence opening of two or three words that was broken off and begun again: "Jeg
// tror at. Jeg tror at det går" becomes "Jeg tror at det går".
std::optional<std::string> repeated_phrase_rule_c(std::string_view text, const std::vector<Word>& words) {
  auto gap = [&](std::size_t a) { return splice_text(text, words[a].end, words[a + 1].start); };
  for (std::size_t n : {3u, 2u}) {
    // The strict bound leaves at least one word after the second copy, which the gap test behind
    // that copy relies on.
    for (std::size_t a = 0; a + 2 * n < words.size(); ++a) {
      if (a > 0 && !contains_sentence_mark(gap(a - 1))) continue;
      bool ok = true;
      for (std::size_t k = 0; ok && k + 1 < n; ++k) ok = gap(a + k) == " " && gap(a + n + k) == " ";
      if (!ok) continue;
      const std::string between = gap(a + n - 1);
      if (between != ". " && between != "? " && between != "! ") continue;
      if (gap(a + 2 * n - 1) != " ") continue;
      for (std::size_t k = 0; ok && k < n; ++k) ok = words[a + k].lower == words[a + n + k].lower;
      // The broken sentence must end in a word that cannot well close one. "Vi vant. Vi vant
      // igjen" stays, because "vant" is not such a word.
      if (!ok || !listed(kDanglingWords, words[a + n - 1].lower)) continue;
      const bool upper = starts_upper_letter(text.substr(words[a].start));
      return rewrite(text, words[a].start, words[a + n].start, upper, false);
    }
  }
  return std::nullopt;
}

}  // namespace

// Each rule makes one rewrite and returns, since the word positions are stale afterwards; the
// words are then read anew and the rules start over from the first. The bound of 64 rewrites
// limits the work on a long text.
std::string collapse_repeated_phrases(std::string_view text) {
  std::string current(text);
  for (int iteration = 0; iteration < 64; ++iteration) {
    const std::vector<Word> words = lowered_words(current);
    std::optional<std::string> next = repeated_phrase_rule_a(current, words);
    if (!next) next = repeated_phrase_rule_b(current, words);
    if (!next) next = repeated_phrase_rule_c(current, words);
    if (!next) break;
    current = std::move(*next);
  }
  return current;
}

std::string join_compound_forms(std::string_view text) {
  auto hyphenate = [](const base::Captures& caps) { return std::string(group(caps, 1)) + "-" + std::string(group(caps, 2)); };
  // Both patterns begin with a capital A to Z, "Æ", "Ø" or "Å" (a brand or an abbreviation), or
  // the second with one of its lower-case abbreviations.
  const auto holds_capital = [](std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
           t.find("Æ") != std::string_view::npos || t.find("Ø") != std::string_view::npos ||
           t.find("Å") != std::string_view::npos;
  };
  std::string out(text);
  if (holds_capital(out))
    out = replace_captures(BRAND_ENDING.get(), out, [&](const base::Captures& caps) -> std::optional<std::string> {
      // These two also fit the class of two to five capitals but take no hyphenated ending here.
      if (group(caps, 1) == "AS" || group(caps, 1) == "ASA") return std::nullopt;
      return hyphenate(caps);
    });
  constexpr std::string_view kDetachedAbbreviations[] = {"pdf", "cv", "sms", "pc", "tv", "mva"};
  if (holds_capital(out) || std::any_of(std::begin(kDetachedAbbreviations), std::end(kDetachedAbbreviations),
                                        [&](std::string_view a) { return out.find(a) != std::string::npos; })) {
    // The callback looks back from the match start, so the offsets need a text that stays the same
    // during the rewrite.
    const std::string current = out;
    out = replace_captures(DETACHED_ENDING.get(), current, [&](const base::Captures& caps) -> std::optional<std::string> {
      if (group(caps, 1) == "AS" || group(caps, 1) == "ASA") return std::nullopt;
      if (group(caps, 2) == "er") {
        // "PC er" is a verb unless a number or a plural word comes before it.
        const std::string cue = last_token_lower(std::string_view(current).substr(0, caps.whole().start));
        // "to PC er" and "10 PC er" become "PC-er"; in "min PC er treg" the word before is neither
        // plural nor a number, so "er" stays a verb.
        if (!listed(kPluralCueWords, cue) && !is_all_ascii_digits(cue)) return std::nullopt;
      }
      return hyphenate(caps);
    });
  }
  if (out.find("post") != std::string::npos) out = replace_captures(SPLIT_EPOST.get(), out, hyphenate);

  // A tail just joined is not tried as a head in the same sweep, so longer chains need another
  // one: "salgs møte plan" becomes "salgsmøte plan", then "salgsmøteplan".
  for (int sweep = 0; sweep < 3; ++sweep) {
    const std::vector<Word> words = lowered_words(out);
    std::string next;
    std::size_t copied = 0;
    for (std::size_t j = 0; j + 1 < words.size(); ++j) {
      const Word& head = words[j];
      const Word& tail = words[j + 1];
      if (out.compare(head.end, tail.start - head.end, " ") != 0) continue;
      // The cheap tests first: few words are a listed tail.
      if (!listed(kCompoundTailWords, std::string_view(out).substr(tail.start, tail.end - tail.start))) continue;
      const std::string_view written = std::string_view(out).substr(head.start, head.end - head.start);
      if (std::none_of(std::begin(kCompoundHeadEndings), std::end(kCompoundHeadEndings),
                       [&](std::string_view e) { return written.ends_with(e); }))
        continue;
      // A head holding a capital, a digit or a hyphen is not joined.
      bool lower = true;
      for (std::size_t at = 0; lower && at < written.size();) lower = uni::is_lowercase(uni::next_char(written, at));
      if (!lower) continue;
      next.append(out, copied, head.end - copied);
      copied = tail.start;
      ++j;
    }
    // A tail never starts at the beginning of the text, so zero means that this sweep joined
    // nothing.
    if (copied == 0) break;
    next.append(out, copied);
    out = std::move(next);
  }
  return out;
}

namespace {

// Whether all a word-dropping step took out of `before` was restarts: each word it removed still
// stands in `after` (it was said twice), is "de" begun short and said again in full ("de dere")
// or is no word of its own (a fragment).
bool removed_a_restart(std::string_view before, std::string_view after) {
  struct Tally {
    std::uint32_t before = 0, after = 0;
  };
  std::unordered_map<std::string, Tally> words;
  for (Word& w : lowered_words(before)) ++words[std::move(w.lower)].before;
  std::vector<std::string> kept;
  for (Word& w : lowered_words(after)) {
    // Counted before the next line moves the string away.
    ++words[w.lower].after;
    kept.push_back(std::move(w.lower));
  }
  std::sort(kept.begin(), kept.end());
  for (const auto& [word, n] : words) {
    if (n.before <= n.after) continue;
    // The cheap reasons: a copy is still there, it was a single letter, or it is not in the word
    // set.
    if (n.after > 0 || uni::char_count(word) < 2 || !in_builtin_word_set(word)) continue;
    // The one word the steps take back before its longer form.
    const auto longer = std::lower_bound(kept.begin(), kept.end(), word);
    // In sorted order the words beginning with "de" stand together from the lower bound on, so
    // looking at the first of them is enough.
    if (word == "de" && longer != kept.end() && longer->starts_with(word)) continue;
    return false;
  }
  return true;
}

}  // namespace

// Runs the whole cleanup and adds to the tally for corrections the speaker made. Dropped openers
// and hedges, the spelling of "eks. moms", hyphens and Danish forms change the text without being
// counted.
std::string clean_transcript(std::string_view text, CleanupTally& tally) {
  std::string out = replace_captures(LINE_OPENER.get(), text, [](const base::Captures& caps) {
    return std::string(group(caps, 1)) + uni::to_upper(group(caps, 2));
  });
  out = replace_captures(OPENING_SAA.get(), out, [](const base::Captures& caps) { return uni::to_upper(group(caps, 1)); });
  // Each pattern below needs a word or mark that most dictations lack; looking for it first spares
  // a scan of the whole text.
  const auto holds = [&](std::string_view piece) { return out.find(piece) != std::string::npos; };
  if (holds(",")) out = replace_captures(TAG_PHRASE.get(), out, [](const base::Captures& caps) {
    const std::string_view word = group(caps, 1);
    // The phrase goes with both its commas, but a clause conjunction needs one back: "dyrt,
    // liksom, men bra" becomes "dyrt, men bra", and "er, liksom, dyrt" becomes "er dyrt".
    return (listed(kClauseConjunctions, uni::to_lower(word)) ? ", " : " ") + std::string(word);
  });
  if (holds("liksom") || holds("på en måte")) {
    const std::string current = out;
    out = replace_captures(MODAL_HEDGE.get(), current, [&](const base::Captures& caps) -> std::optional<std::string> {
      constexpr std::string_view kKeep[] = {"en", "et", "ei", "som", "men", "på"};
      // Before these words the hedge is kept, so "er liksom en sjef" is not touched.
      if (listed(kKeep, group(caps, 2))) return std::nullopt;
      const base::Match whole = caps.whole();
      // Tells the two hedges apart: the look ahead for "men" applies to "på en måte", not to
      // "liksom".
      if (whole.text.find("måte") != std::string_view::npos) {
        // "på en måte bra, men dyrt" weighs two sides; the hedge is meant.
        const std::string_view rest = rest_of_sentence(current, whole.end);
        if (rest.find(" men ") != std::string_view::npos || rest.find(", men") != std::string_view::npos)
          return std::nullopt;
      }
      return std::string(group(caps, 1)) + " " + std::string(group(caps, 2));
    });
  }
  if (holds("liksom")) out = replace_captures(SUBJECT_VERB_LIKSOM.get(), out, [](const base::Captures& caps) -> std::optional<std::string> {
    constexpr std::string_view kKeep[] = {"en", "et", "ei", "at", "som", "men", "på"};
    if (listed(kKeep, group(caps, 3))) return std::nullopt;
    return std::string(group(caps, 1)) + " " + std::string(group(caps, 2)) + " " + std::string(group(caps, 3));
  });
  out = per_line(out, [&](std::string_view line) { return apply_instead_of_corrections(line, tally); });
  out = apply_value_corrections(out, tally);
  out = per_line(out, [&](std::string_view line) { return remove_restarted_phrases(line, tally); });
  out = per_line(out, [&](std::string_view line) { return apply_restated_sentence_corrections(line, tally); });
  // The lookups read the text as it stands at this point, after the corrections above, not as it
  // came in.
  if (holds("--")) {
    std::string dashed = replace_captures(DASH_CORRECTION.get(), out, [](const base::Captures& caps) {
      return std::string(group(caps, 1));
    });
    if (dashed != out) {
      out = std::move(dashed);
      tally.add();
    }
  }
  // Steps up to the restart corrections count one correction together. The two steps that drop
  // single words count only when what they dropped was a restart, so that a correct word they
  // took out is left to the level check.
  bool restarted = false;
  auto step = [&](std::string next, bool drops_words) {
    // Must run before the move below, while out still holds the text from before the step.
    if (next != out && (!drops_words || removed_a_restart(out, next))) restarted = true;
    out = std::move(next);
  };
  step(drop_demonstrative_before_noun(out), true);
  // Before collapse_repeated_words, which also accepts a comma between small words but does not
  // look at their neighbours, and so could turn "kommer jeg, jeg kommer" into "kommer jeg kommer".
  step(collapse_comma_repeats(out), false);
  step(collapse_modal_restart(out), false);
  step(collapse_repeated_words(out), false);
  step(collapse_repeated_phrases(out), false);
  step(drop_word_fragments(out), true);
  step(apply_restart_corrections(out), false);
  // One for the seven steps together, however many of them changed something.
  if (restarted) tally.add();
  out = replace_captures(EKS_MOMS.get(), out, [](const base::Captures&) { return std::string("eks. moms"); });
  out = join_compound_forms(out);
  // The search for "ud" also hits inside words such as "bud"; the pattern then changes whole words
  // alone.
  if (holds("fået") || holds("ud")) out = replace_captures(DANISH_FORMS.get(), out, [](const base::Captures& caps) {
    return std::string(group(caps, 1) == "fået" ? "fått" : "ut");
  });
  return out;
}

}  // namespace kvisl_text
