/*
 * Cuts the dictated text and the answer into words and the gaps around them, pairs the words by
 * longest common subsequence, and rebuilds the dictated text with the answer's gaps where two
 * neighbouring words are neighbours in the answer too. Gap k is the text before word k and the
 * last gap follows the last word; all the index arithmetic rests on this. The splits hold views,
 * so the texts they were made from must outlive them. punctuate_from_answer runs the whole chain
 * and judges the rebuilt text, not the raw answer; the no-break-space functions use the same split
 * and match on their own.
 */
#include "2_tools/polish/punct/punct.hpp"

#include <algorithm>
#include <cstdint>

#include "2_tools/polish/compare/compare.hpp"
#include "base/unicode.hpp"

namespace kvisl {
namespace {

namespace uni = base::unicode;

constexpr char32_t kNbsp = 0xA0;

// Characters that may stand between a sentence mark and the white space after it, as in `." `.
bool is_closer(char32_t c) {
  return c == 0xBB || c == U'"' || c == 0x201D || c == 0x2019 || c == U'\'' || c == U')';
}
bool is_sentence_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
// Apostrophes are left out, unlike in is_closer, so stripping quotes leaves them in the gap.
bool is_quote_to_strip(char32_t c) {
  return c == 0xAB || c == 0xBB || c == U'"' || c == 0x201C || c == 0x201D || c == 0x201E || c == U'(' || c == U')';
}
bool is_paragraph_lead(char32_t c) {
  return is_sentence_mark(c) || c == U':' || c == 0xBB || c == U'"' || c == 0x201D || c == 0x2019 || c == U'\'' ||
         c == U')';
}
// The line feed and the no-break space are not in this set, so the collapsing at the end of
// shape_gap copies them unchanged.
bool is_horizontal_space(char32_t c) { return c == U' ' || c == U'\t' || c == 0x0B || c == 0x0C || c == U'\r'; }
bool is_upper_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || uni::is_uppercase(c); }
bool is_lower_letter(char32_t c) { return (c >= U'a' && c <= U'z') || uni::is_lowercase(c); }

char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return uni::next_char(text, pos);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains_char(std::string_view text, char32_t wanted) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (uni::next_char(text, pos) == wanted) return true;
  }
  return false;
}
bool is_white_space_only(std::string_view text) { return uni::trim(text).empty(); }

std::vector<std::string> lowercased(const std::vector<std::string_view>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::string_view w : words) out.push_back(uni::to_lower(w));
  return out;
}

// After a sentence mark (and the closers behind it), does `rest` hold?
template <class F>
bool some_sentence_mark_followed_by(std::string_view text, F rest) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = uni::next_char(text, pos);
    // The position passed on is behind the closers: for `?" ` it is 2, the index of the space.
    // Each mark is tried in turn, so in "... " the first two dots fail at the dot after them and
    // the third decides.
    if (is_sentence_mark(c) && rest(skip_closers(text, pos))) return true;
  }
  return false;
}

}  // namespace

WordsAndGaps split_words_and_gaps(std::string_view text) {
  WordsAndGaps out;
  std::size_t gap_start = 0;
  for (const Token& t : tokenize_for_compare(text)) {
    std::string_view token = text.substr(t.start, t.end - t.start);
    // A punctuation token is skipped without moving gap_start, so it becomes part of the gap
    // around it.
    if (punctuation_class(token)) continue;
    out.gaps.push_back(text.substr(gap_start, t.start - gap_start));
    out.words.push_back(token);
    gap_start = t.end;
  }
  // Added even when empty, which keeps one gap more than words; a text without words gives a
  // single gap holding all of it.
  out.gaps.push_back(text.substr(gap_start));
  return out;
}

WordMatch lcs_match(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const std::size_t width = m + 1;
  // Cell (i, j) holds the length of the longest common subsequence of x from i on and y from j on.
  // The extra row and column stay 0 and stand for an exhausted side.
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  auto l = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  // Filled from the end because each cell reads the cells below, to the right and diagonally
  // behind it.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      l(i, j) = x[i] == y[j] ? l(i + 1, j + 1) + 1 : std::max(l(i + 1, j), l(i, j + 1));
    }
  }
  WordMatch match(n);
  std::size_t i = 0;
  std::size_t j = 0;
  // Walks forward from the full problem, taking pairs that keep the best length. For x = {a, b, c}
  // and y = {a, c} it pairs a with 0, leaves b empty and pairs c with 1.
  while (i < n && j < m) {
    if (x[i] == y[j] && l(i, j) == l(i + 1, j + 1) + 1) {
      match[i++] = j++;
    } else if (l(i + 1, j) < l(i, j + 1)) {
      ++j;
    } else {
      // A tie also lands here and skips the word of x: for {a, b} against {b, a} both remainders
      // have length 1, so a stays unmatched and b pairs with index 0.
      ++i;
    }
  }
  return match;
}

