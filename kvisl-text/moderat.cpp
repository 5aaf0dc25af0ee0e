/*
 * Rewrites radical -a forms in a text to their moderate bokmål forms and copies the rest through
 * unchanged. The table of forms is built from two line lists, the second correcting the first. The
 * rewriting pass first gathers the quoted and technical stretches to leave alone, then walks the
 * letter runs from left to right, looks each one up, chooses a verb's form from the words in front
 * of it and fits the letter case. Positions are byte offsets into the input text, not into the
 * output being built.
 */
#include "moderat.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "embedded.hpp"
#include "text_chars.hpp"
#include "base/unicode.hpp"
#include "word_forms.hpp"
#include "word_lookup.hpp"
#include "word_tests.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;

constexpr std::string_view kInfinitiveTriggers[] = {
    "å", "la", "vil", "kan", "må", "lar", "skal", "bør", "tør", "ville", "kunne", "burde", "torde", "skulle", "måtte",
};
static_assert(std::size(kInfinitiveTriggers) == 15);

// Words that may stand between a trigger and its verb. In "kan du ikke jobba" the search goes back
// over "ikke" and "du" to "kan", so the verb gets its infinitive.
constexpr std::string_view kInfinitiveSkipWords[] = {
    "ikke", "aldri", "bare",  "også", "jo",  "nok", "vel", "gjerne", "alltid", "heller", "kanskje",
    "egentlig", "faktisk", "virkelig", "liksom", "da", "nå", "snart", "jeg", "du", "han", "hun",
    "vi",   "dere", "de",    "den",  "det", "man", "dem", "meg",    "deg",    "oss",    "seg",
};
static_assert(std::size(kInfinitiveSkipWords) == 33);
// The trigger may be at most the fourth word back. A fourth skip word in a row ends the search
// with the general form.
constexpr int kMaxSkipWords = 3;

bool is_plain_digit(char32_t c) { return c >= '0' && c <= '9'; }

template <class F>
void for_each_line(std::string_view list, F&& f) {
  // A newline at the very end gives no extra empty line, but blank lines inside the list are
  // passed on as empty views. A carriage return stays on its line.
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    f(list.substr(at, end - at));
    at = end + 1;
  }
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  // At least one field comes back, even for an empty line, so callers may read the first field
  // without a check. The fields are views into the line.
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line = line.substr(tab + 1);
  }
}

using Range = std::pair<std::size_t, std::size_t>;

// Quoted spans, each from its opening mark through its closing one (or to the end of the text).
void add_quoted_ranges(std::string_view text, std::vector<Range>& ranges) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = uni::next_char(text, at);
    char32_t close = 0;
    if (c == '"' || c == '`') close = c;
    else if (c == U'«') close = U'»';
    else if (c == U'“') close = U'”';
    else if (c == U'„') close = U'“';
    // Zero means that the character opens no quotation. A closing mark met outside a quotation,
    // such as », is passed over here.
    if (close == 0) continue;
    // A quotation that is not closed protects everything up to the end of the text.
    std::size_t end = text.size();
    while (at < text.size()) {
      if (uni::next_char(text, at) == close) {
        end = at;
        break;
      }
    }
    ranges.emplace_back(start, end);
    // The scan goes on after the closing mark. For marks that open and close alike, such as the
    // straight quote, the closer would otherwise start a new span.
    at = end;
  }
}

// White-space tokens that are technical once trailing sentence marks are stripped.
void add_technical_ranges(std::string_view text, std::vector<Range>& ranges) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = at;
    start = run_end(text, start, uni::is_white_space);
    const std::size_t end = run_end(text, start, [](char32_t c) { return !uni::is_white_space(c); });
    if (end == start) break;
    std::string_view token = text.substr(start, end - start);
    while (!token.empty() && std::string_view(",.!:;?").find(token.back()) != std::string_view::npos)
      token.remove_suffix(1);
    // The marks are stripped for the test only; the stored range covers the whole token with its
    // trailing marks.
    if (is_technical_token(token)) ranges.emplace_back(start, end);
    at = end;
  }
}

