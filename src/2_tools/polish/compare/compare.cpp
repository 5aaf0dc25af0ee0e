/*
 * Compares an input text with a rewritten output and names the kinds of change between them. Both
 * texts are cut into words and marks, and the words are aligned through a least-cost table in
 * which hesitation sounds and repeated phrases may be skipped for free. The steps along the
 * cheapest path, together with checks on question marks, ellipses, newlines and unusual
 * characters, give a sorted list with each kind once. number_forms is a separate scan that writes
 * a text's numbers with uniform signs and group spaces. Positions are byte offsets into UTF-8
 * text.
 */
#include "2_tools/polish/compare/compare.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "builtin_pattern.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace uni = base::unicode;

// Matched by is_decimal_digit against a single encoded character, to recognise digits beyond
// ASCII.
const kvisl_text::PatternSlot DIGIT_PATTERN("polish.v4.digit", R"(^\d$)");

// The list names 20 characters, though it is announced as 21.
constexpr std::array<char32_t, 20> kMarks = {U'.', U',', U'!', U'?', U':', U';', 0xAB, 0xBB, U'"', 0x201C, 0x201D,
                                             0x201E, U'\'', 0x2019, 0x2018, U'(', U')', 0x2013, 0x2014, U'-'};
// These become marks like the ones above, so they never enter the word alignment, but is_mark does
// not know them: one of them in the output makes classify_changes report OddChar.
constexpr std::array<char32_t, 11> kOddMarks = {U'<', U'>', U'[', U']', U'{', U'}', U'|', U'\\', U'^', U'~', U'`'};

// Compared with the whole word in lower case, which is how words_and_marks delivers it.
constexpr std::array<std::string_view, 38> kNumberWords = {
    "null",   "to",     "tre",     "fire",   "fem",    "seks",    "sju",    "syv",      "åtte",   "ni",
    "ti",     "elleve", "tolv",    "tretten", "fjorten", "femten", "seksten", "sytten",  "atten",  "nitten",
    "tjue",   "tjueen", "tretti",  "førti",  "femti",  "seksti",  "sytti",  "åtti",     "nitti",  "hundre",
    "hundrede", "tusen", "million", "millioner", "milliard", "milliarder", "halv", "halvannen"};

// Unicode's numeric type Digit that is not Nd: superscripts, circled and parenthesised digits.
constexpr std::array<std::pair<char32_t, char32_t>, 20> kDigitLike = {{
    {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x1369, 0x1371}, {0x19DA, 0x19DA}, {0x2070, 0x2070},
    {0x2074, 0x2079}, {0x2080, 0x2089}, {0x2460, 0x2468}, {0x2474, 0x247C}, {0x2488, 0x2490},
    {0x24EA, 0x24EA}, {0x24F5, 0x24FD}, {0x24FF, 0x24FF}, {0x2776, 0x277E}, {0x2780, 0x2788},
    {0x278A, 0x2792}, {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A},
}};

// Only is_number_token asks this. A superscript two makes a word count as a number, but it does
// not start a number in the tokenizer or in number_forms, which go by is_decimal_digit.
bool is_digit_like(char32_t c) {
  for (auto [lo, hi] : kDigitLike) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

// The character at pos (and its end), or nothing at the end of the text.
std::optional<char32_t> peek(std::string_view text, std::size_t pos, std::size_t* next = nullptr) {
  if (pos >= text.size()) return std::nullopt;
  std::size_t p = pos;
  char32_t c = uni::next_char(text, p);
  if (next) *next = p;
  return c;
}

bool is_alnum_at(std::string_view text, std::size_t pos) {
  auto c = peek(text, pos);
  return c && uni::is_alphanumeric(*c);
}

bool is_digit_at(std::string_view text, std::size_t pos) {
  auto c = peek(text, pos);
  return c && is_decimal_digit(*c);
}

// Gives `pos` back unchanged when the first character fails the test, so an empty run is no error.
std::size_t run_of(std::string_view text, std::size_t pos, bool (*test)(char32_t)) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!test(uni::next_char(text, next))) break;
    pos = next;
  }
  return pos;
}

bool alnum(char32_t c) { return uni::is_alphanumeric(c); }
bool decimal(char32_t c) { return is_decimal_digit(c); }

bool is_joiner(char32_t c) { return c == U'-' || c == U'\'' || c == 0x2019; }
bool is_number_separator(char32_t c) { return c == U'.' || c == U',' || c == U':'; }