// Returns pos itself when no closer stands there, and text.size() when closers run to the end.
std::size_t skip_closers(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_closer(uni::next_char(text, next))) break;
    pos = next;
  }
  return pos;
}

// Only a single final line feed may follow the mark and its closers. A trailing space gives false,
// so the callers pass trimmed text.
bool ends_sentence(std::string_view text) {
  return some_sentence_mark_followed_by(text, [&](std::size_t p) {
    return p == text.size() || (p + 1 == text.size() && text[p] == '\n');
  });
}

// A mark at the very end of the text is no break: "." gives false, ". " gives true.
bool has_sentence_break(std::string_view text) {
  return some_sentence_mark_followed_by(text, [&](std::size_t p) {
    if (p >= text.size()) return false;
    return uni::is_white_space(first_char(text.substr(p)));
  });
}

bool is_sentence_start(std::string_view gap, bool first_word) {
  if (first_word) {
    bool alnum = false;
    for (std::size_t pos = 0; pos < gap.size() && !alnum;) alnum = uni::is_alphanumeric(uni::next_char(gap, pos));
    if (!alnum) return true;
  }
  // A line feed is enough on its own, without a sentence mark before it.
  if (has_sentence_break(gap) || contains(gap, "\n")) return true;
  // A colon that opens a quotation.
  for (std::size_t colon = gap.find(':'); colon != std::string_view::npos; colon = gap.find(':', colon + 1)) {
    std::string_view rest = uni::trim_start(gap.substr(colon + 1));
    if (rest.empty()) continue;
    const char32_t c = first_char(rest);
    // The opening quote must be the last thing in the gap apart from white space: `: "` starts a
    // sentence, `: (` and a bare `: ` do not.
    if (c != U'"' && c != 0x201C && c != 0xAB) continue;
    std::size_t after = 0;
    uni::next_char(rest, after);
    if (is_white_space_only(rest.substr(after))) return true;
  }
  return false;
}

// The first character is passed over, so "Oslo" gives false while "USA" and "kWh" give true.
bool has_inner_capital(std::string_view word) {
  std::size_t pos = 0;
  if (word.empty()) return false;
  uni::next_char(word, pos);
  while (pos < word.size()) {
    if (is_upper_letter(uni::next_char(word, pos))) return true;
  }
  return false;
}

// Equal words give false, as there is no difference to carry over. "Hei" and "hei" give true;
// "HEI" and "hei" do not, since the bytes after the first letter differ. The cut follows decoded
// characters, so a two-byte letter such as "Ø" works as well.
bool differs_only_in_first_letter_case(std::string_view a, std::string_view b) {
  if (a == b || a.empty() || b.empty()) return false;
  std::size_t ea = 0;
  std::size_t eb = 0;
  uni::next_char(a, ea);
  uni::next_char(b, eb);
  if (a.substr(ea) != b.substr(eb)) return false;
  return uni::to_lower(a.substr(0, ea)) == uni::to_lower(b.substr(0, eb));
}

// Line feeds are folded into the single space too, and the ends are not trimmed.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::next_char(text, pos);
    if (uni::is_white_space(c)) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out.append(text.substr(start, pos - start));
      in_space = false;
    }
  }
  return out;
}

bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (uni::is_white_space(uni::next_char(text, pos))) return true;
  }
  return false;
}

// Compares counts, not order or nesting; straight quotes have no direction, so they only need an
// even number.
bool quotes_balanced(std::string_view text) {
  std::size_t open_guillemet = 0, close_guillemet = 0, open_paren = 0, close_paren = 0, open_curly = 0,
              close_curly = 0, straight = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    switch (uni::next_char(text, pos)) {
      case 0xAB: ++open_guillemet; break;
      case 0xBB: ++close_guillemet; break;
      case U'(': ++open_paren; break;
      case U')': ++close_paren; break;
      case 0x201C: ++open_curly; break;
      case 0x201D: ++close_curly; break;
      case U'"': ++straight; break;
      default: break;
    }
  }
  return open_guillemet == close_guillemet && open_paren == close_paren && open_curly == close_curly &&
         straight % 2 == 0;
}

