#pragma once
// The salvage context: the alignment of a refused answer with the verdict on every edit group,
// the gaps with abbreviation dots taken out, and the words that are names; with the small gap,
// case and mark tests that the salvage step and the sentence rebuild share.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kvisl/polish/helhet/base.hpp"
#include "kvisl/polish/helhet/mod.hpp"
#include "kvisl/polish/helhet/vakt2.hpp"

namespace kvisl::helhet {

struct SalvageContext {
  WordAlignment alignment;
  std::vector<EditVerdict> verdicts;  // one per edit group
  std::vector<std::string> clean_dictated_gaps;
  std::vector<std::string> clean_answer_gaps;
  std::unordered_set<std::uint64_t> dictated_abbreviation_dots;
  std::unordered_set<std::uint64_t> answer_abbreviation_dots;
  std::unordered_set<std::string> name_keys;  // lowercase forms
};

// Abbreviations whose full stop is no sentence end before a lowercase word.
inline constexpr std::string_view kAbbreviationList =
    "pga ca kl osv bl dvs f eks mfl evt nr inkl ekskl mht iht tlf jf vs st mv etc ref hhv ifm ift mnd stk sek kr "
    "mrd mill ps obs ang bla";

// Nothing when either text holds no word.
std::optional<SalvageContext> build_salvage_context(std::string_view dictated, std::string_view answer,
                                                    const TermIndex& terms,
                                                    const HearingBackedPairs& hearing_backed_pairs);

struct CleanGaps {
  std::vector<std::string> gaps;
  std::unordered_set<std::uint64_t> dotted;  // indexes of the words whose gap lost its dot
};
CleanGaps neutralise_abbreviation_dots(const std::vector<WordToken>& words, const std::vector<std::string>& gaps);

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};
// Runs of . ! ? followed (after closing marks) by white space, in text order.
std::vector<ByteSpan> sentence_end_marks(std::string_view text);

// 0 no break, 1 a sentence end, 2 a line feed or a colon.
int gap_break(std::string_view gap);
// 0 nothing, 1 comma, 2 colon or semicolon, 3 sentence end, 4 line feed.
int gap_strength(std::string_view gap);

bool starts_uppercase(std::string_view word);
bool starts_lowercase(std::string_view word);

struct MarkFlag {
  std::string_view code;
  bool present = false;
  bool operator==(const MarkFlag&) const = default;
};
// Always "tankestrek", "rett_anforsel", "ellipse", in that order.
std::array<MarkFlag, 3> typography_marks(std::string_view text);
// One of < > [ ] { } | \ ^ ~ `.
bool has_markup_chars(std::string_view text);

// A number, a negation-like word or a word of a term; callers pass lowercase forms.
bool is_guarded_word(const TermIndex& terms, std::string_view word);

}  // namespace kvisl::helhet
