#include "2_tools/referat/checks.hpp"

#include <algorithm>

#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "2_tools/referat/stems.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"
#include "clean.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl::referat {

namespace {

constexpr std::size_t kProsePieces = 2;   // more than this many sentences
constexpr std::size_t kProseWords = 45;   // or more than this many words
constexpr std::size_t kThemeWords = 7;    // a theme has fewer words
constexpr std::size_t kThemeChars = 60;   // and at most this many characters

// A number as a whole: a date with its month and perhaps its year («1. november», «15. desember
// 2025»), a date in digits («1.11.2025», «15.12»), digits with their group spaces («1 200 000»), a
// weekday («fredag», «fredagen»), a month alone («i juli»), or digits with one decimal part. A part
// of a number is no number of its own, so «2 000 000» is not borne out by the «000» of
// «1 200 000», nor «1. november» by a «1». The month and weekday names are those of the text
// pipeline, which its guards read too.
const base::Regex& whole_number_pattern() {
  static const base::Regex re = base::Regex::must(
      "(?i)(\\d{1,2})\\.?[ \\x{A0}]*(" + kvisl_text::month_alternation() + ")\\b(?:[ \\x{A0}]+(\\d{4})(?!\\d))?|" +
      R"re((\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})(?!\d)|)re"
      R"re((\d{1,3}(?:[ \x{A0}\x{202F}]\d{3}(?!\d))+(?:,\d+)?)|)re"
      "\\b(" + kvisl_text::weekday_alternation() + ")(?:en|er|ene|s)?\\b|" +
      "\\b(" + kvisl_text::month_alternation() + ")\\b|" +
      R"re(\d+(?:[.,]\d+)?)re");
  return re;
}

// The month's number of a month name, 1 for «januar»; 0 for any other word.
std::size_t month_number(std::string_view lower) {
  const auto at = std::find(std::begin(kvisl_text::kMonthNames), std::end(kvisl_text::kMonthNames), lower);
  return at == std::end(kvisl_text::kMonthNames) ? 0 : static_cast<std::size_t>(at - std::begin(kvisl_text::kMonthNames)) + 1;
}

struct WholeNumber {
  std::string written;  // as the text has it
  std::string key;      // what it means: a number without its group spaces, «d:15.12.2025», «w:fredag»
  std::string date;     // what it means as a day and month («15.12» is «d:15.12»); empty when none
};

std::string digits_value(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// A date's key: day and month as numbers, and the year when it has one (two digits are this
// century's).
std::string date_key(std::string_view day, std::string_view month, std::optional<std::string_view> year) {
  std::string key = "d:" + digits_value(day) + "." + digits_value(month);
  if (year) key += "." + (year->size() == 2 ? "20" + std::string(*year) : std::string(*year));
  return key;
}

std::optional<std::string_view> group_text(const base::Captures& c, std::size_t i) {
  const std::optional<base::Match> m = c.get(i);
  if (!m) return std::nullopt;
  return m->text;
}

std::vector<WholeNumber> whole_numbers(std::string_view text) {
  std::vector<WholeNumber> out;
  for (const base::Captures& c : whole_number_pattern().captures_iter(text)) {
    const std::string_view written = c.whole().text;
    std::string key;
    std::string date;
    if (const auto day = group_text(c, 1)) {
      const std::string month = base::unicode::to_lower(*group_text(c, 2));
      key = date_key(*day, std::to_string(month_number(month)), group_text(c, 3));
    } else if (const auto numeric_day = group_text(c, 4)) {
      key = date_key(*numeric_day, *group_text(c, 5), group_text(c, 6));
    } else if (const auto grouped = group_text(c, 7)) {
      // The group spaces say nothing of the value: «1 200 000» is «1200000».
      for (std::size_t pos = 0; pos < grouped->size();) {
        const std::size_t at = pos;
        if (!base::unicode::is_white_space(base::unicode::next_char(*grouped, pos)))
          key += grouped->substr(at, pos - at);
      }
    } else if (const auto weekday = group_text(c, 8)) {
      key = "w:" + base::unicode::to_lower(*weekday);
    } else if (const auto month = group_text(c, 9)) {
      key = "m:" + std::to_string(month_number(base::unicode::to_lower(*month)));
    } else {
      key = std::string(written);
      // Digits with one dot may be a day and its month as well as a decimal number.
      static const base::Regex day_month = base::Regex::must(R"re(^(\d{1,2})\.(\d{1,2})$)re");
      if (const auto dm = day_month.captures(written)) {
        const int d = std::stoi(std::string(*group_text(*dm, 1)));
        const int m = std::stoi(std::string(*group_text(*dm, 2)));
        if (d >= 1 && d <= 31 && m >= 1 && m <= 12) date = date_key(*group_text(*dm, 1), *group_text(*dm, 2), std::nullopt);
      }
    }
    out.push_back({std::string(written), std::move(key), std::move(date)});
  }
  return out;
}

struct Clause {
  StemSet stems;
  std::string negation;  // its first word that says no; empty when it says yes
};

// A text's clauses: the pieces between its marks and the joining «men», «og» and «eller», since a
// quote often holds a denied clause beside the one a point retells.
// A two-part negation's first word denies the clause after its partner too: «verken A eller B»
// says no to B as well.
std::vector<Clause> clauses(std::string_view text) {
  static const base::Regex joint = base::Regex::must(R"re((?i)[,.;:!?]+|\b(?:men|og|eller)\b)re");
  std::vector<Clause> out;
  std::size_t from = 0;
  std::string carried;  // the first part of a negation whose partner opened this clause
  const auto piece = [&](std::size_t to) {
    const std::string_view part = text.substr(from, to - from);
    Clause c{stem_set(part), {}};
    for (const std::string& w : cleaned_words(part))
      if (kvisl_text::is_negation_word(w)) {
        c.negation = w;
        break;
      }
    if (c.negation.empty()) c.negation = carried;
    std::string negation = c.negation;
    if (!c.stems.empty()) out.push_back(std::move(c));
    return negation;
  };
  for (const base::Match& m : joint.find_iter(text)) {
    const std::string negation = piece(m.start);
    const std::string_view partner = kvisl_text::negation_partner(negation);
    carried = !partner.empty() && base::unicode::to_lower(m.text) == partner ? negation : std::string();
    from = m.end;
  }
  piece(text.size());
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
  // A heading with no letter or digit names nothing, as a blank point says nothing.
  if (is_blank_text(text)) return {};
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
  for (const WholeNumber& n : whole_numbers(reference)) {
    const std::string& date = n.date.empty() ? n.key : n.date;
    held.push_back(n.key);
    if (!n.date.empty()) held.push_back(n.date);
    if (date.starts_with("d:")) {
      // A date with its year bears out the same day without one, and a date its month.
      const std::size_t dots = static_cast<std::size_t>(std::count(date.begin(), date.end(), '.'));
      const std::string day_month = dots == 2 ? date.substr(0, date.rfind('.')) : date;
      if (dots == 2) held.push_back(day_month);
      held.push_back("m:" + day_month.substr(day_month.find('.') + 1));
    }
  }
  std::sort(held.begin(), held.end());
  const auto is_held = [&](const std::string& key) { return std::binary_search(held.begin(), held.end(), key); };
  std::vector<std::string> flags;
  for (const WholeNumber& n : whole_numbers(text))
    if (!is_held(n.key) && (n.date.empty() || !is_held(n.date))) flags.push_back("sjekk tallet: " + n.written);
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

bool is_blank_text(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (base::unicode::is_alphanumeric(base::unicode::next_char(text, pos))) return false;
  return true;
}

std::vector<std::string> negations_unlike(std::string_view text, std::string_view quote) {
  const std::vector<Clause> quoted = clauses(quote);
  std::vector<std::string> flags;
  for (const Clause& told : clauses(text)) {
    // The quote's clauses that share the most stems with this one, at least half of its own.
    std::size_t best = 0;
    for (const Clause& q : quoted) best = std::max(best, overlap_count(told.stems, q.stems));
    if (best == 0 || 2 * best < told.stems.size()) continue;
    bool agrees = false;
    std::string_view word;
    for (const Clause& q : quoted) {
      if (overlap_count(told.stems, q.stems) != best) continue;
      if (told.negation.empty() == q.negation.empty()) agrees = true;
      else if (word.empty()) word = told.negation.empty() ? q.negation : told.negation;
    }
    if (!agrees) flags.push_back("sjekk nektingen: " + std::string(word));
  }
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

}  // namespace kvisl::referat
