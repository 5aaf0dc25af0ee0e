#pragma once
// Hesitation sounds ("eh", "ehm", "øh", "hmm", "mm") taken out of a dictation, with the commas
// around them repaired.
#include <string>
#include <string_view>

namespace kvisl_text {

// The text without its hesitation sounds; a text without any comes back as it is, and a text
// that was nothing else comes back empty.
std::string clean_small_words(std::string_view text);

// The cheap test before clean_small_words: whether some maximal run of letters and digits of 1 to
// 6 bytes is wholly a hesitation sound, "em" or "m" ("5 m" holds one).
bool has_filler_word(std::string_view text);

// Whether the text holds at least one Unicode letter or number.
bool is_letter_or_digit_char(std::string_view text);

}  // namespace kvisl_text
