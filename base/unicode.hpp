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
// A control character: C0 (U+0000 to U+001F), DEL and C1 (U+0080 to U+009F), as Rust's
// char::is_control has it. What names, addresses, paths and secrets from outside may not hold.
constexpr bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
// Whether the UTF-8 text holds a control character (invalid bytes are not one).
bool has_control(std::string_view text);

// Number of scalar values (each invalid subpart counts as one).
std::size_t char_count(std::string_view text);
// The first n scalar values of text (all of it when it has fewer); never cuts a character.
std::string_view truncate_chars(std::string_view text, std::size_t n);
// The greatest index <= byte_index that starts a character (text.size() when beyond the end).
std::size_t char_boundary_floor(std::string_view text, std::size_t byte_index);

// Decodes the character at pos and moves pos past it. Invalid bytes give U+FFFD and pos moves
// past the maximal subpart, as lossy decoding does. pos must be < text.size().
char32_t next_char(std::string_view text, std::size_t& pos);
// The character that starts at pos (< text.size()), as next_char decodes it, without moving on.
inline char32_t char_at(std::string_view text, std::size_t pos) { return next_char(text, pos); }
// Appends c as UTF-8; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view bytes);

// The first U+0130 or U+212A KELVIN SIGN from byte `from` on, or npos. Only these two characters
// outside ASCII have ASCII in their full lower case (U+0130 lowers to 'i' and a combining dot,
// U+212A to 'k'); every other character lowers to characters outside ASCII, one for one, and
// every ASCII byte stays in its place with 'A' to 'Z' lowered. Their bytes (C4 B0, E2 84 AA)
// always read as them, even among invalid bytes.
std::size_t find_ascii_lowering_char(std::string_view text, std::size_t from = 0);

// The first place of `term` in `text` with 'A' to 'Z' of the text read as 'a' to 'z', or npos.
// Meant for a lower-case ASCII term.
std::size_t find_ascii_folded(std::string_view text, std::string_view term);

// Looks lower-case terms up in a text's full lower case, to_lower(text), without writing that lower
// case out where the answer is provably the same: an ASCII term is looked up in the text itself
// with ASCII folding when no U+0130 or U+212A stands before the place found (or, when none is
// found, anywhere). Otherwise the lower case is made once, on the first term that needs it. Every
// pass over the text is made only when asked for. The text must outlive the finder.
class LowerCaseFinder {
 public:
  // A term's first place: a byte index into the text or into its lower case.
  struct Place {
    std::size_t at = std::string_view::npos;
    bool in_lowered = false;
    bool found() const { return at != std::string_view::npos; }
  };

  explicit LowerCaseFinder(std::string_view text) : text_(text) {}
  Place find(std::string_view term);
  // The number of characters of to_lower(text) before a place find() gave.
  std::size_t chars_before(const Place& place) const;
  bool valid_utf8();

 private:
  // Whether U+0130 or U+212A starts before byte `end`; the text is searched only as far as asked.
  bool lowering_char_before(std::size_t end);
  std::string_view text_;
  std::optional<std::string> lowered_;
  std::size_t searched_ = 0;                          // bytes known to hold none of the two
  std::size_t lowering_at_ = std::string_view::npos;  // where the first of them stands, once found
  std::optional<bool> valid_;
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
// The pieces between runs of White_Space, in order; none for a text of white space only.
std::vector<std::string_view> words(std::string_view text);
// The pieces between White_Space joined by single spaces, cut to `max_chars` scalar values (the
// cut comes after the join, so a cut text may end with a space).
std::string join_words(std::string_view text, std::size_t max_chars);

// A name kept on one line: every control character and line or paragraph separator becomes a
// space (a CR LF pair one space), and the direction embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069) are dropped.
std::string one_line(std::string_view text);

}  // namespace base::unicode
