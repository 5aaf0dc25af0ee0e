// The sentence guard pass: the group verdicts folded into sentences, the sentence checks, the
// change budget, and the text assembled from kept and refused sentences.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/span_words.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/punct/punct.hpp"
#include "2_tools/polish/compare/compare.hpp"
#include "base/unicode.hpp"
#include "word_tests.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

struct SentenceState {
  bool kept = true;
  std::optional<std::string_view> reason;
  std::vector<std::pair<double, std::uint64_t>> changes;  // (score, changes)

  void refuse(std::string_view why) {
    if (!kept) return;
    kept = false;
    reason = why;
  }
};

std::size_t count_char(std::string_view text, char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); }

bool has_inner_uppercase(std::string_view word) {
  std::size_t pos = 0;
  if (pos < word.size()) uni::next_char(word, pos);
  while (pos < word.size()) {
    char32_t c = uni::next_char(word, pos);
    if ((c >= U'A' && c <= U'Z') || uni::is_uppercase(c)) return true;
  }
  return false;
}

// The question and exclamation marks of a sentence's gaps, each placed after the last dictated
// word before it that both texts hold (-1 before the first): a question the model turns into a
// statement, or a mark it moves to another clause, changes what was said.
using PlacedMarks = std::vector<std::pair<std::int64_t, char>>;

