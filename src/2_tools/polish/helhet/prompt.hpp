#pragma once
// The whole-text chain's system prompt and user message; the server warm-up builds the same two
// so the server's prompt cache matches the first real request.
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/polish/helhet/term_group.hpp"

namespace kvisl {

// The built-in instruction (the moderate-bokmål line swapped in when `keep_spoken_forms` is
// false), then the word list sorted by lower-cased term.
std::string build_helhet_prompt(const std::vector<TermGroup>& terms, bool keep_spoken_forms);

// The word list's forms in force as term groups, as a dictation's request and the warm-up take them.
WordForms dictionary_term_groups();

// The text between text tags, then each non-empty hearing version between its own tags.
std::string build_helhet_messages(std::string_view text, const std::vector<std::string>& hearings);

}  // namespace kvisl
