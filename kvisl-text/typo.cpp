#include "typo.hpp"

#include <algorithm>

#include "text_chars.hpp"
#include "unicode.hpp"
#include "word_forms.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

constexpr int kCommaPasses = 4;

bool in_list(std::span<const std::string> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool in_gazetteer(std::string_view lower) {
  return std::find(GAZETTEER.begin(), GAZETTEER.end(), lower) != GAZETTEER.end();
}

// Whether either pass could change anything: a lower-case run of letters and hyphens that is a
// name as written, or two space-separated pieces that are names.
bool has_candidate(std::string_view text, std::span<const std::string> capital_words) {
  const auto& names = PROPER_NAMES.get();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    const char32_t c = uni::next_char(text, at);
    if (!(uni::is_alphabetic(c) || c == '-')) continue;
    std::size_t end = at;
    while (end < text.size()) {
      std::size_t next = end;
      const char32_t d = uni::next_char(text, next);
      if (!(uni::is_alphabetic(d) || d == '-')) break;
      end = next;
    }
    const std::string_view run = text.substr(start, end - start);
    if (starts_lower(run) && (names.contains(std::string(run)) || in_list(capital_words, run))) return true;
    at = end;
  }
  if (text.find(' ') == std::string_view::npos) return false;
  int names_seen = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    // Strip what is not a letter at both ends.
    while (!piece.empty()) {
      const auto c = char_at(piece, 0);
      if (uni::is_alphabetic(*c)) break;
      piece.remove_prefix(after_char(piece, 0));
    }
    while (!piece.empty()) {
      const auto c = char_before(piece, piece.size());
      if (uni::is_alphabetic(*c)) break;
      std::size_t last = piece.size() - 1;
      while (last > 0 && (static_cast<unsigned char>(piece[last]) & 0xC0) == 0x80) --last;
      piece.remove_suffix(piece.size() - last);
    }
    if (!piece.empty() && names.contains(uni::to_lower(piece)) && ++names_seen >= 2) return true;
    at = end + 1;
  }
  return false;
}

bool blocks_before(char32_t c) {
  return uni::is_alphanumeric(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '@' || c == '\\';
}

bool blocks_after(char32_t c) { return c == '/' || c == '@' || c == '_' || c == '\\'; }

}  // namespace

const PatternSlot LOWERCASE_NAME_WORD("LOWERCASE_NAME_WORD", R"([\p{Ll}][\p{L}-]*)");
const PatternSlot NAME_PAIR("NAME_PAIR", R"(\b(\p{Lu}[\p{L}-]+) (\p{Lu}[\p{L}-]+)\b)");

std::string capitalize_proper_names(std::string_view text, std::span<const std::string> capital_words,
                                    const WordSet& known_words) {
  if (!has_candidate(text, capital_words)) return std::string(text);
  const auto& names = PROPER_NAMES.get();

  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;
  for (const base::Match& word : LOWERCASE_NAME_WORD.get().find_iter(text)) {
    if (const auto before = char_before(text, word.start); before && blocks_before(*before)) continue;
    if (const auto after = char_at(text, word.end); after && blocks_after(*after)) continue;
    const std::string w(word.text);
    if (!in_list(capital_words, w) && !(names.contains(w) && !known_words.contains(w))) continue;
    out.append(text.substr(copied, word.start - copied)).append(capitalize_first_letter(w));
    copied = word.end;
  }
  out.append(text.substr(copied));

  for (int pass = 0; pass < kCommaPasses; ++pass) {
    bool changed = false;
    const std::string result = NAME_PAIR.get().replace_all_with(out, [&](const base::Captures& caps) {
      const std::string_view first = caps.get(1)->text, second = caps.get(2)->text;
      if (in_gazetteer(uni::to_lower(first)) && in_gazetteer(uni::to_lower(second))) {
        changed = true;
        return std::string(first) + ", " + std::string(second);
      }
      return std::string(caps.whole().text);
    });
    if (!changed) break;
    out = result;
  }
  return out;
}

}  // namespace kvisl_text
