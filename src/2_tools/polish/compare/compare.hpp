#pragma once
// The word-level comparison that every polish check shares: the tokenizer, the punctuation
// classes, number tokens, and the classifier that names the kinds of change between the dictated
// text and a model's text. A token boundary means the same here as in the whole-text guards.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvisl {

// A byte range of the text it was read from.
struct Token {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Token&) const = default;
};

// The comparison tokens of a text in order; white space belongs to no token.
std::vector<Token> tokenize_for_compare(std::string_view text);

// The mark when the token is exactly one character of the marks or the odd marks; nothing for
// anything else (letters, digits, "%", "…", longer tokens).
std::optional<char32_t> punctuation_class(std::string_view token);
// True for the 21 ordinary marks (not the odd ones).
bool is_mark(char32_t c);

// Nd: ASCII 0-9, or a numeric character from U+00B2 up that "\d" accepts.
bool is_decimal_digit(char32_t c);
// A word with a digit or a digit-like character, or one of the number words.
bool is_number_token(std::string_view word);

// Every number of the text as it is written: a sign right before it, its digits with the marks
// inside it (decimals, times, dates, ranges, digit groups of three after a space), and an ordinal full
// stop before a lowercase word. A mark that joins, splits, negates or ordinalises a number makes
// the lists of two texts differ.
std::vector<std::string> number_forms(std::string_view text);

struct WordsAndMarks {
  std::vector<std::string> words;  // lowercased in full
  // (mark, number of words before it)
  std::vector<std::pair<char32_t, std::size_t>> marks;
};
WordsAndMarks words_and_marks(std::string_view text);

enum class StepKind : std::uint8_t { Same, Skipped, Changed, Dropped, Inserted };

struct ChangeStep {
  std::size_t input = 0;
  std::size_t output = 0;
  StepKind kind = StepKind::Same;
  std::size_t next_input = 0;
};

// In the byte order of their texts, so sorting the enumeration sorts the texts.
enum class ChangeKind : std::uint8_t {
  Changed,
  Dropped,
  Ellipsis,
  Empty,
  Inserted,
  Newline,
  NumberChanged,
  OddChar,
  QuestionAdded,
  QuestionDropped,
};
std::string_view change_kind_text(ChangeKind kind);

// The kinds of change from the dictated input to the output, each once, in byte order; empty
// means no change worth refusing.
std::vector<ChangeKind> classify_changes(std::string_view input, std::string_view output);
// The same, as their texts.
std::vector<std::string> classify_change_texts(std::string_view input, std::string_view output);
// Whether the text holds an ellipsis, as three dots or the one character.
bool contains_ellipsis(std::string_view text);

}  // namespace kvisl