bool overlaps(const std::vector<Range>& ranges, std::size_t start, std::size_t end) {
  // Ranges are half open, so one that ends exactly where the word starts does not overlap it.
  return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return r.first < end && start < r.second; });
}

bool blocks_before(char32_t c) {
  // A full stop directly in front blocks whatever comes before it, unlike the rule for the
  // character after a word.
  return is_plain_digit(c) || c == '#' || c == '\'' || c == '-' || c == '.' || c == '/' || c == '@' || c == '_' ||
         c == '\\' || c == U'’';
}

bool blocks_after(std::string_view text, std::size_t end) {
  const auto c = char_at(text, end);
  if (!c) return false;
  if (is_plain_digit(*c) || *c == '#' || *c == '\'' || *c == '-' || *c == '/' || *c == '@' || *c == '_' ||
      *c == '\\' || *c == U'’')
    return true;
  // A full stop after the word blocks only when a letter or digit follows it: "boka.txt" is left
  // alone, while "boka." at the end of a sentence can still be changed.
  if (*c != '.') return false;
  const auto next = char_at(text, end + 1);
  return next && is_letter_or_digit(*next);
}

// The run of letters that ends at `end`, as its start.
std::size_t letter_run_start(std::string_view text, std::size_t end) {
  std::size_t start = end;
  for (auto c = char_before(text, start); c && uni::is_alphabetic(*c); c = char_before(text, start)) {
    // Steps back over one whole UTF-8 character: continuation bytes have the form 10xxxxxx, so for
    // the two-byte "å" in "må" the loop goes on to its lead byte.
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  }
  return start;
}

// After an infinitive trigger (possibly across up to three skip words) the entry's infinitive,
// with nothing meaning "leave the word"; otherwise the moderate form.
const std::string* verb_replacement(std::string_view text, std::size_t word_start, const ModerateForm& form) {
  std::size_t at = word_start;
  for (int skipped = 0;; ++skipped) {
    std::size_t before = at;
    while (before > 0 && text[before - 1] == ' ') --before;
    // Only spaces may separate the words. A comma, a line break or the start of the text cuts the
    // verb off from any trigger, and the general form is used.
    if (before == at || before == 0) return &form.moderate;
    const auto c = char_before(text, before);
    if (!c || !uni::is_alphabetic(*c)) return &form.moderate;
    const std::size_t start = letter_run_start(text, before);
    const std::string previous = uni::to_lower(text.substr(start, before - start));
    // A null pointer tells the caller to leave the word, because the table has no infinitive to
    // offer. The other results point into the table entry and are valid as long as it is.
    if (listed(kInfinitiveTriggers, previous)) return form.infinitive ? &*form.infinitive : nullptr;
    if (!listed(kInfinitiveSkipWords, previous) || skipped == kMaxSkipWords) return &form.moderate;
    at = start;
  }
}

// Whether a capitalised word stands where a sentence starts.
bool at_sentence_start(std::string_view text, std::size_t start) {
  std::size_t at = start;
  while (at > 0 && text[at - 1] == ' ') --at;
  if (at == 0) return true;
  // A character is sure to exist here, since the start of the text has been dealt with above.
  const char32_t c = *char_before(text, at);
  if (c == '\n' || c == '\r' || c == '!' || c == '.' || c == ':' || c == '?' || c == U'…') return true;
  if (c != '-') return false;
  // A hyphen counts only as a list dash, first in the text or on its line. After "ord - " a
  // capital is not taken as a sentence start.
  const std::size_t dash = at - 1;
  return dash == 0 || text[dash - 1] == '\n' || text[dash - 1] == '\r';
}

enum class Shape { Lower, Capitalised, Upper, Mixed };

