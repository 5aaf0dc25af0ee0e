#pragma once
// Bringing a model's answer into line with the dictated piece: every dictated word stays exactly
// as dictated, and only punctuation, line breaks and a word's first-letter case are taken from
// the answer, where its gap sits between the same two dictated words and passes the gap tests.
// The whole-text guards share the no-break-space functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvisl {

struct WordsAndGaps {
  std::vector<std::string_view> words;
  // words.size() + 1 gaps: before the first word, between words, after the last.
  std::vector<std::string_view> gaps;
};
WordsAndGaps split_words_and_gaps(std::string_view text);

// Per word of x, the index of its partner in y (rising strictly), by longest common subsequence.
using WordMatch = std::vector<std::optional<std::size_t>>;
WordMatch lcs_match(const std::vector<std::string>& x, const std::vector<std::string>& y);

using ProtectedWords = std::unordered_set<std::string>;

std::size_t skip_closers(std::string_view text, std::size_t pos);
bool ends_sentence(std::string_view text);
bool has_sentence_break(std::string_view text);
bool is_sentence_start(std::string_view gap, bool first_word);
bool has_inner_capital(std::string_view word);
bool differs_only_in_first_letter_case(std::string_view a, std::string_view b);
std::string collapse_white_space(std::string_view text);
bool has_white_space(std::string_view text);
bool quotes_balanced(std::string_view text);

// Words whose case the answer may not change: every word of the dictionary terms, words with an
// inner capital, and capitalised words that start no sentence.
ProtectedWords protected_words(std::string_view dictated, const std::vector<std::string>& terms);

// Both splits need at least one word, and the match one entry per dictated word.
std::string transfer_punctuation(const WordsAndGaps& dictated, const WordsAndGaps& answer, const WordMatch& match,
                                 const ProtectedWords& protected_set, bool strip_quotes);

// Sorted, each once; empty means the punctuated text may be used.
std::vector<std::string> punct_refusal_labels(std::string_view dictated, std::string_view punctuated,
                                              const ProtectedWords& protected_set);

// False when the answer puts anything but white space between two digit groups that the
// dictated text joins with a no-break space.
bool compare_nbsp_words(std::string_view dictated, std::string_view answer);
// The answer with the dictated text's no-break spaces put back into the matching gaps.
std::string carry_over_nbsp(std::string_view dictated, std::string_view answer);

struct PunctuationOutcome {
  // False when there was nothing to transfer (a side without words).
  bool transferred = false;
  // The punctuated text; meaningful only when transferred.
  std::string text;
  // Why the punctuated text is refused; empty means it may be used.
  std::vector<std::string> labels;
};

// The punctuation step of the piece-wise chain: protect, split, match, transfer (again without
// quotes when the first leaves them unbalanced), then judge.
PunctuationOutcome punctuate_from_answer(std::string_view dictated, std::string_view answer,
                                         const std::vector<std::string>& terms);

}  // namespace kvisl
