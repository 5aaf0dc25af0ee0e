#pragma once
// The ordinary-word test: whether a lower-cased word is a word of the built-in vocabulary
// (Norwegian and English words with their inflected forms, and common first names), rather than a
// term the user's word list may mean.
#include <string_view>
#include <unordered_set>

#include "builtin_pattern.hpp"

namespace kvisl_text {

// The embedded word list (data/builtin_words.txt: one lower-case word a line), as views into the
// embedded bytes. Membership is exact: no trimming, no case folding.
extern const BuiltinSlot<std::unordered_set<std::string_view>> BUILTIN_WORDS;

// Whether the string is, byte for byte, one of BUILTIN_WORDS.
bool in_builtin_word_set(std::string_view word);

// True when the word, or its stem of at least three characters before one of the Norwegian
// inflection endings ("s", "en", "et", "er", "ene", ...), is in BUILTIN_WORDS. A word with an
// upper-case letter is not found.
bool is_vocabulary_word(std::string_view word);

}  // namespace kvisl_text
