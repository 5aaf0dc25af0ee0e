#pragma once
// Moderate bokmål: speech recognition writes many words in their radical -a form ("jobba",
// "tida", "boka"); for a user who writes moderate bokmål they become the one safe moderate form
// ("jobbet", "tiden", "boken"), the infinitive after "å" or a modal verb ("å jobbe"), and the
// article "ei" becomes "en". Names, quoted text, technical tokens, words glued to digits or
// symbols and the protected words are left alone.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "builtin_pattern.hpp"
#include "innebygd.hpp"

namespace kvisl_text {

struct ModerateForm {
  std::string moderate;                  // used in general
  std::optional<std::string> infinitive;  // used after an infinitive trigger
  bool lowercase_only = false;           // the radical form is also a name: only the lower-case word
  bool is_verb = false;                  // the infinitive rule applies
};

// Radical form (lower case) to its moderate form: the word-bank list, then the hand-made list on
// top of it.
extern const BuiltinSlot<std::unordered_map<std::string, ModerateForm>> MODERATE_FORMS;
// Builds the table from a word-bank list and a curated list (MODERATE_FORMS uses the embedded ones).
std::unordered_map<std::string, ModerateForm> build_moderate_forms(std::string_view list, std::string_view curated);

// A run of letters, the words of the stage.
extern const PatternSlot MODERATE_WORD;

// The text with radical forms mapped, the words of `protected_words` (lower case) left alone; a
// copy of the text when nothing changes.
std::string apply_moderate_bokmal(std::string_view text, const WordSet& protected_words);

}  // namespace kvisl_text
