#include "2_tools/polish/text/numeral_one.hpp"

#include <array>

#include "builtin_pattern.hpp"
#include "2_tools/polish/text/text_tests.hpp"
#include "2_tools/polish/text/walk.hpp"
#include "2_tools/polish/compare/compare.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace uni = base::unicode;

const kvisl_text::PatternSlot EN_PATTERN("polish.text.en", "(?i)en");
const kvisl_text::PatternSlot EN_OG_EN_PATTERN("polish.text.en_og_en", "(?i)(én og )(en)");
const kvisl_text::PatternSlot LIMIT_EN_PATTERN(
    "polish.text.limit_en", "(?i)((?:bare|kun|nøyaktig|akkurat|minst|maks|maksimalt|høyst|enn) )(en)");

constexpr std::array<std::string_view, 10> kSmallNumbers = {"to", "tre", "fire", "fem", "seks",
                                                            "sju", "syv", "åtte", "ni", "ti"};
constexpr std::array<std::string_view, 13> kGroupWords = {"dem",  "de",     "disse",  "oss",     "dere",
                                                          "mine", "våre",   "dine",   "hans",    "hennes",
                                                          "deres", "kundene", "tingene"};
constexpr std::array<std::string_view, 8> kTimeWords = {"gang", "time", "dag", "uke", "måned", "minutt", "sekund", "år"};

// "Én" when the matched word starts with a capital; the second letter does not matter.
std::string numeral_for(std::string_view matched) {
  std::size_t pos = 0;
  const char32_t c = uni::next_char(matched, pos);
  return (c >= U'A' && c <= U'Z') || uni::is_uppercase(c) ? "Én" : "én";
}

bool begins_with_digit(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return is_decimal_digit(uni::next_char(text, pos));
}

template <std::size_t N>
bool prefix_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (starts_with_ignore_case(text, w)) return true;
  }
  return false;
}

template <std::size_t N>
bool word_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (starts_with_word_ignore_case(text, w)) return true;
  }
  return false;
}

// A pass over EN_PATTERN that marks the match when `accept(after)` holds.
template <class Accept>
std::string en_pass(std::string_view text, Accept accept) {
  return walk_pattern(text, EN_PATTERN.get(), [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match m = caps.whole();
    if (!is_word_start(text, m.start) || !accept(text.substr(m.end))) return std::nullopt;
    return WalkReplacement{m.start, m.end, numeral_for(m.text)};
  });
}

// A pass over a two-group pattern whose second group is the "en"; `accept(after)` with the text
// after that group.
template <class Accept>
std::string group_pass(std::string_view text, const base::Regex& pattern, Accept accept) {
  return walk_pattern(text, pattern, [&](const base::Captures& caps) -> std::optional<WalkReplacement> {
    const base::Match g1 = *caps.get(1);
    const base::Match g2 = *caps.get(2);
    if (!is_word_start(text, g1.start) || !accept(text.substr(g2.end))) return std::nullopt;
    return WalkReplacement{g1.start, g2.end, std::string(g1.text) + numeral_for(g2.text)};
  });
}

}  // namespace

std::string mark_numeral_one(std::string_view input) {
  // 1: before a range, "en eller to", "en til 5".
  std::string text = en_pass(input, [](std::string_view after) {
    auto covered = starts_with_ignore_case(after, " eller ");
    if (!covered) covered = starts_with_ignore_case(after, " til ");
    if (!covered) return false;
    const std::string_view rest = after.substr(*covered);
    return prefix_any(rest, kSmallNumbers) || begins_with_digit(rest);
  });
  // 2: "en av" a group.
  text = en_pass(text, [](std::string_view after) {
    const auto covered = starts_with_ignore_case(after, " av ");
    return covered && word_any(after.substr(*covered), kGroupWords);
  });
  // 3: the first of "en og en"; the second is left for pass 4.
  text = en_pass(text, [](std::string_view after) { return starts_with_word_ignore_case(after, " og en"); });
  // 4: "én og en".
  text = group_pass(text, EN_OG_EN_PATTERN.get(), [](std::string_view after) {
    if (after.empty()) return true;
    std::size_t pos = 0;
    const char32_t c = uni::next_char(after, pos);
    return !(uni::is_alphanumeric(c) || c == U'-' || c == U'_');
  });
  // 5: after a limit word, alone or before a time word.
  text = group_pass(text, LIMIT_EN_PATTERN.get(), [](std::string_view after) {
    if (after.empty() || uni::trim(after).empty()) return true;
    if (after[0] == ' ' && word_any(after.substr(1), kTimeWords)) return true;
    const char c = after[0];
    return c == '.' || c == ',' || c == '!' || c == '?';
  });
  // 6: counting.
  return en_pass(text, [](std::string_view after) { return starts_with_ignore_case(after, ", to, tre").has_value(); });
}

}  // namespace kvisl
