#pragma once
// The word lists and word tests of the removed-span verdict: closed word classes, content words,
// the words around a removed range, and whether an answer word is a dictated word respelled.
// Every test compares bytes exactly; callers pass lowercase forms where case must not matter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvisl/polish/helhet/base.hpp"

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

inline constexpr std::string_view kNegationWords[] = {"ikke", "ingen", "aldri", "ikkje", "ingenting"};
inline constexpr std::string_view kMarkerWords[] = {"nei", "vent", "sorry", "altså", "unnskyld"};

// True when word is one of the list's pieces (split at ASCII white space).
bool word_in_list(std::string_view list, std::string_view word);
bool is_closed_class_word(std::string_view word);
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

}  // namespace kvisl::helhet
