#pragma once
// The reader of Norwegian number words: one written word ("tjuefem", "nittenåttifem",
// "tohundreogfemti") read as a number word, and a run of number words divided into the numbers
// they form ("to hundre og femti" is one number, "tolv tretti" two).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

enum class NumberWordKind : std::uint8_t { Unit, Tens, Hundred, Thousand, Million, Milliard, And, Ordinal };

struct NumberWordRow {
  std::string_view word;
  NumberWordKind kind;
  std::uint64_t value;  // Unit, Tens and Ordinal only
};

// The 65 rows, longest word (in bytes) first; rows of equal length keep their table order.
extern const BuiltinSlot<std::vector<NumberWordRow>> NUMBER_WORDS;

// What one word reads as. Every reading is of the whole word.
struct NumberWordValue {
  enum class Kind : std::uint8_t {
    Small,    // below 100; bare_tens for a tens word by itself ("tjue")
    Scale,    // 100, 1000, 1 000 000 or 1 000 000 000 by itself ("tusen")
    Large,    // 100 or more; is_year for a year form ("nittenåtti")
    And,      // "og"
    Ordinal,  // "femte", "trettiførste"
  };
  Kind kind = Kind::Small;
  std::uint64_t value = 0;
  bool bare_tens = false;
  bool is_year = false;

  friend bool operator==(const NumberWordValue&, const NumberWordValue&) = default;
};

// The reading of one lower-case word without spaces, or nothing when it is not a number word.
// The word is cut into rows longest first, backtracking; the first complete cut decides.
std::optional<NumberWordValue> parse_number_word(std::string_view word);

// One token of a run of number words.
struct NumberItem {
  enum class Kind : std::uint8_t { Small, Scale, Large, And };
  Kind kind = Kind::Small;
  std::uint64_t value = 0;
  bool bare_tens = false;  // Small
  bool is_year = false;    // Large

  static NumberItem small(std::uint64_t v, bool bare = false) { return {Kind::Small, v, bare, false}; }
  static NumberItem scale(std::uint64_t v) { return {Kind::Scale, v, false, false}; }
  static NumberItem large(std::uint64_t v, bool year = false) { return {Kind::Large, v, false, year}; }
  static NumberItem og() { return {Kind::And, 0, false, false}; }
};

// One number found in a run of items.
struct NumberSpan {
  std::uint64_t value = 0;
  std::uint32_t item_count = 0;  // the items it takes, from its first
  bool has_scale = false;        // a scale item, or a large one that is not a year, took part
  bool is_year = false;
  bool one_digit = false;   // one small item worth less than 10
  bool two_digits = false;  // one small item worth 10 to 99

  friend bool operator==(const NumberSpan&, const NumberSpan&) = default;
};

// The numbers a run of items divides into, in order. An "og" where a number would start belongs
// to none.
std::vector<NumberSpan> split_number_items(std::span<const NumberItem> items);

}  // namespace kvisl_text