PlacedMarks placed_marks(const std::vector<std::string>& gaps, std::uint64_t from, std::uint64_t to,
                         const auto& kept_as_dictated, std::string_view marks = "?!") {
  PlacedMarks out;
  std::int64_t place = -1;
  for (std::uint64_t i = from; i < to; ++i) {
    if (const std::optional<std::uint64_t> d = kept_as_dictated(i)) place = static_cast<std::int64_t>(*d);
    for (const char c : checked_at(gaps, i))
      if (marks.find(c) != std::string_view::npos) out.emplace_back(place, c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every dictated mark stands in the answer at its place; marks the model adds are its own to set,
// except a question mark where the dictation ended a sentence with a full stop: a statement it
// turns into a question changes what was said as much as the other way round.
bool question_marks_kept(const WordAlignment& a, const SentencePair& pair) {
  const auto kept_dictated = [&](std::uint64_t i) -> std::optional<std::uint64_t> {
    return checked_at(a.dictated_to_model, i) ? std::optional<std::uint64_t>(i) : std::nullopt;
  };
  const PlacedMarks dictated = placed_marks(a.dictated_gaps, pair.dictated_from, pair.dictated_to, kept_dictated);
  const PlacedMarks stops = placed_marks(a.dictated_gaps, pair.dictated_from, pair.dictated_to, kept_dictated, ".");
  if (dictated.empty() && stops.empty()) return true;
  const PlacedMarks answer = placed_marks(a.model_gaps, pair.model_from, pair.model_to,
                                          [&](std::uint64_t j) { return checked_at(a.model_to_dictated, j); });
  if (!std::includes(answer.begin(), answer.end(), dictated.begin(), dictated.end())) return false;
  const auto asked_at = [](const PlacedMarks& marks, std::int64_t place) {
    return std::any_of(marks.begin(), marks.end(), [&](const auto& m) { return m.first == place && m.second == '?'; });
  };
  return std::none_of(stops.begin(), stops.end(), [&](const auto& stop) {
    return stop.first >= 0 && !asked_at(dictated, stop.first) && asked_at(answer, stop.first);
  });
}

// A full stop the model set or took away after a number, before a word the dictation already
// wrote with its capital: no sentence end of the model's own but an ordinal («3 Stykker» to
// «3. Stykker»).
bool ordinal_dot_changed(const WordAlignment& a, const SentencePair& pair) {
  for (std::uint64_t i = pair.dictated_from; i + 1 < pair.dictated_to; ++i) {
    const std::optional<std::uint64_t> j = checked_at(a.dictated_to_model, i);
    const std::optional<std::uint64_t> next = checked_at(a.dictated_to_model, i + 1);
    if (!j || !next || *next != *j + 1) continue;
    const std::string& number = checked_at(a.dictated_words, i).text;
    if (number.empty() || number.back() < '0' || number.back() > '9') continue;
    const std::string& after = checked_at(a.dictated_words, i + 1).text;
    if (!starts_uppercase(after) || checked_at(a.model_words, *next).text != after) continue;
    if (checked_at(a.model_gaps, *j).starts_with('.') != checked_at(a.dictated_gaps, i).starts_with('.')) return true;
  }
  return false;
}

bool is_sentence_mark(char c) { return c == '.' || c == '!' || c == '?'; }

// The marks that end a slice: the run of sentence and clause marks before any closing (or the next
// sentence's opening) quotes and brackets.
std::string_view end_marks(std::string_view slice) {
  std::string_view t = uni::trim_end(slice);
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (std::string_view quote : {")", "]", "\"", "»", "«", "”", "“", "("}) {
      if (!t.ends_with(quote)) continue;
      t = uni::trim_end(t.substr(0, t.size() - quote.size()));
      skipped = true;
    }
  }
  std::size_t from = t.size();
  while (from > 0 && std::string_view(".!?,;:").find(t[from - 1]) != std::string_view::npos) --from;
  return t.substr(from);
}

// The end of a sentence the dictation ended stays an end: the model may turn a full stop into an
// exclamation mark or leave it out, but not make it a clause mark, and it sets no mark beside the
// one it keeps.
bool end_mark_kept(std::string_view dictated, std::string_view answer) {
  const std::string_view d = end_marks(dictated);
  const std::string_view m = end_marks(answer);
  if (std::none_of(d.begin(), d.end(), is_sentence_mark)) return m.size() <= std::max<std::size_t>(d.size(), 1);
  return std::all_of(m.begin(), m.end(), is_sentence_mark) && m.size() <= d.size();
}

// The first sentence check that fails, or nothing.
std::optional<std::string_view> sentence_check(WordAlignment& a, std::size_t k, const TermIndex& terms) {
  const SentencePair& pair = a.sentences[k];
  SentenceSlices s = sentence_texts(a, k);
  auto dictated_marks = typography_marks(s.dictated);
  auto model_marks = typography_marks(s.answer);
  for (std::size_t m = 0; m < model_marks.size(); ++m) {
    if (model_marks[m].present && !dictated_marks[m].present) return model_marks[m].code;
  }
  if (has_markup_chars(s.answer) && !has_markup_chars(s.dictated)) return reasons::odd_character;
  if (count_char(s.dictated, '\n') != count_char(s.answer, '\n')) return reasons::line_feeds;
  for (const std::string& term : terms.terms) {
    if (s.dictated.find(term) != std::string_view::npos && s.answer.find(term) == std::string_view::npos) {
      return reasons::term_lost;
    }
  }
  if (!compare_nbsp_words(s.dictated, s.answer)) return reasons::digit_group;
  if (number_forms(s.dictated) != number_forms(s.answer) || ordinal_dot_changed(a, pair)) return reasons::number_marks;
  if (!question_marks_kept(a, pair)) return reasons::question_marks;
  if (!end_mark_kept(s.dictated, s.answer)) return reasons::end_mark;
  // The script runs in dictated order: only this sentence's steps are read.
  auto from = std::partition_point(a.script.begin(), a.script.end(),
                                   [&](const AlignOp& op) { return op.dictated < pair.dictated_from; });
  for (auto it = from; it != a.script.end() && it->dictated < pair.dictated_to; ++it) {
    const AlignOp& op = *it;
    if (op.kind != AlignKind::Keep) continue;
    const std::string& d = checked_at(a.dictated_words, op.dictated).text;
    const std::string& m = checked_at(a.model_words, op.model).text;
    if (has_inner_uppercase(d) && !is_all_caps(d) && m != d && !is_all_caps(m)) return reasons::mark_spelling;
  }
  std::size_t dictated_negations = count_negations(s.dictated);
  std::size_t let_go = 0;
  {
    auto corrected = a.context.corrected_negations.borrow();
    for (std::uint64_t i : *corrected) {
      if (i >= pair.dictated_from && i < pair.dictated_to) ++let_go;
    }
  }
  if (let_go < dictated_negations && count_negations(s.answer) == 0) return reasons::negation_lost;
  return std::nullopt;
}

// The least score of a change list, scores that are not numbers passed over.
double least_score(const std::vector<std::pair<double, std::uint64_t>>& changes) {
  double least = std::numeric_limits<double>::infinity();
  for (const auto& [score, n] : changes) {
    if (!std::isnan(score)) least = std::min(least, score);
  }
  return least;
}

std::uint64_t change_sum(const SentenceState& state) {
  std::uint64_t sum = 0;
  for (const auto& [score, n] : state.changes) sum += n;
  return sum;
}

void apply_change_budget(std::vector<SentenceState>& states, std::size_t dictated_words) {
  const std::uint64_t budget = change_budget(dictated_words);
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < states.size(); ++k) {
    if (states[k].kept && !states[k].changes.empty()) order.push_back(k);
  }
  if (order.size() >= 2) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return least_score(states[x].changes) > least_score(states[y].changes);
    });
  }
  std::uint64_t total = 0;
  for (std::size_t k : order) {
    const std::uint64_t sum = change_sum(states[k]);
    if (total + sum > budget) {
      states[k].refuse(reasons::too_many_changes);
    } else {
      total += sum;
    }
  }
}

bool ends_closed(std::string_view line) {
  for (std::string_view end : {"!", ")", ".", ":", "?", "»", "…"}) {
    if (line.ends_with(end)) return true;
  }
  return false;
}

// A short closing line after a line feed (a sign-off) keeps having no full stop.
std::string_view closing_line_model(std::string_view dictated_text, std::string_view dictated_slice,
                                    std::string_view model) {
  std::string_view trimmed = uni::trim_end(dictated_slice);
  std::size_t lf = trimmed.rfind('\n');
  std::string_view line = lf == std::string_view::npos ? trimmed : trimmed.substr(lf + 1);
  if (word_tokens(line).size() > 2 || dictated_text.find('\n') == std::string_view::npos || ends_closed(line)) {
    return model;
  }
  if (model.ends_with(".") && !model.ends_with("...")) return model.substr(0, model.size() - 1);
  return model;
}

