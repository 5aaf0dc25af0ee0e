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

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/span_words.hpp"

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

// ---- Sentence rebuild ----

// One word of a rebuilt sentence: a dictated or an answer word, by its index on that side.
struct KeepItem {
  enum class Origin : std::uint8_t { Dictated, Answer };
  Origin origin = Origin::Answer;
  std::uint64_t index = 0;
  bool operator==(const KeepItem&) const = default;
};

// Sentence k written anew from its edit groups: the answer's words where the verdict accepts the
// edit, the dictated words where it refuses it (`strict` also undoes near changes), with gaps,
// capitals and abbreviation dots chosen to read as one text: a restored dictated word keeps the
// dictation's gaps on both sides. Nothing when no answer word is left.
// The context's guard context may be written by the removed-span verdict.
std::optional<std::string> rebuild_sentence(SalvageContext& ctx, std::size_t k, bool strict);
// The keep list that rebuild assembles from, exposed for its tests.
std::vector<KeepItem> rebuild_keep_list(SalvageContext& ctx, std::size_t k, bool strict);
// Whether a rebuilt sentence k holds only the dictation's words and marks and those of edits the
// verdicts accepted, in order: the keep list's words, after each the dictation's marks or the
// model's where its wording stands (an accepted edit, or its clause marks between two words it
// kept in place), and the dictated sentence's end.
bool rebuild_is_faithful(SalvageContext& ctx, std::size_t k, bool strict, std::string_view rebuilt);
// Adds the dictated indexes of [from, to) that lie in windows the removed-span verdict lets go as
// repetition, fragment, hesitation or filler; the longest window wins, then the leftmost.
void mark_droppable_spans(GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                          std::unordered_set<std::uint64_t>& droppable);
bool is_lowercase_word(std::string_view word);
bool is_title_case(std::string_view word);
std::string capitalise_word(std::string_view word);
std::string decapitalise_word(std::string_view word);

// ---- Term restoration ----

// Words for counting terms: runs of letters, digits and "_", joined across a single hyphen.
std::vector<ByteSpan> plain_word_spans(std::string_view text);
std::vector<std::string> plain_words_lowercase(std::string_view text);
// The one-word heard forms that can stand for the one-word term `lowercase_term`.
std::vector<std::string> heard_form_candidates(const TermIndex& terms, std::string_view lowercase_term);
// Every one-word term the text lost against the dictation written back in place of the heard
// forms the text gained, as many times as it was lost.
std::string restore_terms(const TermIndex& terms, std::string_view dictated, std::string_view text);

// ---- Mark verdicts ----

// The guarded text with the marks judged as words are: an end mark the model put inside a
// dictated sentence, a sentence end it took away and an abbreviation's dot it dropped stand only
// where the hearing wrote the same, else the dictation's mark stands; a kept word has the
// dictation's letters, but for the capital of a sentence start. The text as it is when it cannot be
// aligned with the dictation.
std::string judge_marks(std::string_view dictated, std::string_view text, std::string_view hearing);

// ---- Sentence salvage pass ----

struct SalvageResult {
  std::string text;
  std::vector<std::uint8_t> kept;  // the first sentence pass's
  std::vector<std::optional<std::string_view>> reasons;
  std::uint64_t sentences_total = 0;
  std::uint64_t sentences_kept = 0;
  std::uint64_t salvaged = 0;
  bool operator==(const SalvageResult&) const = default;
};

// The sentence guard pass, then a rebuild of each refused sentence from its good edits, taken
// only when the whole text passes again; last, lost terms written back. Guard faults propagate.
SalvageResult sentence_salvage_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                    const HearingBackedPairs& hearing_backed_pairs);

}  // namespace kvisl::helhet
