#pragma once
// The shared word model of the whole-text guards: how Norwegian words are compared by spelling
// and by sound, and how the dictated text and the model's answer are cut into words and aligned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "2_tools/polish/helhet/borrow_cell.hpp"

namespace kvisl::helhet {

// ---- Comparison form and sound key ----

// A Norwegian vowel letter in lower case (a e i o u y æ ø å).
bool is_vowel(char32_t c);
// Lowercase, accents folded, everything but a-z, 0-9, æ, ø and å dropped (may be empty).
std::string comparison_form(std::string_view word);
// A short key by Norwegian pronunciation; empty exactly when the comparison form is.
std::string sound_key(std::string_view word);
// Every run of one repeated character reduced to one character.
std::string collapse_repeats(std::string_view text);

// ---- Word and phrase similarity (lengths in scalar values) ----

// Weighted edit distance of two sound keys: cheap e and h gaps, cheap vowel and sound-group swaps.
double sound_distance(std::string_view a, std::string_view b);
// 1 - Levenshtein distance / longer length; 1 for equal texts, 0 when either is empty.
double levenshtein_ratio(std::string_view a, std::string_view b);
// The larger of the spelling ratio and the sound-key closeness, 0 to 1.
double word_similarity(std::string_view a, std::string_view b);
bool sounds_close(std::string_view a, std::string_view b);
// The words' keys joined, with a letter doubled across a word boundary counted once.
std::string phrase_sound_key(const std::vector<std::string>& words);
double phrase_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::size_t common_prefix_chars(std::string_view a, std::string_view b);

// ---- Words and their alignment ----

// One word of a text, with its byte span in that text (end exclusive).
struct WordToken {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const WordToken&) const = default;
};

enum class AlignKind : std::uint8_t { Keep = 0, DropFiller = 1, Replace = 2, Delete = 3, Insert = 4 };

// One step of the edit script; both positions are recorded, also for the one-sided steps.
struct AlignOp {
  std::uint64_t dictated = 0;
  AlignKind kind = AlignKind::Keep;
  std::uint64_t model = 0;
  bool operator==(const AlignOp&) const = default;
};

// Word index ranges (end exclusive) of one sentence on both sides.
struct SentencePair {
  std::uint64_t dictated_from = 0;
  std::uint64_t dictated_to = 0;
  std::uint64_t model_from = 0;
  std::uint64_t model_to = 0;
  bool operator==(const SentencePair&) const = default;
};

// One run of edits.
struct EditGroup {
  std::vector<std::uint64_t> dictated;
  std::vector<std::uint64_t> model;
  std::uint64_t anchor = 0;
  std::uint64_t first_step = 0;
  bool operator==(const EditGroup&) const = default;
};

// What the word guards work on; its own copies, so it can outlive nothing it points into.
struct GuardContext {
  std::vector<std::string> dictated_lower;
  std::vector<std::string> dictated_gaps;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept_pairs;
  std::vector<std::string> model_gaps;
  std::unordered_set<std::uint64_t> fragment_words;
  std::uint64_t span_start = 0;
  // Negations let go as part of an accepted self-correction; one writer or many readers.
  BorrowCell<std::unordered_set<std::uint64_t>> corrected_negations;
};

struct WordAlignment {
  std::string dictated;  // trimmed
  std::string answer;    // cleaned
  std::vector<WordToken> dictated_words;
  std::vector<WordToken> model_words;
  std::vector<std::string> dictated_lower;
  std::vector<std::string> model_lower;
  std::vector<std::string> dictated_gaps;
  std::vector<std::string> model_gaps;
  std::vector<AlignOp> script;
  std::vector<std::optional<std::uint64_t>> dictated_to_model;
  std::vector<std::optional<std::uint64_t>> model_to_dictated;
  GuardContext context;
  std::vector<SentencePair> sentences;  // at least one
  std::vector<EditGroup> groups;
};

// The largest cost table an alignment builds; beyond it the comparison is a guard fault. No
// answer that the whole-text deadline lets through comes near it.
inline constexpr std::uint64_t kMaxAlignmentCells = 16'777'216;

// The last sentence that starts at or before dictated word `position` (0 when none does).
std::size_t sentence_at(const std::vector<SentencePair>& sentences, std::uint64_t position);

// Whether word i, alone or joined by bare full stops to the words beside it (*f.eks*, *t.o.m*), is
// one of the common abbreviations, with its dot where the gap after it starts with one.
bool is_abbreviation_at(const std::vector<std::string>& words, const std::vector<std::string>& gaps, std::size_t i);
// The listed abbreviation, written with its dot, that word i ends, its pieces joined by bare dots
// («t.o.m» of «t. o. m.»), or empty: a piece inside one ends none.
std::string abbreviation_ending_at(const std::vector<std::string>& words, const std::vector<std::string>& gaps,
                                   std::size_t i);

// A cut-off start of a word (*b bilen*): a short word without a vowel that is no abbreviation.
// A word written with its full stop, or one right after a number (its unit), is an abbreviation.
bool is_fragment(const std::vector<std::string>& lower, const std::vector<WordToken>& words,
                 const std::vector<std::string>& gaps, std::size_t i);

// Nothing when either text holds no word after cleaning.
std::optional<WordAlignment> build_word_alignment(std::string_view dictated, std::string_view answer);
// The answer without surrounding white space, "<tekst>" tags and one pair of wrapping quotes.
std::string clean_answer(std::string_view answer);

std::vector<WordToken> word_tokens(std::string_view text);
// The text after each word up to the next word (for the last word, to the end of the text).
std::vector<std::string> word_gaps(std::string_view text, const std::vector<WordToken>& words);
bool is_all_caps(std::string_view text);
bool is_number_like(std::string_view word);
// True when word is one of the list's pieces (split at ASCII white space).
bool word_in_list(std::string_view list, std::string_view word);

}  // namespace kvisl::helhet
