#pragma once
// The word lists and word tests of the removed-span verdict: closed word classes, content words,
// the words around a removed range, and whether an answer word is a dictated word respelled.
// Every test compares bytes exactly; callers pass lowercase forms where case must not matter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/mod.hpp"

namespace kvisl::helhet {

namespace word_lists {
inline constexpr std::string_view aux_words =
    "er var være vært blir ble bli blitt har hadde ha hatt skal skulle vil ville kan kunne må måtte bør burde "
    "får fikk få gjør gjorde gjøre";
inline constexpr std::string_view pron_words =
    "jeg du han hun vi dere de meg deg ham henne oss dem seg den det dette disse denne man";
inline constexpr std::string_view det_words =
    "en et ei min mitt mine din ditt dine sin sitt sine vår vårt våre deres hans hennes dens dets hele alle alt "
    "noe noen hver hvert";
inline constexpr std::string_view konj_words =
    "og eller men for så at om som hvis når da fordi enn mens hva hvem hvilken hvilke hvordan hvorfor hvor";
inline constexpr std::string_view prep_words =
    "i på til fra med av over under etter før mot ved hos uten mellom gjennom rundt inn ut opp ned bort fram "
    "frem hjem";
inline constexpr std::string_view adv_words =
    "bare jo vel nok også litt veldig mye helt ganske egentlig faktisk kanskje liksom altså sånn slik sånt nå "
    "her der ja nei ok okei";
inline constexpr std::string_view emphasis_words =
    "veldig mye mange lenge langt nei ja takk kjempe mer mest aldri alltid igjen så nå jo hei ha he tusen litt "
    "helt bra fint godt stor store fort sakte kjære ok okei hallo";
inline constexpr std::string_view discourse_particles = "jo da vel nå liksom altså bare";
inline constexpr std::string_view copula_words = "er var blir ble være vært";
inline constexpr std::string_view clause_openers = "som der hvor at slik så eller å";
inline constexpr std::string_view altsa_verbs = "må kan skal vil er blir har var ble hadde bør får gjør betyr kommer";
inline constexpr std::string_view subordinators = "da når hvis om fordi at som mens enn";
inline constexpr std::string_view naming_verbs = "gjelder handler dreier koster betyr heter står";
inline constexpr std::string_view inflection_endings = "e en ene et a s ne ns es ers";
}  // namespace word_lists

inline constexpr std::string_view kMarkerWords[] = {"nei", "vent", "sorry", "altså", "unnskyld"};

bool is_closed_class_word(std::string_view word);
// The normaliser's one rule of the words that deny a clause; «nei» is a marker word, not one.
bool is_negation(std::string_view word);
bool is_marker_word(std::string_view word);
bool is_number_word(std::string_view word);
bool is_content_word(std::string_view word);
// ("jeg", "mener") or ("nei", "vent"), in that order.
bool is_marker_pair(std::string_view first, std::string_view second);
// "num", "aux", "pron", "det", "konj", "prep", "adv" or "innhold"; nothing for no word.
std::optional<std::string_view> word_class(std::optional<std::string_view> word);

// The dictated indexes of [from, to) that are neither hesitation sounds nor fragments (nor
// "liksom" when asked); a range beyond the dictated words is a guard fault.
std::vector<std::uint64_t> span_word_indexes(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                             bool skip_liksom = false);
// The same words as texts of the context.
std::vector<std::string_view> span_words(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                         bool skip_liksom = false);
// The same words as owned copies.
std::vector<std::string> span_word_copies(const GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                                          bool skip_liksom = false);

// Up to n dictated words from start upward, leaving out skipped words and fragments.
std::vector<std::string> next_words_after(const GuardContext& ctx, std::uint64_t start, std::size_t n,
                                          const std::function<bool(std::string_view)>& skip);

std::vector<std::string_view> content_words(const std::vector<std::string_view>& words);
// True when x holds a content word that y lacks, under any of its spellings.
bool has_new_content_word(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y);
// True when a word of x is one of the first three words of y.
bool shares_early_word(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y);
// True when b (the later word) is a (the earlier word) in another spelling.
bool is_spelling_variant(std::string_view a, std::string_view b);

// ---- Reason codes of the span, group and sentence verdicts ----

namespace reasons {
// Removed spans.
inline constexpr std::string_view filler_with_meaning = "fyllord_med_mening";
inline constexpr std::string_view restart_too_long = "omstart_for_lang";
inline constexpr std::string_view repetition_emphasis = "gjentakelse_emfase";
inline constexpr std::string_view repetition_grammar = "gjentakelse_grammatikk";
inline constexpr std::string_view negation_span = "negasjon";
inline constexpr std::string_view number_span = "tall";
inline constexpr std::string_view marker_without_correction = "merke_uten_rettelse";
inline constexpr std::string_view words_removed = "ord_fjernet";
// Edit groups.
inline constexpr std::string_view words_added = "ord_lagt_til";
inline constexpr std::string_view pronoun_changed = "pronomen_byttet";
inline constexpr std::string_view negation = "negation";
inline constexpr std::string_view number_changed = "number_changed";
inline constexpr std::string_view changed_term = "changed_term";
inline constexpr std::string_view changed = "changed";
inline constexpr std::string_view dropped = "dropped";
inline constexpr std::string_view inserted = "inserted";
inline constexpr std::string_view sound_swap = "lydbytte";
inline constexpr std::string_view hearing_contradicts = "hoering_imot";
inline constexpr std::string_view unit_changed = "enhet_byttet";
// Sentences.
inline constexpr std::string_view empty_answer = "tomt";
inline constexpr std::string_view dash = "tankestrek";
inline constexpr std::string_view straight_quote = "rett_anforsel";
inline constexpr std::string_view ellipsis = "ellipse";
inline constexpr std::string_view odd_character = "rart_tegn";
inline constexpr std::string_view line_feeds = "linjeskift";
inline constexpr std::string_view term_lost = "term_borte";
inline constexpr std::string_view digit_group = "siffergruppe";
inline constexpr std::string_view number_marks = "tall_tegn";
inline constexpr std::string_view question_marks = "spoersmaal_utrop";
inline constexpr std::string_view end_mark = "sluttmerke";
inline constexpr std::string_view mark_spelling = "merke_skrivemaate";
inline constexpr std::string_view negation_lost = "negasjon_borte";
inline constexpr std::string_view too_many_changes = "for_mange_bytter";
}  // namespace reasons

// ---- Removed-span verdict ----

// The byte values are stored and compared by callers.
enum class RemovalKind : std::uint8_t {
  Repetition = 0,
  Restart = 1,
  Fragment = 2,
  SelfCorrection = 3,
  Hesitation = 4,
  Filler = 5,
};

struct SpanVerdict {
  std::vector<RemovalKind> kinds;  // one, or two for a split (left first); empty when refused
  bool accepted = false;
  std::string_view reason;  // empty when accepted
  bool operator==(const SpanVerdict&) const = default;
};

// A dictated range [from, to) (end exclusive).
struct SpanWindow {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const SpanWindow&) const = default;
};