ProtectedWords protected_words(std::string_view dictated, const std::vector<std::string>& terms) {
  ProtectedWords out;
  for (const std::string& term : terms) {
    // Stored in lower case, the form in which every lookup is made.
    for (std::string_view w : split_words_and_gaps(term).words) out.insert(uni::to_lower(w));
  }
  const WordsAndGaps split = split_words_and_gaps(dictated);
  for (std::size_t k = 0; k < split.words.size(); ++k) {
    std::string_view w = split.words[k];
    // A capital at a sentence start says nothing about the word itself, so it does not protect it.
    // In "Jeg så Oslo." the word "oslo" goes in and "jeg" does not. One such place protects the
    // word throughout the text.
    if (has_inner_capital(w) || (is_upper_letter(first_char(w)) && !is_sentence_start(split.gaps[k], k == 0))) {
      out.insert(uni::to_lower(w));
    }
  }
  return out;
}

namespace {

// The answer's gap as it may stand in the result: quotes stripped on request, line breaks kept
// only after a sentence mark (one or two), horizontal white space collapsed.
std::string shape_gap(std::string_view answer_gap, bool edge, bool strip_quotes) {
  std::string g;
  for (std::size_t pos = 0; pos < answer_gap.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::next_char(answer_gap, pos);
    if (strip_quotes && is_quote_to_strip(c)) continue;
    g.append(answer_gap.substr(start, pos - start));
  }
  // What stands before the first line feed decides whether the line breaks stay.
  if (const std::size_t lf = g.find('\n'); lf != std::string::npos) {
    std::string_view before = uni::trim_end(std::string_view(g).substr(0, lf));
    // Step back over the closers at its end.
    std::size_t end = before.size();
    // Stays 0 when nothing but closers, or nothing at all, stands before the line feed; the breaks
    // are then dropped.
    char32_t last = 0;
    while (end > 0) {
      // Steps back by whole UTF-8 characters, because some closers take more than one byte.
      std::size_t start = uni::char_boundary_floor(before, end - 1);
      std::size_t p = start;
      last = uni::next_char(before, p);
      if (!is_closer(last)) break;
      end = start;
      last = 0;
    }
    if (end > 0 && (last == U'.' || last == U'!' || last == U':' || last == U'?')) {
      // All white space is removed first and the break is then set in one place: leading marks and
      // closers go before it, the rest after it. A gap of `." `, two line feeds and `«` becomes
      // `."`, two line feeds and `«`.
      std::string p;
      for (std::size_t pos = 0; pos < g.size();) {
        const std::size_t start = pos;
        if (!uni::is_white_space(uni::next_char(g, pos))) p.append(g, start, pos - start);
      }
      std::size_t k = 0;
      while (k < p.size()) {
        std::size_t next = k;
        if (!is_paragraph_lead(uni::next_char(p, next))) break;
        k = next;
      }
      // Three or more line feeds are also cut down to two.
      const bool two = std::count(g.begin(), g.end(), '\n') >= 2;
      return p.substr(0, k) + (two ? "\n\n" : "\n") + p.substr(k);
    }
    // Without a sentence mark or colon before it a line break becomes a space, which the loop
    // below merges with its neighbours.
    std::replace(g.begin(), g.end(), '\n', ' ');
  }
  std::string out;
  out.reserve(g.size());
  bool in_space = false;
  for (std::size_t pos = 0; pos < g.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::next_char(g, pos);
    if (is_horizontal_space(c)) {
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out.append(g, start, pos - start);
      in_space = false;
    }
  }
  // The outer gaps border on the ends of the text, where spaces have no word to separate.
  if (edge) return std::string(uni::trim(out));
  return out;
}

bool passes_gap_tests(std::string_view g, std::string_view dictated_gap, bool inner, bool last) {
  // A character that is neither white space nor a mark would bring foreign content into the
  // result, so the whole gap is refused.
  for (std::size_t pos = 0; pos < g.size();) {
    const char32_t c = uni::next_char(g, pos);
    if (!uni::is_white_space(c) && !is_mark(c)) return false;
  }
  // The answer may neither add nor remove a question mark; the counts must be equal.
  if (std::count(g.begin(), g.end(), '?') != std::count(dictated_gap.begin(), dictated_gap.end(), '?')) return false;
  // Ellipses and, below, em dashes may be dropped but not introduced.
  if (contains_ellipsis(g) && !contains_ellipsis(dictated_gap)) return false;
  if (contains(g, "\u2014") && !contains(dictated_gap, "\u2014")) return false;
  // Words that were apart must stay apart and joined ones joined: a gap "-" cannot become " ", nor
  // the reverse.
  if (inner && has_white_space(g) != has_white_space(dictated_gap)) return false;
  if (last && !ends_sentence(uni::trim(g))) return false;
  return true;
}

}  // namespace

