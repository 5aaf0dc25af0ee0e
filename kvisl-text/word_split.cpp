/*
 * Cuts a text into words at white space, or into pieces at a fixed separator. Both return views,
 * so the text must outlive the result.
 */
#include "word_split.hpp"

#include "base/unicode.hpp"

namespace kvisl_text {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // next_char moves pos past the character, so its start is kept here: a word ends before the
    // space, however many bytes that space takes.
    const std::size_t at = pos;
    const bool space = base::unicode::is_white_space(base::unicode::next_char(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    // An empty separator would be found at `start` again and again without end. "a,,b" cut at ","
    // gives "a", "" and "b"; an empty text gives one empty piece.
    const std::size_t cut = text.find(separator, start);
    if (cut == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, cut - start));
    start = cut + separator.size();
  }
}

}  // namespace kvisl_text
