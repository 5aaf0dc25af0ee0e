#pragma once
// Phonetic equality of two words by their Soundex codes (American Soundex: the first letter and
// three digits, padded with "0").
#include <string>
#include <string_view>

namespace kvisl_text {

// The word's Soundex code, e.g. "robert" -> "R163". ASCII letters count in either case; every
// other character is passed over. A word without letters has the empty code.
std::string soundex_code(std::string_view word);

// Whether the two words have equal Soundex codes ("robert" and "rupert" do, "robert" and "rubin"
// do not). The words are taken as given: no trimming.
bool sounds_alike(std::string_view a, std::string_view b);

}  // namespace kvisl_text
