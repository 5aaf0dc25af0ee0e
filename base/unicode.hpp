#pragma once
// Unicode text as the rest of the system expects it: UTF-8 strings, counted and cut by scalar
// value, case-mapped in full (lengths may change) in the root locale, classified by the Unicode
// properties, and decoded with the same replacement rules as Rust's lossy conversions so that
// texts written by older peers compare equal.
//
// Functions that take UTF-8 accept any bytes: invalid sequences read as U+FFFD (one per maximal
// subpart), exactly as from_utf8_lossy would turn them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// Full case mapping in the root locale ("straße" -> "STRASSE", "İ" -> "i̇", final sigma).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Per-code-point properties with the meaning of Rust's char methods.
bool is_white_space(char32_t c);   // Unicode White_Space (U+0085 and U+00A0 yes, U+200B no)
bool is_alphabetic(char32_t c);    // derived Alphabetic
bool is_uppercase(char32_t c);     // derived Uppercase
bool is_lowercase(char32_t c);     // derived Lowercase
bool is_numeric(char32_t c);       // general category Nd, Nl or No (² and ½ too)
bool is_alphanumeric(char32_t c);  // is_alphabetic || is_numeric

// Number of scalar values (each invalid subpart counts as one).
std::size_t char_count(std::string_view text);
// The first n scalar values of text (all of it when it has fewer); never cuts a character.
std::string_view truncate_chars(std::string_view text, std::size_t n);
// The greatest index <= byte_index that starts a character (text.size() when beyond the end).
std::size_t char_boundary_floor(std::string_view text, std::size_t byte_index);

// Decodes the character at pos and moves pos past it. Invalid bytes give U+FFFD and pos moves
// past the maximal subpart, as lossy decoding does. pos must be < text.size().
char32_t next_char(std::string_view text, std::size_t& pos);
// Appends c as UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view bytes);
// Each maximal subpart of an invalid sequence becomes one U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);
// Lone surrogates become U+FFFD.
std::string from_utf16_lossy(std::u16string_view units);
// Strict: nothing when a surrogate is unpaired.
std::optional<std::string> from_utf16(std::u16string_view units);
std::u16string to_utf16(std::string_view text);

// The number of words: runs of characters between White_Space (a zero-width space joins).
std::size_t count_words(std::string_view text);

// Without leading and/or trailing White_Space (Rust's str::trim family).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// The pieces between runs of White_Space, in order; none for a text of white space only.
std::vector<std::string_view> words(std::string_view text);
// The pieces between White_Space joined by single spaces, cut to `max_chars` scalar values (the
// cut comes after the join, so a cut text may end with a space).
std::string join_words(std::string_view text, std::size_t max_chars);

}  // namespace base::unicode
