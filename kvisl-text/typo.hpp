#pragma once
// Capitals for proper names that speech recognition writes in lower case inside a sentence
// ("jeg bor i skien", "møte med espen"), and commas between places listed without them
// ("Oslo Bergen" gives "Oslo, Bergen"). The typo pass that repairs spacing, punctuation and
// sentence capitals, and the two tests behind the closing full stop.
#include <span>
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"
#include "innebygd.hpp"

namespace kvisl_text {

// A lower-case letter followed by letters and hyphens: the candidates for a capital.
extern const PatternSlot LOWERCASE_NAME_WORD;
// Two capitalised words of at least two characters with one space between them.
extern const PatternSlot NAME_PAIR;

// Gives a capital initial to the words of `capital_words` (the user's capitalised terms, lower
// case) and to the proper names that are not among `known_words`, when they stand free of
// technical neighbours; then puts a comma between two places that follow each other.
std::string capitalize_proper_names(std::string_view text, std::span<const std::string> capital_words,
                                    const WordSet& known_words);

// Repairs runs of spaces, spaces before marks, doubled and stacked marks, spaces around line
// breaks, too many blank lines, leading commas, lower-case sentence starts and capitals after an
// abbreviation ("f.eks. Det" gives "f.eks. det").
std::string apply_typo_pass(std::string_view text);

// Whether the text is a list item, which takes no closing full stop: "- punkt" or "12. punkt".
bool is_list_item_text(std::string_view text);

// Whether the text should end with a full stop: it already uses sentence marks (or opens with a
// greeting line and a body), does not end on an open word ("og", "i", ...) and ends in a letter or
// digit.
bool needs_closing_full_stop(std::string_view text);

}  // namespace kvisl_text