// Letters and digits, joined across a hyphen or an apostrophe that stands before another one.
std::size_t word_end(std::string_view text, std::size_t start) {
  std::size_t pos = run_of(text, start, alnum);
  for (;;) {
    std::size_t after = 0;
    auto c = peek(text, pos, &after);
    // A joiner counts only with a letter or digit right after it: "e-post" is one word, while
    // "post-" ends before the hyphen, which then becomes a token of its own.
    if (!c || !is_joiner(*c) || !is_alnum_at(text, after)) return pos;
    pos = run_of(text, after, alnum);
  }
}

// Keeps separators inside a number, so "10.000" and "12:30" are single tokens. A number without
// such groups is treated as a word, which makes "3kg" and "5-10" one token each.
std::size_t number_or_word_end(std::string_view text, std::size_t start) {
  std::size_t pos = run_of(text, start, decimal);
  std::vector<std::size_t> group_ends;
  for (;;) {
    std::size_t after = 0;
    auto c = peek(text, pos, &after);
    if (!c || !is_number_separator(*c) || !is_digit_at(text, after)) break;
    pos = run_of(text, after, decimal);
    group_ends.push_back(pos);
  }
  if (group_ends.empty()) return word_end(text, start);
  bool hyphen_part = false;
  // Hyphenated parts may follow the grouped number, so "12:30-tiden" stays whole.
  for (;;) {
    std::size_t after = 0;
    auto c = peek(text, pos, &after);
    if (!c || *c != U'-' || !is_alnum_at(text, after)) break;
    pos = run_of(text, after, alnum);
    hyphen_part = true;
  }
  // Letters directly after the last group mean that group does not belong to the number. "1.5x"
  // falls back to word_end and gives "1", ".", "5x"; "1.2.3x" has group ends 3 and 5, and
  // returning the last but one gives "1.2", ".", "3x".
  if (!hyphen_part && is_alnum_at(text, pos)) {
    if (group_ends.size() == 1) return word_end(text, start);
    return group_ends[group_ends.size() - 2];
  }
  return pos;
}

}  // namespace

std::vector<Token> tokenize_for_compare(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t c = uni::next_char(text, next);
    if (uni::is_white_space(c)) {
      pos = next;
      continue;
    }
    std::size_t end = next;
    // Digits are tested before letters because a digit is alphanumeric too, and word_end would cut
    // "10.000" at the dot. A character that fits neither branch is a token by itself, so "..."
    // gives three.
    if (is_decimal_digit(c)) {
      end = number_or_word_end(text, pos);
    } else if (uni::is_alphanumeric(c)) {
      end = word_end(text, pos);
    }
    tokens.push_back({pos, end});
    pos = end;
  }
  return tokens;
}

namespace {

// `next` is written only when a digit was found; otherwise the caller's value stands.
bool digit_at(std::string_view text, std::size_t pos, std::size_t* next = nullptr) {
  if (pos >= text.size()) return false;
  std::size_t after = pos;
  const bool digit = is_decimal_digit(uni::next_char(text, after));
  if (digit && next) *next = after;
  return digit;
}

// Appends the digits from pos to `form`; gives the byte after them.
std::size_t take_digits(std::string_view text, std::size_t pos, std::string& form, std::size_t* count = nullptr) {
  std::size_t n = 0;
  std::size_t next = pos;
  while (digit_at(text, pos, &next)) {
    form.append(text.substr(pos, next - pos));
    pos = next;
    ++n;
  }
  if (count) *count = n;
  return pos;
}

bool is_group_space(char32_t c) { return c == U' ' || c == 0xA0 || c == 0x202F || c == 0x2009; }

// The char before `at`, with its start; none at the start of the text.
std::optional<std::pair<char32_t, std::size_t>> char_before(std::string_view text, std::size_t at) {
  if (at == 0) return std::nullopt;
  // Steps back over UTF-8 continuation bytes (those of the form 10xxxxxx) to the character's first
  // byte, which requires `at` itself to lie on a character boundary.
  std::size_t back = at - 1;
  while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
  std::size_t probe = back;
  return std::pair{uni::next_char(text, probe), back};
}

}  // namespace

