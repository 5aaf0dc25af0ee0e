#include "dict.hpp"

namespace kvisl_text {

SnippetReplacement replace_dictionary_words(std::string_view text, std::span<const PhraseRule>) {
  return {std::string(text), 0};
}
std::string replace_dictionary_phrases(std::string_view text, std::span<const PhraseRule>) { return std::string(text); }
bool is_glued_to_token(std::string_view, std::size_t, std::size_t) { return false; }
bool is_negated_or_spelled(std::string_view, std::size_t, std::size_t) { return false; }
std::string unmask_placeholder_char(std::span<const std::string>, char32_t) { return {}; }

}  // namespace kvisl_text
