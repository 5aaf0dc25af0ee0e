#include "kvisl/mote/referat/checks.hpp"

#include <algorithm>

#include "kvisl/mote/referat/patterns.hpp"
#include "regex.hpp"
#include "kvisl/mote/referat/stems.hpp"
#include "unicode.hpp"

namespace kvisl::mote::referat {

namespace {

constexpr std::size_t kProsePieces = 2;   // more than this many sentences
constexpr std::size_t kProseWords = 45;   // or more than this many words
constexpr std::size_t kThemeWords = 7;    // a theme has fewer words
constexpr std::size_t kThemeChars = 60;   // and at most this many characters

// A number as a whole: a date with its month («1. november», «1.11.2025»), digits with their
// group spaces («1 200 000»), or digits with one decimal part. A part of a number is no number of
// its own, so «2 000 000» is not borne out by the «000» of «1 200 000», nor «1. november» by a «1».
const base::Regex& whole_number_pattern() {
  static const base::Regex re = base::Regex::must(
      R"re((?i)\d{1,2}\.?[ \x{A0}]*(?:januar|februar|mars|april|mai|juni|juli|august|september|oktober|november|)re"
      R"re(desember)\b|\d{1,2}\.\d{1,2}\.(?:\d{4}|\d{2})(?!\d)|\d{1,3}(?:[ \x{A0}\x{202F}]\d{3}(?!\d))+(?:,\d+)?|)re"
      R"re(\d+(?:[.,]\d+)?)re");
  return re;
}

struct WholeNumber {
  std::string written;  // as the text has it
  std::string key;      // group spaces as one space, a date as «day. month»
};

std::vector<WholeNumber> whole_numbers(std::string_view text) {
  std::vector<WholeNumber> out;
  for (const base::Match& m : whole_number_pattern().find_iter(text)) {
    const std::string lower = base::unicode::to_lower(m.text);
    std::string key;
    const std::size_t letter = lower.find_first_of("abcdefghijklmnopqrstuvwxyz");
    if (letter != std::string::npos) {
      // A day and its month, with or without the day's dot and the space.
      key = lower.substr(0, lower.find_first_not_of("0123456789")) + ". " + lower.substr(letter);
    } else {
      for (std::size_t pos = 0; pos < lower.size();) {
        const std::size_t at = pos;
        const char32_t c = base::unicode::next_char(lower, pos);
        if (c == U'\u00A0' || c == U'\u202F') key += ' ';
        else key += lower.substr(at, pos - at);
      }
    }
    out.push_back({std::string(m.text), std::move(key)});
  }
  return out;
}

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
  std::vector<std::string> held;
  for (const WholeNumber& n : whole_numbers(reference)) held.push_back(n.key);
  std::sort(held.begin(), held.end());
  std::vector<std::string> flags;
  for (const WholeNumber& n : whole_numbers(text))
    if (!std::binary_search(held.begin(), held.end(), n.key)) flags.push_back("sjekk tallet: " + n.written);
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

}  // namespace kvisl::mote::referat
