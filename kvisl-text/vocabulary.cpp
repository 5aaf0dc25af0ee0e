#include "vocabulary.hpp"

#include <algorithm>

#include "embedded.hpp"
#include "unicode.hpp"

namespace kvisl_text {
namespace {

constexpr std::string_view kVocabularyEndings[] = {"s",   "en", "et", "er",  "ene",  "ens", "ets",
                                                   "ers", "a",  "e",  "ere", "este", "t"};

}  // namespace

const BuiltinSlot<std::unordered_set<std::string_view>> BUILTIN_WORDS("BUILTIN_WORDS", [] {
  const std::string_view list = embedded::builtin_words_txt();
  std::unordered_set<std::string_view> words;
  words.reserve(static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) + 1);
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    words.insert(list.substr(at, end - at));
    at = end + 1;
  }
  return words;
});

bool in_builtin_word_set(std::string_view word) { return BUILTIN_WORDS.get().contains(word); }

bool is_vocabulary_word(std::string_view word) {
  const auto& words = BUILTIN_WORDS.get();
  if (words.contains(word)) return true;
  for (std::string_view ending : kVocabularyEndings) {
    if (!word.ends_with(ending)) continue;
    const std::string_view stem = word.substr(0, word.size() - ending.size());
    if (base::unicode::char_count(stem) >= 3 && words.contains(stem)) return true;
  }
  return false;
}

}  // namespace kvisl_text
