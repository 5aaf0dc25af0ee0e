#pragma once
// The sentence punctuation of a merged word sequence: the pieces' models end sentences where the
// speaker did not («vi kjøpte en. bil»), so full stops that cannot end a sentence go, some become
// commas, short fragments and clauses opening with "og" or "men" join their neighbours. Only the
// punctuation list changes; words keep their case. A pause of 1200 ms or more is a real break.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl_text {

inline constexpr std::uint32_t kSentencePauseMs = 1200;
inline constexpr std::uint32_t kClausePauseMs = 800;

// Lower case, only letters, digits and ".", without leading or trailing "." («F.eks.» gives "f.eks").
std::string flow_word_key(std::string_view word);
// Whether a full stop after `word` (given the word before) belongs to an abbreviation («kl.», «f. eks.»).
bool is_abbreviation_token(std::string_view previous, std::string_view word);
bool ends_sentence(std::string_view punct, bool is_protected);
bool ends_with_full_stop(std::span<const bool> protected_flags, std::span<const std::string> punct, std::size_t i);

struct SentenceRange {
  std::size_t first = 0;
  std::size_t last = 0;  // inclusive
  std::size_t size() const { return last - first + 1; }
  friend bool operator==(const SentenceRange&, const SentenceRange&) = default;
};
std::vector<SentenceRange> sentence_ranges(std::span<const std::string> punct, std::span<const bool> protected_flags,
                                           std::size_t n);
// Whether token b continues the sentence of the token before it.
bool continues_sentence(std::span<const std::string> punct, std::size_t b);

// Repairs `punct` (one entry per word) in place. `pauses` gives the pause before each token; a
// token beyond its end counts as following a short pause.
void flow_punctuation(std::span<const std::string> words, std::vector<std::string>& punct,
                      std::span<const std::uint32_t> pauses);

// Whether keys[start..end] (inclusive) reads as a filler phrase with these marks: «, liksom,»,
// «ok,» at the start, «må liksom», «jeg tror liksom».
bool is_filler_span(std::span<const std::string> keys, std::span<const std::string> punct, std::size_t start,
                    std::size_t end);

}  // namespace kvisl_text
