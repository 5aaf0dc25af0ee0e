#pragma once
// The ordinary-word test: whether a lower-cased word is a word of the built-in vocabulary
// (Norwegian and English words with their inflected forms, and common first names), rather than a
// term the user's word list may mean.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

// A set of words that all lie in one text that outlives it, kept in one flat table: most words
// the normaliser looks up are not in the set, and a miss costs one probe of that table instead of
// a walk through separately allocated nodes.
class WordTable {
 public:
  explicit WordTable(std::string_view text, std::size_t expected_words);
  // Adds the word (a view into the table's text); a word already present is not added again.
  void insert(std::string_view word);
  bool contains(std::string_view word) const;
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint32_t offset = 0;
    std::uint16_t length = 0;  // 0: an empty slot
    std::uint16_t tag = 0;
  };
  std::size_t find_slot(std::string_view word, std::uint64_t hash) const;
  std::string_view text_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  bool has_empty_ = false;
};

// The embedded word list (data/builtin_words.txt: one lower-case word a line). Membership is
// exact: no trimming, no case folding.
extern const BuiltinSlot<WordTable> BUILTIN_WORDS;

// Whether the string is, byte for byte, one of BUILTIN_WORDS.
bool in_builtin_word_set(std::string_view word);

// True when the word, or its stem of at least three characters before one of the Norwegian
// inflection endings ("s", "en", "et", "er", "ene", ...), is in BUILTIN_WORDS. A word with an
// upper-case letter is not found.
bool is_vocabulary_word(std::string_view word);

}  // namespace kvisl_text