SentencePassResult guard_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                              const HearingBackedPairs& hearing_backed_pairs, bool budgeted);

SentencePassResult unchanged(std::string_view dictated) {
  SentencePassResult r;
  r.text = std::string(dictated);
  return r;
}

}  // namespace

std::size_t count_negations(std::string_view text) { return kvisl_text::count_negation_words(text); }

SentenceSlices sentence_texts(const WordAlignment& alignment, std::size_t k) {
  const SentencePair& pair = checked_at(alignment.sentences, k);
  const bool last = k + 1 == alignment.sentences.size();
  auto bounds = [&](std::string_view text, const std::vector<WordToken>& words, std::uint64_t from,
                    std::uint64_t next_from) {
    std::size_t start = k == 0 ? 0 : checked_at(words, from).start;
    std::size_t end = last ? text.size() : checked_at(words, next_from).start;
    return checked_slice(text, start, end);
  };
  const SentencePair* next = last ? nullptr : &alignment.sentences[k + 1];
  return {bounds(alignment.dictated, alignment.dictated_words, pair.dictated_from, next ? next->dictated_from : 0),
          bounds(alignment.answer, alignment.model_words, pair.model_from, next ? next->model_from : 0)};
}

std::uint64_t change_budget(std::size_t dictated_words) { return std::max<std::uint64_t>(dictated_words / 25, 1); }

SentencePassResult sentence_guard_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                       const HearingBackedPairs& hearing_backed_pairs) {
  return guard_pass(dictated, answer, terms, hearing_backed_pairs, true);
}

SentencePassResult sentence_guard_pass_without_budget(std::string_view dictated, std::string_view answer,
                                                      const TermIndex& terms,
                                                      const HearingBackedPairs& hearing_backed_pairs) {
  return guard_pass(dictated, answer, terms, hearing_backed_pairs, false);
}

namespace {

SentencePassResult guard_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                              const HearingBackedPairs& hearing_backed_pairs, bool budgeted) {
  std::string_view trimmed = uni::trim(dictated);
  std::string_view leading = dictated.substr(0, dictated.size() - uni::trim_start(dictated).size());
  std::string_view trailing = dictated.substr(uni::trim_end(dictated).size());
  if (word_tokens(trimmed).empty()) return unchanged(dictated);

  std::optional<WordAlignment> built = build_word_alignment(dictated, answer);
  if (!built) {
    SentencePassResult r = unchanged(dictated);
    r.kept = {0};
    r.reasons = {reasons::empty_answer};
    r.sentences_total = 1;
    return r;
  }
  WordAlignment& a = *built;
  std::vector<SentenceState> states(a.sentences.size());

  std::vector<EditVerdict> verdicts = edit_verdicts(a, terms, hearing_backed_pairs);
  const std::uint64_t last_dictated = a.dictated_words.size() - 1;
  for (std::size_t g = 0; g < std::min(a.groups.size(), verdicts.size()); ++g) {
    const EditGroup& group = a.groups[g];
    const EditVerdict& v = verdicts[g];
    std::uint64_t position = group.dictated.empty() ? std::min(group.anchor, last_dictated) : group.dictated.front();
    check_guard_deadline();
    const std::size_t k = sentence_at(a.sentences, position);
    SentenceState& state = states[k];
    if (v.changes != 0) state.changes.emplace_back(v.score, v.changes);
    if (!v.accepted) state.refuse(v.reason.value_or(std::string_view{}));
  }

  for (std::size_t k = 0; k < states.size(); ++k) {
    if (!states[k].kept) continue;
    if (std::optional<std::string_view> why = sentence_check(a, k, terms)) states[k].refuse(*why);
  }
  if (budgeted) apply_change_budget(states, a.dictated_words.size());

  SentencePassResult r;
  std::string joined;
  for (std::size_t k = 0; k < states.size(); ++k) {
    const bool last = k + 1 == states.size();
    ++r.sentences_total;
    r.kept.push_back(states[k].kept ? 1 : 0);
    r.reasons.push_back(states[k].kept ? std::nullopt : states[k].reason);
    SentenceSlices s = sentence_texts(a, k);
    if (!states[k].kept) {
      joined += last ? uni::trim_end(s.dictated) : s.dictated;
      continue;
    }
    ++r.sentences_kept;
    r.changes_kept += change_sum(states[k]);
    if (!last) {
      joined += carry_over_nbsp(s.dictated, s.answer);
      continue;
    }
    std::string_view model = closing_line_model(a.dictated, s.dictated, uni::trim_end(s.answer));
    joined += carry_over_nbsp(s.dictated, model);
  }
  r.text = std::string(leading);
  r.text += uni::trim(joined);
  r.text += trailing;
  return r;
}

}  // namespace

}  // namespace kvisl::helhet
