#pragma once
// The dictionary-term list: the written forms of the user's enabled word-list entries, one per
// term, which the engine's prompt terms, polish, cloud dictation and the meeting jobs read. The
// dictionary store replaces it whenever it rebuilds its derived lists.
#include <string>
#include <vector>

namespace kvisl {

// A copy of the list, taken under its read lock; empty when the lock is poisoned.
std::vector<std::string> dictionary_terms_snapshot();

// Replaces the whole list (the dictionary store's rebuild).
void replace_dictionary_terms(std::vector<std::string> terms);

}  // namespace kvisl
