#pragma once
// Looking at the characters on either side of a byte position, for stages that decide by a word's
// neighbours. Positions must lie on character boundaries.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.hpp"

namespace kvisl_text {

// The character that ends just before `pos`, or nothing at the start of the text.
inline std::optional<char32_t> char_before(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos > text.size()) return std::nullopt;
  std::size_t start = pos - 1;
  // Step back over continuation bytes, at most three of them.
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i) --start;
  std::size_t at = start;
  return base::unicode::next_char(text.substr(0, pos), at);
}

// The character that starts at `pos`, or nothing at the end of the text.
inline std::optional<char32_t> char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  return base::unicode::next_char(text, pos);
}

// The byte position just after the character that starts at `pos` (`pos` < size).
inline std::size_t after_char(std::string_view text, std::size_t pos) {
  base::unicode::next_char(text, pos);
  return pos;
}

// 0 to 9, A to Z, a to z or any Unicode letter or digit.
inline bool is_alnum_char(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  return base::unicode::is_alphanumeric(c);
}

// A to Z or any Unicode upper-case letter; a to z or any Unicode lower-case letter.
inline bool is_upper_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || base::unicode::is_uppercase(c); }
inline bool is_lower_letter(char32_t c) { return (c >= 'a' && c <= 'z') || base::unicode::is_lowercase(c); }

// Full Unicode lower-casing of one word. The letters of ASCII and Latin-1 ("Æ", "Ø", "Å", "É"),
// which most words are made of, are mapped here, so that a short word stays in the string's own
// buffer; any other character sends the word to the case tables.
inline std::string lower_case_word(std::string_view word) {
  std::string out(word);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 0x20);
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 == out.size()) return base::unicode::to_lower(word);
    const auto d = static_cast<unsigned char>(out[i + 1]);
    if (d < 0x80 || d > 0xBF) return base::unicode::to_lower(word);
    // U+00C0 to U+00DE, but for the sign U+00D7, are capitals 0x20 below their small letters.
    if (c == 0xC3 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
    ++i;
  }
  return out;
}

// An ASCII letter or digit, or any Unicode alphanumeric character.
inline bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  return base::unicode::is_alphanumeric(c);
}

// The byte position where the run of characters from `pos` on that `in_run` takes ends: `pos`
// itself when the character there is not one of them.
template <class InRun>
std::size_t run_end(std::string_view text, std::size_t pos, InRun in_run) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!in_run(base::unicode::next_char(text, next))) break;
    pos = next;
  }
  return pos;
}

inline bool starts_upper(std::string_view text) {
  const auto c = char_at(text, 0);
  return c && is_upper_letter(*c);
}
inline bool starts_lower(std::string_view text) {
  const auto c = char_at(text, 0);
  return c && is_lower_letter(*c);
}

}  // namespace kvisl_text