// Whether removing the dictated words [start, end) is allowed. Writes span_start on every call
// that is not nested and may add to corrected_negations. A range off the dictated words is a
// guard fault.
SpanVerdict judge_removed_span(GuardContext& ctx, std::uint64_t start, std::uint64_t end, bool nested = false);
// The judged range and its equivalent shifts: left shifts nearest first, then right shifts.
std::vector<SpanWindow> span_windows(const GuardContext& ctx, std::uint64_t start, std::uint64_t end);
// The words before the range said again in another order after "e" (*vi skal e skal vi*).
bool is_reordered_restart(const std::vector<std::string>& dictated, std::uint64_t start,
                          const std::vector<std::string_view>& span);
// The reason for a removal that no rule explains.
std::string_view removal_reason(const std::vector<std::string_view>& span);

// ---- Span window checks ----

bool is_filler_particle(std::string_view word);
// The nearest index below `below`, not under `lowest`, whose word is `word`.
std::optional<std::uint64_t> find_word_before(const std::vector<std::string>& words, std::string_view word,
                                              std::uint64_t below, std::uint64_t lowest);
// True when a dictated gap with index in [from, to) holds a comma.
bool comma_between(const GuardContext& ctx, std::uint64_t from, std::uint64_t to);
bool has_som(const std::vector<std::string_view>& words);
bool has_negation_or_men(const std::vector<std::string_view>& words);

