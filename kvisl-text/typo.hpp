#pragma once
// Capitals for proper names that speech recognition writes in lower case inside a sentence
// ("jeg bor i skien", "møte med espen"), and commas between places listed without them
// ("Oslo Bergen" gives "Oslo, Bergen").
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

}  // namespace kvisl_text
