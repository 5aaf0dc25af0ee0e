#pragma once
// Rules of the spoken-command stages that stand on their own.
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"

namespace kvisl_text {

// An ellipsis ("..." or longer, or "…") with the white space around it and the letter or digit
// after it (group 1, possibly empty).
extern const PatternSlot ELLIPSIS;

// Every ellipsis of one line, with its blanks, replaced by what the next character asks for: ". "
// before an upper-case letter ("tenkte... Kanskje" gives "tenkte. Kanskje"), a space before any
// other letter or a digit, nothing before "!", ",", ".", ":", ";" or "?", "." at the end of the
// line and ". " before anything else. The result is trimmed of white space at both ends.
std::string replace_ellipses(std::string_view line);

}  // namespace kvisl_text
