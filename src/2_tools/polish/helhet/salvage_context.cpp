/*
 * Prepares what the sentence rebuild works from: the word alignment with its verdicts, both sides'
 * gaps without abbreviation dots, and a set of lower-cased names. The gap tests build on
 * `sentence_end_marks`, so the break that decides capitals and the strength that picks between
 * gaps agree on what ends a sentence. Words and gaps are parallel lists, gap i standing after word
 * i, and the recorded dot indexes let the rebuild put the dots back.
 */
#include "2_tools/polish/helhet/salvage_context.hpp"

#include <algorithm>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

bool all_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!uni::is_white_space(uni::next_char(text, pos))) return false;
  }
  return true;
}

bool holds(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

bool is_closing_mark(char32_t c) { return c == U'"' || c == U')' || c == U']' || c == U'»' || c == U'”'; }

// A capital counts as a name only when no sentence end, line feed or colon stands before it:
// "Anna" after a plain space is entered, after ". " it is not. The first word is skipped, since
// the start of the text may explain its capital.
void insert_name_keys(std::unordered_set<std::string>& keys, const std::vector<WordToken>& words,
                      const std::vector<std::string>& lower, const std::vector<std::string>& clean_gaps) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (starts_uppercase(words[i].text) && gap_break(checked_at(clean_gaps, i - 1)) == 0) {
      keys.insert(checked_at(lower, i));
    }
  }
}

}  // namespace

std::optional<SalvageContext> build_salvage_context(std::string_view dictated, std::string_view answer,
                                                    const TermIndex& terms,
                                                    const HearingBackedPairs& hearing_backed_pairs) {
  std::optional<WordAlignment> alignment = build_word_alignment(dictated, answer);
  if (!alignment) return std::nullopt;
  SalvageContext ctx;
  ctx.alignment = std::move(*alignment);
  WordAlignment& a = ctx.alignment;
  ctx.verdicts = edit_verdicts(a, terms, hearing_backed_pairs);
  CleanGaps dictated_gaps = neutralise_abbreviation_dots(a.dictated_words, a.dictated_gaps);
  ctx.clean_dictated_gaps = std::move(dictated_gaps.gaps);
  ctx.dictated_abbreviation_dots = std::move(dictated_gaps.dotted);
  CleanGaps answer_gaps = neutralise_abbreviation_dots(a.model_words, a.model_gaps);
  ctx.clean_answer_gaps = std::move(answer_gaps.gaps);
  ctx.answer_abbreviation_dots = std::move(answer_gaps.dotted);
  for (const std::string& term : terms.terms) ctx.name_keys.insert(uni::to_lower(term));
  insert_name_keys(ctx.name_keys, a.dictated_words, a.dictated_lower, ctx.clean_dictated_gaps);
  insert_name_keys(ctx.name_keys, a.model_words, a.model_lower, ctx.clean_answer_gaps);
  return ctx;
}

// The last word's gap is left as written, because the test needs a following word. A following
// capital or digit also keeps the dot, so `gap_break` still reads a sentence end there.
CleanGaps neutralise_abbreviation_dots(const std::vector<WordToken>& words, const std::vector<std::string>& gaps) {
  CleanGaps out{gaps, {}};
  std::vector<std::string> lower;
  for (const WordToken& w : words) lower.push_back(uni::to_lower(w.text));
  for (std::size_t c = 0; c + 1 < words.size(); ++c) {
    // Reads the untouched `gaps`, not `out.gaps`, so a dot already taken out cannot change the
    // test for a later word.
    if (!is_abbreviation_at(lower, gaps, c)) continue;
    const std::string& gap = checked_at(gaps, c);
    if (gap.empty() || gap.front() != '.') continue;
    std::string_view rest = std::string_view(gap).substr(1);
    if (!all_white_space(rest)) continue;
    if (!starts_lowercase(words[c + 1].text)) continue;
    // ". " becomes " " and ".\n" keeps its line feed; a bare "." becomes one space so that the two
    // words do not run together.
    out.gaps[c] = rest.empty() ? std::string(" ") : std::string(rest);
    out.dotted.insert(c);
  }
  return out;
}

// "Hei?! Ja" gives the one span 3 to 5. A closing mark in between is passed over but not included,
// and a run with no white space after it, as in "3.5" or at the very end of the text, gives
// nothing.
std::vector<ByteSpan> sentence_end_marks(std::string_view text) {
  std::vector<ByteSpan> marks;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c != '.' && c != '!' && c != '?') {
      uni::next_char(text, pos);
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && (text[pos] == '.' || text[pos] == '!' || text[pos] == '?')) ++pos;
    const std::size_t end = pos;
    std::size_t after = end;
    while (after < text.size()) {
      std::size_t probe = after;
      char32_t next = uni::next_char(text, probe);
      if (is_closing_mark(next)) {
        after = probe;
        continue;
      }
      if (uni::is_white_space(next)) marks.push_back({start, end});
      break;
    }
  }
  return marks;
}

// The sentence end is tested first, so ".\n" gives 1 and the next word is capitalised as a
// sentence start.
int gap_break(std::string_view gap) {
  if (!sentence_end_marks(gap).empty()) return 1;
  if (holds(gap, "\n") || holds(gap, ":")) return 2;
  return 0;
}

// Here the line feed outranks the sentence end: ".\n" gives 4, where `gap_break` gives 1.
int gap_strength(std::string_view gap) {
  if (holds(gap, "\n")) return 4;
  if (!sentence_end_marks(gap).empty()) return 3;
  if (holds(gap, ":") || holds(gap, ";")) return 2;
  if (holds(gap, ",")) return 1;
  return 0;
}

bool starts_uppercase(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = 0;
  uni::next_char(word, pos);
  // Cuts at the decoded position, so a letter of several bytes such as "Å" is tested whole.
  return is_all_caps(word.substr(0, pos));
}

bool starts_lowercase(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = 0;
  char32_t c = uni::next_char(word, pos);
  bool lower = (c >= U'a' && c <= U'z') || (c >= 0xAA && uni::is_lowercase(c));
  bool upper = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && uni::is_uppercase(c));
  return lower && !upper;
}

// The order must stay fixed, as `adds_typography` compares two results slot by slot.
std::array<MarkFlag, 3> typography_marks(std::string_view text) {
  return {{
      {reasons::dash, holds(text, "\u2013") || holds(text, "\u2014")},
      {reasons::straight_quote, holds(text, "\"")},
      {reasons::ellipsis, holds(text, "...") || holds(text, "\u2026")},
  }};
}

bool has_markup_chars(std::string_view text) { return text.find_first_of("<>[]{}|\\^~`") != std::string_view::npos; }

bool is_guarded_word(const TermIndex& terms, std::string_view word) {
  // «ett» is a number the number test does not read; «nei» answers rather than denies, but a
  // model that drops or swaps it changes what was said all the same.
  if (is_number_like(word) || word == "ett" || word == "nei" || is_negation(word)) return true;
  return terms.term_words.contains(std::string(word));
}

}  // namespace kvisl::helhet
