#pragma once
// Unsigned decimal numbers written by people or programs (command-line values, environment
// variables): an optional leading '+' and ASCII digits, nothing else.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace base {

enum class DecimalError { Invalid, TooLarge };

inline Result<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // A value too large is only "too large" when every byte is a digit.
    for (char c : text)
      if (c < '0' || c > '9') return err(DecimalError::Invalid);
    return err(DecimalError::TooLarge);
  }
  if (ec != std::errc() || end != text.data() + text.size()) return err(DecimalError::Invalid);
  return value;
}

}  // namespace base
