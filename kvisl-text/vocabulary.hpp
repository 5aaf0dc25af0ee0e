#pragma once
// The ordinary-word test: whether a lower-cased word is a word of the built-in vocabulary
// (Norwegian and English words with their inflected forms, and common first names), rather than a
// term the user's word list may mean.
#include <string_view>

namespace kvisl_text {

// True when the word, or its stem before one of the Norwegian inflection endings, is in the
// built-in word set. Current behaviour: the built-in word list is not part of the tree yet, so no
// word is found and the answer is false.
bool is_vocabulary_word(std::string_view word);

}  // namespace kvisl_text