Shape shape_of(std::string_view word) {
  bool first = true, first_upper = false, rest_lower = true, all_upper = true;
  for (std::size_t at = 0; at < word.size();) {
    const char32_t c = uni::next_char(word, at);
    const bool upper = is_upper_letter(c), lower = is_lower_letter(c);
    // The first character settles the capital and the others settle whether the rest is lower
    // case, so "Boka" is Capitalised, "BOKA" Upper and "bokA" Mixed.
    if (first) first_upper = upper;
    else if (!lower) rest_lower = false;
    if (!upper) all_upper = false;
    if (first && !upper && !lower) rest_lower = false;
    first = false;
  }
  if (!first_upper && rest_lower) return Shape::Lower;
  // Tested before all_upper, so a single capital letter counts as Capitalised, not as Upper.
  if (first_upper && rest_lower) return Shape::Capitalised;
  if (all_upper) return Shape::Upper;
  return Shape::Mixed;
}

// "mi", "di" and "si" after a feminine noun, as the possessive that agrees with its moderate form
// ("min", "din", "sin") in the same case; nothing when the word is none of them or its case is mixed.
std::optional<std::string> agreeing_possessive(std::string_view word) {
  const std::string lower = uni::to_lower(word);
  if (lower != "mi" && lower != "di" && lower != "si") return std::nullopt;
  switch (shape_of(word)) {
    case Shape::Lower: return lower + "n";
    case Shape::Capitalised: return std::string(word) + "n";
    case Shape::Upper: return std::string(word) + "N";
    case Shape::Mixed: break;
  }
  return std::nullopt;
}

}  // namespace

std::unordered_map<std::string, ModerateForm> build_moderate_forms(std::string_view list, std::string_view curated) {
  std::unordered_map<std::string, ModerateForm> forms;
  for_each_line(list, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.starts_with('#')) return;
    const std::string_view kind = line.substr(0, tab);
    const std::string_view form = line.substr(tab + 1);
    // Also keeps the form non-empty, which the subtraction in the stem below depends on.
    if (uni::char_count(form) < 3 || kind.empty()) return;
    // The case of the kind's first letter is a flag: "n" gives the same forms as "N", but marks
    // the word to be changed only when it is written in lower case.
    const bool lowercase_only = kind[0] >= 'a' && kind[0] <= 'z';
    const std::string upper = base::ascii_upper(kind);
    // Cuts the last character whole, even when it takes several bytes. "boka" gives the stem "bok"
    // and, as "N", the form "boken"; "jobba" as "VI" gives "jobbet" with the infinitive "jobbe".
    const std::string_view stem = form.substr(0, uni::char_boundary_floor(form, form.size() - 1));
    ModerateForm value;
    value.lowercase_only = lowercase_only;
    if (upper == "N") {
      value.moderate = std::string(stem) + "en";
    } else if (upper == "V") {
      value.moderate = std::string(stem) + "et";
      value.is_verb = true;
    } else if (upper == "VI") {
      value.moderate = std::string(stem) + "et";
      value.infinitive = std::string(stem) + "e";
      value.is_verb = true;
    } else {
      return;
    }
    forms.insert_or_assign(std::string(form), std::move(value));
  });
  // Must run after the first list, since its lines remove or replace entries already in the table.
  // A replacement swaps the whole record, so a lowercase_only flag from the first list is lost.
  for_each_line(curated, [&](std::string_view raw) {
    const std::string_view line = uni::trim(raw);
    if (line.empty() || line.starts_with('#')) return;
    const std::vector<std::string_view> fields = split_tabs(line);
    if (fields[0] == "-") {
      if (fields.size() >= 2) forms.erase(std::string(fields[1]));
      return;
    }
    if ((fields[0] != "D" && fields[0] != "N" && fields[0] != "V") || fields.size() < 3) return;
    ModerateForm value;
    value.moderate = std::string(fields[2]);
    if (fields.size() >= 4) value.infinitive = std::string(fields[3]);
    // An infinitive in the fourth field makes the entry a verb whatever its kind. A "V" line
    // without one is a verb that stays unchanged after a trigger.
    value.is_verb = value.infinitive.has_value() || fields[0] == "V";
    // The key is stored as written. It must be in lower case to be found, because the lookup uses
    // the lower-cased word.
    forms.insert_or_assign(std::string(fields[1]), std::move(value));
  });
  return forms;
}