// Gives one string per number in text order. Separators, range dashes and slashes stay as written,
// while group spaces become a plain space and minus signs a hyphen: "10 000" gives the same form
// with a no-break space as with an ordinary one.
std::vector<std::string> number_forms(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!digit_at(text, pos)) {
      uni::next_char(text, pos);
      continue;
    }
    if (auto before = char_before(text, pos); before && is_decimal_digit(before->first)) {
      uni::next_char(text, pos);
      continue;
    }
    std::string form;
    // A sign stands right before the digits, at the start or after a space or an opening bracket.
    if (auto before = char_before(text, pos);
        before && (before->first == U'-' || before->first == U'\u2212' || before->first == U'+' || before->first == U'\u2013')) {
      // What stands before the sign decides: "(-5" gives "-5", but in "A-5" the hyphen follows a
      // letter and the form is "5". The minus sign and the en dash are both written as "-".
      auto further = char_before(text, before->second);
      if (!further || uni::is_white_space(further->first) || further->first == U'(') form += before->first == U'+' ? "+" : "-";
    }
    pos = take_digits(text, pos, form);
    while (pos < text.size()) {
      const char c = text[pos];
      // A separator needs a digit after it, so the full stop in "10." is left for the ordinal
      // check below.
      if ((c == '.' || c == ',' || c == ':') && digit_at(text, pos + 1)) {
        form += c;
        pos = take_digits(text, pos + 1, form);
        continue;
      }
      // A dash or slash between two numbers joins them into one range or ratio («5-10», «1/2»).
      std::size_t after_join = pos;
      if (const char32_t j = uni::next_char(text, after_join);
          (j == U'-' || j == U'/' || j == U'\u2013') && digit_at(text, after_join)) {
        form.append(text.substr(pos, after_join - pos));
        pos = take_digits(text, after_join, form);
        continue;
      }
      std::size_t after_space = pos;
      if (is_group_space(uni::next_char(text, after_space))) {
        // The group is collected on the side, so a rejected one leaves `form` and `pos` untouched.
        // Exactly three digits continue the number: "10 000" is one form, "10 00" gives "10" and
        // "00".
        std::string group;
        std::size_t digits = 0;
        const std::size_t end = take_digits(text, after_space, group, &digits);
        if (digits == 3) {
          form += ' ';
          form += group;
          pos = end;
          continue;
        }
      }
      break;
    }
    // Keeps the dot of an ordinal. "5. mai" gives "5." because a space and then a lowercase letter
    // follow; "5. Mai" gives "5", since there the dot may end a sentence. A newline stops the
    // search although it is white space.
    if (pos < text.size() && text[pos] == '.') {
      std::size_t look = pos + 1;
      bool spaced = false;
      while (look < text.size()) {
        std::size_t next = look;
        char32_t c = uni::next_char(text, next);
        if (!uni::is_white_space(c) || c == U'\n') {
          if (spaced && uni::is_alphabetic(c) && uni::to_lower(text.substr(look, next - look)) == text.substr(look, next - look)) {
            form += '.';
          }
          break;
        }
        spaced = true;
        look = next;
      }
    }
    out.push_back(std::move(form));
  }
  return out;
}

bool is_mark(char32_t c) { return std::find(kMarks.begin(), kMarks.end(), c) != kMarks.end(); }

std::optional<char32_t> punctuation_class(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::size_t end = 0;
  char32_t c = *peek(token, 0, &end);
  // A token longer than one character is a word. A lone character from neither list, such as "%",
  // gives nothing as well, and words_and_marks then counts it as a word.
  if (end != token.size()) return std::nullopt;
  if (is_mark(c) || std::find(kOddMarks.begin(), kOddMarks.end(), c) != kOddMarks.end()) return c;
  return std::nullopt;
}

bool is_decimal_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  // No character between "9" and U+00B2 is numeric, so most text is settled here without running
  // the pattern.
  if (c < 0xB2 || !uni::is_numeric(c)) return false;
  std::string one;
  uni::append_utf8(one, c);
  return DIGIT_PATTERN.get().is_match(one);
}

bool is_number_token(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    char32_t c = uni::next_char(word, pos);
    if (is_decimal_digit(c) || is_digit_like(c)) return true;
  }
  return std::find(kNumberWords.begin(), kNumberWords.end(), word) != kNumberWords.end();
}

WordsAndMarks words_and_marks(std::string_view text) {
  WordsAndMarks out;
  for (const Token& t : tokenize_for_compare(text)) {
    std::string_view token = text.substr(t.start, t.end - t.start);
    if (auto mark = punctuation_class(token)) {
      // A mark is stored with the number of words before it: "Ja, så?" gives the words "ja" and
      // "så", the comma with 1 and the question mark with 2.
      out.marks.emplace_back(*mark, out.words.size());
    } else {
      out.words.push_back(uni::to_lower(token));
    }
  }
  return out;
}