// ---- Edit group verdicts ----

struct EditVerdict {
  std::optional<std::string_view> reason;  // absent exactly when accepted
  std::uint64_t changes = 0;               // near changes accepted; 0 for a clean acceptance or a refusal
  double score = 1.0;
  bool accepted = true;
  bool operator==(const EditVerdict&) const = default;
};

// (dictated words, answer words) of one edit group; lowercase words.
using WordSwap = std::pair<std::vector<std::string>, std::vector<std::string>>;

// The swaps that the second hearing confirmed; beside them, the near swaps it contradicted (it
// heard the dictated words where the model put others), which are refused.
struct HearingBackedPairs : std::set<WordSwap> {
  using std::set<WordSwap>::set;
  std::set<WordSwap> contradicted;
};

// A near swap that names or counts something, or changes a verb's form: a name or place (a
// capitalised word inside a sentence, a listed name at its start), a weekday or a month, a number
// word, the same stem with another ending, two forms of one irregular verb, or "å" for "og". It
// stands only when the hearing backs it.
bool is_telling_swap(std::string_view dictated_lower, std::string_view answer_lower, bool capitalised);
// The a-ending of a verb or noun swapped for -et, -en or -er (*kasta* to *kastet*).
bool is_a_ending_form(const std::string& a, const std::string& b);

// One verdict per edit group of the alignment, in their order. Hands the alignment's context to
// the removed-span verdict, which may write into it.
std::vector<EditVerdict> edit_verdicts(WordAlignment& alignment, const TermIndex& terms,
                                       const HearingBackedPairs& hearing_backed_pairs);
EditVerdict classify_replacement(const std::vector<std::string>& dictated, const std::vector<std::string>& answer,
                                 const TermIndex& terms);
bool pronoun_swapped(const std::vector<std::string>& dictated, const std::vector<std::string>& answer);
std::set<std::string> pronoun_set(const std::vector<std::string>& words);
// The words joined, without apostrophes, hyphens and right single quotation marks.
std::string joined_form(const std::vector<std::string>& words);
// The number-like words, sorted by bytes, duplicates kept.
std::vector<std::string> number_tokens(const std::vector<std::string>& words);

// ---- Sentence guard pass ----

struct SentencePassResult {
  std::string text;
  std::vector<std::uint8_t> kept;  // 1: the model's wording, 0: the dictated wording
  std::vector<std::optional<std::string_view>> reasons;
  std::uint64_t sentences_total = 0;
  std::uint64_t sentences_kept = 0;
  std::uint64_t changes_kept = 0;  // the near changes the kept sentences carry
  bool operator==(const SentencePassResult&) const = default;
};

struct SentenceSlices {
  std::string_view dictated;
  std::string_view answer;
};

SentencePassResult sentence_guard_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                       const HearingBackedPairs& hearing_backed_pairs);
// The pass on a stretch of a longer text: no change budget of its own, which is the whole text's;
// the caller weighs `changes_kept` against it.
SentencePassResult sentence_guard_pass_without_budget(std::string_view dictated, std::string_view answer,
                                                      const TermIndex& terms,
                                                      const HearingBackedPairs& hearing_backed_pairs);
// The whole-text change budget of a dictation of this many words.
std::uint64_t change_budget(std::size_t dictated_words);
// Sentence k's slices of the alignment's texts, gaps included: all slices joined give the texts.
SentenceSlices sentence_texts(const WordAlignment& alignment, std::size_t k);
// The words of the text, lower-cased, that are negations.
std::size_t count_negations(std::string_view text);

// Whether `word` is one of `words`, as written.
bool contains_word(const std::vector<std::string_view>& words, std::string_view word);

}  // namespace kvisl::helhet
