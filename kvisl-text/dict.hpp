#pragma once
// The exact passes of the word list: snippets put in for their spoken triggers, and phrases
// written as the list spells them, with the guards that keep them out of addresses, compounds,
// negations and spelled-out names.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "near.hpp"

namespace kvisl_text {

struct SnippetReplacement {
  std::string text;
  std::uint32_t count = 0;  // replacements made, whole-text ones included
};

// Puts the snippets' texts in for their spoken triggers. Never fails.
SnippetReplacement replace_dictionary_words(std::string_view text, std::span<const PhraseRule> snippet_rules);

// Writes the phrases of the word list as listed, carrying a Norwegian ending over; a later,
// shorter rule never matches inside an earlier replacement.
std::string replace_dictionary_phrases(std::string_view text, std::span<const PhraseRule> phrase_rules);

// Whether the match at start..end is part of an address, path, identifier or longer word.
bool is_glued_to_token(std::string_view text, std::size_t start, std::size_t end);
// Whether the match follows "ikke "/"ikkje " or is followed by "med" and a one-letter word.
bool is_negated_or_spelled(std::string_view text, std::size_t start, std::size_t end);

// The saved string a placeholder character U+E100 + i stands for, or the character itself.
std::string unmask_placeholder_char(std::span<const std::string> saved, char32_t c);

}  // namespace kvisl_text
