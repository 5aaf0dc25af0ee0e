#include "kvisl/mote/referat/checks.hpp"

#include <algorithm>

#include "kvisl/mote/referat/patterns.hpp"
#include "kvisl/mote/referat/stems.hpp"
#include "unicode.hpp"

namespace kvisl::mote::referat {

namespace {

constexpr std::size_t kProsePieces = 2;   // more than this many sentences
constexpr std::size_t kProseWords = 45;   // or more than this many words
constexpr std::size_t kThemeWords = 7;    // a theme has fewer words
constexpr std::size_t kThemeChars = 60;   // and at most this many characters

}  // namespace

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  base::unicode::next_char(text, pos);
  return base::unicode::to_upper(text.substr(0, pos)) + std::string(text.substr(pos));
}

std::string tidy_heading(std::string_view text) {
  text = base::unicode::trim(text);
  while (!text.empty() && (text.back() == ':' || text.back() == '.')) text.remove_suffix(1);
  return upper_first(base::unicode::trim(text));
}

bool looks_like_prose(std::string_view text) {
  text = base::unicode::trim(text);
  std::size_t pieces = 0;
  std::size_t from = 0;
  const auto piece = [&](std::size_t to) {
    if (!base::unicode::trim(text.substr(from, to - from)).empty()) ++pieces;
  };
  for (const base::Match& m : pattern(Pattern::prose_break).find_iter(text)) {
    piece(m.start);
    from = m.end;
  }
  piece(text.size());
  if (pieces > kProsePieces) return true;
  return base::unicode::count_words(text) > kProseWords;
}

std::optional<std::string> theme_name(std::string_view text) {
  std::string theme = tidy_heading(text);
  if (theme.empty()) return std::nullopt;
  if (base::unicode::count_words(theme) >= kThemeWords) return std::nullopt;
  if (base::unicode::char_count(theme) > kThemeChars) return std::nullopt;
  if (matches(Pattern::first_person, theme)) return std::nullopt;
  if (looks_like_prose(theme)) return std::nullopt;
  return theme;
}

bool covered_by_texts(std::string_view text, const std::vector<std::string>& texts) {
  if (texts.empty()) return false;
  const StemSet w = stem_set(text);
  if (w.empty()) return true;
  StemSet all;
  std::size_t sharing_two = 0;
  for (const std::string& other : texts) {
    StemSet wi = stem_set(other);
    if (wi.empty()) continue;
    const std::size_t k = overlap_count(w, wi);
    if (k >= 2 && static_cast<double>(k) / static_cast<double>(std::min(w.size(), wi.size())) >= 0.5) return true;
    if (k >= 2) ++sharing_two;
    all.merge(wi);
  }
  const std::size_t found = std::count_if(w.begin(), w.end(), [&](const std::string& s) { return all.count(s) > 0; });
  return static_cast<double>(found) / static_cast<double>(w.size()) >= 0.7 && sharing_two >= 2;
}

std::vector<std::string> numbers_missing_from(std::string_view text, std::string_view reference) {
  std::vector<std::string> flags;
  for (const base::Match& m : pattern(Pattern::number_in_text).find_iter(text)) {
    if (reference.find(m.text) == std::string_view::npos) flags.push_back("sjekk tallet: " + std::string(m.text));
  }
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

}  // namespace kvisl::mote::referat