std::string transfer_punctuation(const WordsAndGaps& dictated, const WordsAndGaps& answer, const WordMatch& match,
                                 const ProtectedWords& protected_set, bool strip_quotes) {
  const std::size_t n = dictated.words.size();
  const std::size_t m = answer.words.size();
  // Outside the precondition the dictated text is the only safe answer.
  const bool usable = n > 0 && m > 0 && match.size() == n && dictated.gaps.size() == n + 1 &&
                      answer.gaps.size() == m + 1 &&
                      std::all_of(match.begin(), match.end(), [m](const auto& b) { return !b || *b < m; });
  // Without this fallback the loop below could index past the match or the gaps.
  if (!usable) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      text.append(dictated.gaps[i]);
      text.append(dictated.words[i]);
    }
    if (!dictated.gaps.empty()) text.append(dictated.gaps.back());
    return text;
  }
  std::string out;
  // Runs n + 1 times. Each round writes gap i and, except in the last, word i, so every dictated
  // word appears once and in order.
  for (std::size_t i = 0; i <= n; ++i) {
    const bool last = i == n;
    std::optional<std::string_view> placed;
    if (i == 0 && n > 0) {
      // Taken only when the first words are partners; otherwise the answer has other words in
      // front. An empty entry compares unequal to 0.
      if (match[0] == std::size_t{0}) placed = answer.gaps[0];
    } else if (!last) {
      // Both partners must be neighbours in the answer: entries 0 and 1 give its gap 1, while 0
      // and 2 leave a foreign word between them and give nothing.
      if (match[i - 1] && match[i] && *match[i] == *match[i - 1] + 1) placed = answer.gaps[*match[i]];
    } else if (m > 0 && match[n - 1] == m - 1) {
      placed = answer.gaps[m];
    }
    // Keeps gap and word together, so a refused gap also leaves the case of its word as dictated.
    auto keep_dictated = [&] {
      out.append(dictated.gaps[i]);
      if (!last) out.append(dictated.words[i]);
    };
    // The tests see the answer's gap as it came, before quotes are stripped and line breaks
    // shaped.
    if (!placed || !passes_gap_tests(*placed, dictated.gaps[i], i > 0 && !last, last)) {
      keep_dictated();
      continue;
    }
    const std::string g = shape_gap(*placed, i == 0 || last, strip_quotes);
    if (last) {
      // Checked again because shaping can change the ending: a full stop followed by two line
      // feeds no longer passes ends_sentence, and the dictated gap is used.
      out.append(ends_sentence(g) ? std::string_view(g) : dictated.gaps[n]);
      break;
    }
    const std::string_view dw = dictated.words[i];
    const std::string_view mw = answer.words[*match[i]];
    // Whether a sentence starts here with the new gap (ns) and with the dictated one (os); the
    // change of case below depends on both.
    const bool ns = is_sentence_start(g, i == 0);
    const bool os = is_sentence_start(dictated.gaps[i], i == 0);
    std::string_view word = dw;
    if (differs_only_in_first_letter_case(dw, mw)) {
      const char32_t c = first_char(mw);
      // A capital is accepted only where the new gap starts a sentence. Lower case is accepted
      // only where a dictated sentence start has gone: when ". " becomes ", ", "Du" may become
      // "du", unless it is protected or has an inner capital.
      if (is_upper_letter(c) && ns) {
        word = mw;
      } else if (is_lower_letter(c) && os && !ns && !protected_set.contains(uni::to_lower(dw)) &&
                 !has_inner_capital(dw)) {
        word = mw;
      }
    }
    // The new sentence break would stand before a lower-case word, so both gap and word go back to
    // the dictated form.
    if (ns && has_sentence_break(g) && is_lower_letter(first_char(word))) {
      keep_dictated();
      continue;
    }
    out.append(g);
    out.append(word);
  }
  return out;
}