std::string_view change_kind_text(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Changed: return "changed";
    case ChangeKind::Dropped: return "dropped";
    case ChangeKind::Ellipsis: return "ellipsis";
    case ChangeKind::Empty: return "empty";
    case ChangeKind::Inserted: return "inserted";
    case ChangeKind::Newline: return "newline";
    case ChangeKind::NumberChanged: return "number_changed";
    case ChangeKind::OddChar: return "odd_char";
    case ChangeKind::QuestionAdded: return "question_added";
    case ChangeKind::QuestionDropped: return "question_dropped";
  }
  return "";
}

namespace {

// Stands for an impossible step. It lies far above any real word count, and adding 1 to it stays
// well inside 64 bits.
constexpr std::int64_t kInf = 1'000'000'000;

// Per input word, the later words the alignment may jump to for free: past a hesitation sound, or
// past the first copy of a phrase of up to 12 words said twice.
std::vector<std::vector<std::size_t>> skip_targets(const std::vector<std::string>& a) {
  // Phrases are compared on the words left after hesitation sounds are taken out, so a sound
  // between two copies does not hide the repetition. `kept` holds the original indexes and `place`
  // maps back into it.
  std::vector<std::size_t> kept;
  std::vector<std::size_t> place(a.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!is_hesitation_sound(a[i])) {
      place[i] = kept.size();
      kept.push_back(i);
    }
  }
  std::vector<std::vector<std::size_t>> targets(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (is_hesitation_sound(a[i])) {
      // Targets always lie after i, which classify_changes relies on when it fills its table from
      // the end. This one may equal the word count, meaning the end of the input.
      targets[i].push_back(i + 1);
      continue;
    }
    const std::size_t p = place[i];
    for (std::size_t len = 1; len <= 12 && p + 2 * len <= kept.size(); ++len) {
      bool repeated = true;
      for (std::size_t j = 0; j < len && repeated; ++j) repeated = a[kept[p + j]] == a[kept[p + len + j]];
      // For "jeg jeg tenkte", word 0 with len 1 equals word 1, so word 0 gets target 1 and the
      // first copy can be left out at no cost.
      if (repeated) targets[i].push_back(kept[p + len]);
    }
  }
  return targets;
}

}  // namespace

bool contains_ellipsis(std::string_view text) {
  return text.find("...") != std::string_view::npos || text.find("\u2026") != std::string_view::npos;
}

