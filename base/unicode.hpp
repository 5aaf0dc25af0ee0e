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

// What one pass over UTF-8 bytes tells: whether they are well-formed, and whether their full lower
// case (to_lower) keeps each ASCII byte in its place with 'A' to 'Z' lowered and turns every other
// character into characters outside ASCII, one for one. Only U+0130 (which lowers to two
// characters, one of them 'i') and U+212A KELVIN SIGN (which lowers to 'k') break that.
struct Utf8Scan {
  bool valid = true;
  bool ascii_stable = true;
};
Utf8Scan scan_utf8(std::string_view bytes);

// The first place of `term` in `text` with 'A' to 'Z' of the text read as 'a' to 'z', or npos.
// Meant for a lower-case ASCII term.
std::size_t find_ascii_folded(std::string_view text, std::string_view term);

// Looks lower-case terms up in a text's full lower case, to_lower(text), without writing that lower
// case out where the answer is provably the same: for an ASCII term in an ASCII-stable text (see
// Utf8Scan) it is looked up in the text itself with ASCII folding. Otherwise the lower case is
// made once, on the first term that needs it. The text must outlive the finder.
class LowerCaseFinder {
 public:
  explicit LowerCaseFinder(std::string_view text);
  bool valid_utf8() const { return scan_.valid; }
  // Where the term first stands in the lower case, as a byte index into the text it was looked up
  // in (the text itself or its lower case, as the term decides), or npos.
  std::size_t find(std::string_view term);
  // The number of characters of to_lower(text) before the place find(term) gave.
  std::size_t chars_before(std::string_view term, std::size_t place);

 private:
  bool in_text(std::string_view term) const;
  std::string_view text_;
  Utf8Scan scan_;
  std::optional<std::string> lowered_;
};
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

}  // namespace base::unicode
