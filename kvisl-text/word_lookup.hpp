#pragma once
// Two lookups most text stages make: whether a word stands in one of their fixed word lists, and
// the text of a regex group; and the calendar words that several stages look for.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "base/regex.hpp"

namespace kvisl_text {

// The weekdays in bokmål, then the nynorsk forms that differ.
inline constexpr std::string_view kWeekdayNames[] = {"mandag", "tirsdag", "onsdag",  "torsdag", "fredag", "lørdag",
                                                     "søndag", "måndag",  "tysdag", "laurdag", "sundag"};
// January first: a month's number less one is its index.
inline constexpr std::string_view kMonthNames[] = {"januar", "februar", "mars",      "april",   "mai",      "juni",
                                                   "juli",   "august",  "september", "oktober", "november", "desember"};

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// A weekday or a month, the lower-cased word as written.
inline bool is_calendar_word(std::string_view lower) {
  return listed(kWeekdayNames, lower) || listed(kMonthNames, lower);
}

// The text of group i, empty when the group did not take part in the match.
inline std::string_view group(const base::Captures& caps, std::size_t i) {
  const auto m = caps.get(i);
  return m ? m->text : std::string_view();
}

}  // namespace kvisl_text
