#pragma once
// ASCII case for texts whose letters are ASCII by definition (keys, codes, scheme and host names,
// level names): only 'A'-'Z' and 'a'-'z' change, every other byte stays, whatever the locale.
// Texts of people go through base/unicode's full case mapping instead.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Without the bytes of `blanks` at either end; by default ASCII white space (space, tab, line
// feed, vertical tab, form feed, carriage return).
constexpr std::string_view ascii_trim(std::string_view text, std::string_view blanks = " \t\n\v\f\r") {
  while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Without the bytes of `blanks` at its end.
constexpr std::string_view ascii_trim_end(std::string_view text, std::string_view blanks = " \t\n\v\f\r") {
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Equal but for the case of ASCII letters.
constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other byte.
constexpr int ascii_hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Levenshtein distance over bytes (insertion, deletion and substitution cost 1 each): for keys
// that are ASCII, where bytes are characters.
std::size_t ascii_edit_distance(std::string_view a, std::string_view b);

}  // namespace base
