#pragma once
// Small text tests of the polish rules, on UTF-8 with byte positions at character boundaries.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kvisl {

// A letter or digit (Alphabetic or Numeric), or "_".
bool is_polish_word_char(char32_t c);
// Position 0, or the character before is neither a word character nor "-".
bool is_word_start(std::string_view text, std::size_t pos);
// The bytes of text that the prefix covered, when text begins with it under simple case folding.
std::optional<std::size_t> starts_with_ignore_case(std::string_view text, std::string_view prefix);
// As above, and the text ends there or goes on with a non-word character ("-" counts as one).
bool starts_with_word_ignore_case(std::string_view text, std::string_view word);

}  // namespace kvisl
