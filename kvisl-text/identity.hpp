#pragma once
// Norwegian national identity numbers in dictated text: the check-digit test, and the masking the
// history applies before it stores a text.
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"

namespace kvisl_text {

// Six digits and five digits, with at most one space, no-break space or hyphen between them.
extern const PatternSlot IDENTITY_NUMBER_PATTERN;

// Whether the text is exactly eleven ASCII digits whose two modulus-11 check digits are right.
// The date in the first six digits is not checked.
bool is_valid_identity_number(std::string_view text);

// Every valid identity number (with its separator) replaced by eleven bullets "•••••••••••";
// anything else stays byte for byte.
std::string mask_identity_numbers(std::string_view text);

}  // namespace kvisl_text