std::vector<ChangeKind> classify_changes(std::string_view input, std::string_view output) {
  // An output of nothing but white space is reported as Empty alone. One of only punctuation goes
  // on, with no words to align.
  if (uni::trim(output).empty()) return {ChangeKind::Empty};
  const WordsAndMarks in = words_and_marks(input);
  const WordsAndMarks out = words_and_marks(output);
  const auto& a = in.words;
  const auto& b = out.words;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const auto targets = skip_targets(a);

  const std::size_t width = m + 1;
  std::vector<std::int64_t> table((n + 1) * width, 0);
  // d(i, k) is the least cost of turning the input words from i on into the output words from k
  // on. A change, a drop and an insertion cost 1 each; equal words and skips cost nothing.
  auto d = [&](std::size_t i, std::size_t k) -> std::int64_t& { return table[i * width + k]; };
  // With the input used up, the remaining output words can only be insertions, one each.
  for (std::size_t k = m; k-- > 0;) d(n, k) = std::min(d(n, k + 1) + 1, kInf);
  // Filled backwards, because each cell reads later rows (the next word and the skip targets) and
  // the cell to its right in the same row.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = m + 1; k-- > 0;) {
      std::int64_t c = k < m ? std::min(d(i + 1, k + 1) + (a[i] == b[k] ? 0 : 1), kInf) : kInf;
      for (std::size_t t : targets[i]) c = std::min(c, d(t, k));
      c = std::min(c, d(i + 1, k) + 1);
      if (k < m) c = std::min(c, d(i, k + 1) + 1);
      d(i, k) = c;
    }
  }

  std::vector<ChangeStep> steps;
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n || k < m) {
    const std::int64_t c = d(i, k);
    // Starts out as an insertion that stays at the same input word, so the last branch below only
    // has to move k.
    ChangeStep step{i, k, StepKind::Inserted, i};
    std::optional<std::size_t> skip;
    if (i < n) {
      for (std::size_t t : targets[i]) {
        if (c == d(t, k)) {
          skip = t;
          break;
        }
      }
    }
    // Walks the table forwards and takes a step only if its cost adds up to the cell's. The order
    // settles ties: equal words first, then a free skip. For "jeg jeg tenkte" against "jeg
    // tenkte", pairing the first words would leave a cost of 1, so the skip is taken and two equal
    // steps follow.
    if (i < n && k < m && a[i] == b[k] && c == d(i + 1, k + 1)) {
      step.kind = StepKind::Same;
      step.next_input = i + 1;
      ++k;
    } else if (skip) {
      step.kind = StepKind::Skipped;
      step.next_input = *skip;
    } else if (i < n && k < m && a[i] != b[k] && c == d(i + 1, k + 1) + 1) {
      step.kind = StepKind::Changed;
      step.next_input = i + 1;
      ++k;
    } else if (i < n && c == d(i + 1, k) + 1) {
      step.kind = StepKind::Dropped;
      step.next_input = i + 1;
    } else if (k < m) {
      ++k;
    } else {
      break;  // the table allows no other step here
    }
    i = step.next_input;
    steps.push_back(step);
  }

  std::vector<ChangeKind> kinds;
  for (const ChangeStep& s : steps) {
    bool number = false;
    switch (s.kind) {
      case StepKind::Changed:
        kinds.push_back(ChangeKind::Changed);
        // A number on either side is enough: "to" turned into "tre" reports both Changed and
        // NumberChanged.
        number = is_number_token(a[s.input]) || is_number_token(b[s.output]);
        break;
      case StepKind::Dropped:
        kinds.push_back(ChangeKind::Dropped);
        number = is_number_token(a[s.input]);
        break;
      case StepKind::Inserted:
        kinds.push_back(ChangeKind::Inserted);
        number = is_number_token(b[s.output]);
        break;
      default:
        break;
    }
    if (number) kinds.push_back(ChangeKind::NumberChanged);
  }

  // Skips report nothing, so when no step did, each input word that is not a hesitation sound must
  // still occur somewhere in the output. The first one missing is enough for Dropped.
  if (kinds.empty()) {
    for (const std::string& word : a) {
      if (is_hesitation_sound(word)) continue;
      if (m == 0 || std::find(b.begin(), b.end(), word) == b.end()) {
        kinds.push_back(ChangeKind::Dropped);
        break;
      }
    }
  }

  // A question mark is kept when it follows the same aligned word on both sides.
  std::vector<std::optional<std::size_t>> aligned(n);
  for (const ChangeStep& s : steps) {
    if (s.kind == StepKind::Same || s.kind == StepKind::Changed) aligned[s.input] = s.output;
  }
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> questions;  // key -> (input, output)
  for (auto [mark, before] : in.marks) {
    if (mark != U'?') continue;
    std::size_t key = 0;
    // Translates the mark's place into output words: the nearest aligned word at or before it,
    // plus one, or 0 if there is none. In "du du kommer?" against "Du kommer?" the mark follows
    // input word 2, aligned with output word 1, so its key is 2, the same as the output mark's own
    // count.
    for (std::size_t w = before; w-- > 0;) {
      if (aligned[w]) {
        key = *aligned[w] + 1;
        break;
      }
    }
    ++questions[key].first;
  }
  for (auto [mark, before] : out.marks) {
    if (mark == U'?') ++questions[before].second;
  }
  for (auto [key, counts] : questions) {
    // Counted per place, so a question mark that moved to another word is reported as both dropped
    // and added.
    if (counts.second < counts.first) kinds.push_back(ChangeKind::QuestionDropped);
    if (counts.second > counts.first) kinds.push_back(ChangeKind::QuestionAdded);
  }

  if (contains_ellipsis(output) && !contains_ellipsis(input)) kinds.push_back(ChangeKind::Ellipsis);
  // Trimming first means a newline at either end does not count, only one between lines of text.
  if (uni::trim(output).find('\n') != std::string_view::npos && uni::trim(input).find('\n') == std::string_view::npos) {
    kinds.push_back(ChangeKind::Newline);
  }
  for (auto [mark, before] : out.marks) {
    if (!is_mark(mark)) {
      kinds.push_back(ChangeKind::OddChar);
      break;
    }
  }

  // Repeated kinds must be adjacent for std::unique to remove them, so the sort comes first. The
  // result says which kinds occur, not how often or where.
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  return kinds;
}

std::vector<std::string> classify_change_texts(std::string_view input, std::string_view output) {
  std::vector<std::string> texts;
  for (ChangeKind kind : classify_changes(input, output)) texts.emplace_back(change_kind_text(kind));
  return texts;
}

}  // namespace kvisl
