/*
 * Tells whether a word is in the built-in vocabulary, either as it stands or after one inflection
 * ending is cut off. The word list is read line by line into an open-addressing hash table whose
 * slots hold offsets into the list text, so that text must stay in place as long as the table is
 * used. A lookup hashes the word and walks from its home slot to a match or to an empty slot.
 */
#include "vocabulary.hpp"

#include <algorithm>

#include "embedded.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

constexpr std::string_view kVocabularyEndings[] = {"s",   "en", "et", "er",  "ene",  "ens", "ets",
                                                   "ers", "a",  "e",  "ere", "este", "t"};

}  // namespace

namespace {

// FNV-1a: words are short, and the table needs no more than spread.
std::uint64_t word_hash(std::string_view word) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : word) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ (h >> 29);
}

}  // namespace

WordTable::WordTable(std::string_view text, std::size_t expected_words) : text_(text) {
  // The capacity stays a power of two because find_slot wraps with `& mask_`: 9 expected words ask
  // for 18 slots and get 32.
  std::size_t capacity = 16;
  // At most half full, so that a miss seldom probes more than one slot.
  while (capacity < expected_words * 2) capacity *= 2;
  slots_.resize(capacity);
  mask_ = capacity - 1;
}

// Returns the slot that holds the word or the empty slot where it belongs, so insert and contains
// share one search. The loop has no other exit: it ends for an absent word only because insert
// grows the table past half full and so leaves empty slots.
std::size_t WordTable::find_slot(std::string_view word, std::uint64_t hash) const {
  const auto tag = static_cast<std::uint16_t>(hash >> 48);
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return i;
    if (slot.tag == tag && slot.length == word.size() && text_.compare(slot.offset, slot.length, word) == 0) return i;
  }
}

void WordTable::insert(std::string_view word) {
  if (word.size() > 0xFFFF) return;  // longer than a slot records; no list holds such a word
  if (word.empty()) {
    size_ += has_empty_ ? 0 : 1;
    has_empty_ = true;
    return;
  }
  const std::uint64_t hash = word_hash(word);
  Slot& slot = slots_[find_slot(word, hash)];
  if (slot.length != 0) return;
  // The word must point into text_, since the offset is a pointer difference.
  slot = {static_cast<std::uint32_t>(word.data() - text_.data()), static_cast<std::uint16_t>(word.size()),
          static_cast<std::uint16_t>(hash >> 48)};
  if (++size_ * 2 > slots_.size()) {
    // Grow past half full; only a table given far too small an estimate comes here.
    WordTable bigger(text_, size_ * 2);
    for (const Slot& s : slots_)
      if (s.length != 0) bigger.insert(text_.substr(s.offset, s.length));
    bigger.has_empty_ = has_empty_;
    // The re-inserts counted only words with a slot; the copied total also covers the empty word.
    bigger.size_ = size_;
    *this = std::move(bigger);
  }
}

bool WordTable::contains(std::string_view word) const {
  if (word.empty()) return has_empty_;
  if (word.size() > 0xFFFF) return false;
  return slots_[find_slot(word, word_hash(word))].length != 0;
}

const BuiltinSlot<WordTable> BUILTIN_WORDS("BUILTIN_WORDS", [] {
  const std::string_view list = embedded::builtin_words_txt();
  // One more than the newlines, for a last line that has none.
  WordTable words(list, static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) + 1);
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
    // Characters, not bytes: "båten" may be found through "båt" (four bytes, three characters),
    // but "isen" not through "is".
    if (base::unicode::char_count(stem) >= 3 && words.contains(stem)) return true;
  }
  return false;
}

}  // namespace kvisl_text