const BuiltinSlot<std::unordered_map<std::string, ModerateForm>> MODERATE_FORMS("MODERATE_FORMS", [] {
  return build_moderate_forms(embedded::moderate_list_txt(), embedded::moderate_curated_list_txt());
});

const PatternSlot MODERATE_WORD("MODERATE_WORD", R"(\p{L}+)");

std::string apply_moderate_bokmal(std::string_view text, const WordSet& protected_words) {
  std::vector<Range> ranges;
  add_quoted_ranges(text, ranges);
  add_technical_ranges(text, ranges);
  const auto& forms = MODERATE_FORMS.get();
  const std::vector<base::Match> words = MODERATE_WORD.get().find_iter(text);

  std::string out;
  out.reserve(text.size() + 16);
  // Marks the first input byte not yet written. Each continue in the loop leaves this in place, so
  // a skipped word is copied along with the next stretch of unchanged text.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const base::Match& word = words[i];
    if (overlaps(ranges, word.start, word.end)) continue;
    if (const auto before = char_before(text, word.start); before && blocks_before(*before)) continue;
    if (blocks_after(text, word.end)) continue;
    const std::string lower = lower_case_word(word.text);
    if (protected_words.contains(lower)) continue;

    std::string replacement;
    bool lowercase_only = false;
    bool feminine_noun = false;
    if (lower == "ei") {
      // "ei" before "blott" or "heller" means "not".
      if (i + 1 >= words.size() || words[i + 1].start != word.end + 1 || text[word.end] != ' ') continue;
      const std::string next = lower_case_word(words[i + 1].text);
      if (next == "ei" || next == "blott" || next == "heller") continue;
      replacement = "en";
    } else {
      const auto found = forms.find(lower);
      if (found == forms.end()) continue;
      const ModerateForm& form = found->second;
      lowercase_only = form.lowercase_only;
      const std::string* chosen = form.is_verb ? verb_replacement(text, word.start, form) : &form.moderate;
      if (chosen == nullptr) continue;
      replacement = *chosen;
      // Marks nouns whose new form no longer agrees with "mi", "di" or "si". The article branch
      // leaves it false.
      feminine_noun = !form.is_verb && replacement.ends_with("en");
    }

    switch (shape_of(word.text)) {
      case Shape::Lower: break;
      case Shape::Capitalised:
        // A capital in the middle of a sentence is taken as a name, so the word stays. At a
        // sentence start "Boka" becomes "Boken".
        if (lowercase_only || !at_sentence_start(text, word.start)) continue;
        replacement = capitalize_first_letter(replacement);
        break;
      case Shape::Upper:
        if (lowercase_only || uni::char_count(word.text) < 2) continue;
        replacement = uni::to_upper(replacement);
        break;
      case Shape::Mixed: continue;
    }

    // The moderate noun is masculine: a feminine possessive right after it agrees ("mora mi" gives
    // "moren min"), or the noun stays as it was when the possessive cannot change.
    std::optional<std::string> possessive;
    if (feminine_noun && i + 1 < words.size() && words[i + 1].start > word.end &&
        text.substr(word.end, words[i + 1].start - word.end).find_first_not_of(' ') == std::string_view::npos) {
      const base::Match& next = words[i + 1];
      const std::string next_lower = uni::to_lower(next.text);
      if (next_lower == "mi" || next_lower == "di" || next_lower == "si") {
        possessive = agreeing_possessive(next.text);
        // Decided before anything is written, so the noun and its possessive change together or
        // both stay as they were.
        if (!possessive || overlaps(ranges, next.start, next.end) || blocks_after(text, next.end) ||
            protected_words.contains(next_lower))
          continue;
      }
    }
    out.append(text.substr(copied, word.start - copied)).append(replacement);
    copied = word.end;
    if (possessive) {
      // The possessive is written here together with the noun, so the loop must not visit it
      // again. The spaces between the two words are kept as they are.
      ++i;
      out.append(text.substr(word.end, words[i].start - word.end)).append(*possessive);
      copied = words[i].end;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace kvisl_text
