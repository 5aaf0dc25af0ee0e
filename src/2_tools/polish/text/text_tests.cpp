/*
 * Tests whether a piece of text opens with a given word or prefix, or whether a position opens a
 * word, by decoding UTF-8 one character at a time. The prefix test folds both sides and reports
 * how many bytes it covered; the word test builds on it and then looks at the character that
 * follows.
 */
#include "2_tools/polish/text/text_tests.hpp"

#include <string>

#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace uni = base::unicode;

// Simple case folding: ASCII and the Latin-1 capitals directly, every other character by its
// one-character lower-case mapping.
char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0x80) return c;
  // The multiplication sign 0xD7 sits among the capitals but has no case; «Å» 0xC5 becomes «å»
  // 0xE5.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c < 0x100) return c;
  std::string one;
  uni::append_utf8(one, c);
  const std::string lower = uni::to_lower(one);
  // Where the full mapping is longer (only U+0130), its first character is the simple mapping.
  std::size_t pos = 0;
  return lower.empty() ? c : uni::next_char(lower, pos);
}

}  // namespace

bool is_polish_word_char(char32_t c) { return c == U'_' || uni::is_alphanumeric(c); }

bool is_word_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return true;
  // Steps back to the first byte of the previous character, which may be several bytes long.
  std::size_t start = uni::char_boundary_floor(text, pos - 1);
  const char32_t before = uni::next_char(text, start);
  return before != U'-' && !is_polish_word_char(before);
}

std::optional<std::size_t> starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  std::size_t t = 0;
  std::size_t p = 0;
  while (p < prefix.size()) {
    if (t >= text.size()) return std::nullopt;
    const char32_t a = uni::next_char(text, t);
    const char32_t b = uni::next_char(prefix, p);
    if (a != b && fold(a) != fold(b)) return std::nullopt;
  }
  // Bytes of text, not of prefix: the Kelvin sign (three bytes) matches a one-byte «k».
  return t;
}

bool starts_with_word_ignore_case(std::string_view text, std::string_view word) {
  const auto covered = starts_with_ignore_case(text, word);
  if (!covered) return false;
  if (*covered == text.size()) return true;
  std::size_t pos = *covered;
  return !is_polish_word_char(uni::next_char(text, pos));
}

}  // namespace kvisl

#include "2_tools/polish/text/walk.hpp"

namespace kvisl {

std::size_t next_char_len(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 1;
  std::size_t next = pos;
  base::unicode::next_char(text, next);
  return next - pos;
}

}  // namespace kvisl