std::vector<std::string> punct_refusal_labels(std::string_view dictated, std::string_view punctuated,
                                              const ProtectedWords& protected_set) {
  if (is_white_space_only(punctuated)) return {"empty"};
  std::vector<std::string> labels;
  const WordsAndGaps d = split_words_and_gaps(dictated);
  const WordsAndGaps r = split_words_and_gaps(punctuated);
  // Case is ignored here and judged below. Equal lists also mean equal length, which lets the loop
  // use one index for both.
  if (lowercased(d.words) != lowercased(r.words)) {
    labels.emplace_back("punct_words");
  } else {
    for (std::size_t i = 0; i < d.words.size(); ++i) {
      const std::string_view a = d.words[i];
      const std::string_view b = r.words[i];
      if (a == b) continue;
      // The one difference let through is the first letter's case, in a word that is neither
      // protected nor has an inner capital on either side.
      if (protected_set.contains(uni::to_lower(a)) || has_inner_capital(a) || has_inner_capital(b) ||
          !differs_only_in_first_letter_case(a, b)) {
        labels.emplace_back("punct_case");
        break;
      }
    }
  }
  for (ChangeKind kind : classify_changes(dictated, punctuated)) {
    // Line breaks are among the things the answer may change, so they are no ground for refusal.
    if (kind != ChangeKind::Newline) labels.emplace_back(change_kind_text(kind));
  }
  if (!quotes_balanced(punctuated) && quotes_balanced(dictated)) labels.emplace_back("punct_quotes");
  // std::unique removes only adjacent repeats, so the sort must come first.
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

namespace {

bool is_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool compare_nbsp_words(std::string_view dictated, std::string_view answer) {
  if (!contains_char(dictated, kNbsp)) return true;
  const WordsAndGaps d = split_words_and_gaps(dictated);
  const WordsAndGaps a = split_words_and_gaps(answer);
  const WordMatch match = lcs_match(lowercased(d.words), lowercased(a.words));
  for (std::size_t i = 1; i < d.words.size(); ++i) {
    if (!is_ascii_digits(d.words[i - 1]) || !is_ascii_digits(d.words[i])) continue;
    if (!contains_char(d.gaps[i], kNbsp) || !is_white_space_only(d.gaps[i])) continue;
    // Digit groups that are not neighbours in the answer are passed over and do not make the
    // result false.
    if (!match[i - 1] || !match[i] || *match[i] != *match[i - 1] + 1) continue;
    if (!is_white_space_only(a.gaps[*match[i]])) return false;
  }
  return true;
}

std::string carry_over_nbsp(std::string_view dictated, std::string_view answer) {
  if (!contains_char(dictated, kNbsp)) return std::string(answer);
  const WordsAndGaps d = split_words_and_gaps(dictated);
  // Not const, because its gaps are pointed at the dictated text below.
  WordsAndGaps a = split_words_and_gaps(answer);
  if (d.words.empty() || a.words.empty()) return std::string(answer);
  const WordMatch match = lcs_match(lowercased(d.words), lowercased(a.words));
  bool replaced = false;
  for (std::size_t i = 1; i < d.words.size(); ++i) {
    if (!contains_char(d.gaps[i], kNbsp)) continue;
    if (!match[i - 1] || !match[i] || *match[i] != *match[i - 1] + 1) continue;
    std::string_view& gap = a.gaps[*match[i]];
    // Only gaps that differ in nothing but their white space are swapped; if the marks differ, the
    // answer's gap stays.
    if (gap != d.gaps[i] && collapse_white_space(gap) == collapse_white_space(d.gaps[i])) {
      // The view now points into `dictated`, which must stay alive until the text has been joined.
      gap = d.gaps[i];
      replaced = true;
    }
  }
  if (!replaced) return std::string(answer);
  std::string out;
  // A no-break space takes two bytes in UTF-8 and a space one, so the result can outgrow the
  // answer; the reserve is no limit.
  out.reserve(answer.size() + 8);
  for (std::size_t k = 0; k < a.words.size(); ++k) {
    out.append(a.gaps[k]);
    out.append(a.words[k]);
  }
  out.append(a.gaps.back());
  return out;
}

PunctuationOutcome punctuate_from_answer(std::string_view dictated, std::string_view answer,
                                         const std::vector<std::string>& terms) {
  const ProtectedWords protected_set = protected_words(dictated, terms);
  const WordsAndGaps d = split_words_and_gaps(dictated);
  const WordsAndGaps a = split_words_and_gaps(answer);
  if (is_white_space_only(answer) || is_white_space_only(dictated) || d.words.empty() || a.words.empty()) return {};
  const WordMatch match = lcs_match(lowercased(d.words), lowercased(a.words));
  PunctuationOutcome outcome;
  outcome.transferred = true;
  outcome.text = transfer_punctuation(d, a, match, protected_set, false);
  // Taking only some of the gaps can leave half a pair of quotes. The second run strips quotes
  // from the answer's gaps; if the dictated text was already unbalanced, the first result stays.
  if (!quotes_balanced(outcome.text) && quotes_balanced(dictated)) {
    outcome.text = transfer_punctuation(d, a, match, protected_set, true);
  }
  outcome.labels = punct_refusal_labels(dictated, outcome.text, protected_set);
  return outcome;
}

}  // namespace kvisl
