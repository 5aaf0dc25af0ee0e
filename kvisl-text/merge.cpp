#include "merge.hpp"

#include <algorithm>

#include "unicode.hpp"
#include "word_split.hpp"

namespace kvisl_text {
namespace {

constexpr std::size_t kPhraseKeys = 4;

}  // namespace

const PatternSlot HESITATION_WORD("HESITATION_WORD",
                                  R"(^(?i:eh+m*|ehm+|øh+m*|æh+m*|uh+m*|mm+|mhm|hm+|em+|ee+)[.,!?:;]*$)");

std::string merge_word_key(std::string_view word) {
  const std::string lower = base::unicode::to_lower(word);
  std::string key;
  key.reserve(lower.size());
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t c = base::unicode::next_char(lower, pos);
    if (c == U'_' || base::unicode::is_alphanumeric(c)) base::unicode::append_utf8(key, c);
  }
  return key;
}

bool is_hesitation_word(std::string_view word) { return HESITATION_WORD.get().is_match(word); }

bool remove_seam_repeat(std::span<const std::string_view> texts, std::span<const std::string_view> words) {
  std::vector<std::string> phrase;
  for (std::string_view word : words) {
    if (phrase.size() == kPhraseKeys) break;
    if (is_hesitation_word(word)) continue;
    phrase.push_back(merge_word_key(word));
  }
  std::vector<std::string> reference;
  for (std::string_view text : texts) {
    for (std::string_view word : split_words(text)) {
      if (is_hesitation_word(word)) continue;
      std::string key = merge_word_key(word);
      if (!key.empty()) reference.push_back(std::move(key));
    }
  }
  if (phrase.size() < kPhraseKeys || reference.size() < kPhraseKeys) return false;
  int seen = 0;
  for (std::size_t p = 0; p + kPhraseKeys <= reference.size(); ++p) {
    if (std::equal(phrase.begin(), phrase.end(), reference.begin() + static_cast<std::ptrdiff_t>(p)) && ++seen == 2)
      return true;
  }
  return false;
}

std::vector<std::string> merge_pieces(std::span<const MergePiece> pieces) {
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  for (const MergePiece& piece : pieces) texts.emplace_back(piece.words);
  return texts;
}

}  // namespace kvisl_text
