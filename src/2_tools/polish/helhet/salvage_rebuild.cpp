// The sentence rebuild: a refused sentence written anew from its acceptable edits, with the gaps,
// capitals and abbreviation dots that make the mixed wording read as one text.
#include <algorithm>
#include <unordered_map>

#include "2_tools/polish/compare/compare.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;
using Origin = KeepItem::Origin;

// Spans longer than this are judged by the hesitation test alone.
constexpr std::uint64_t kMaxJudgedSpan = 16;

std::size_t count_line_feeds(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool rebuild_has_inner_uppercase(std::string_view word) {
  std::size_t pos = 0;
  if (pos < word.size()) uni::next_char(word, pos);
  while (pos < word.size()) {
    char32_t c = uni::next_char(word, pos);
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && uni::is_uppercase(c))) return true;
  }
  return false;
}

// The strongest gap of gaps[from..=to]; the later one on a tie; empty when the range is.
std::string strongest_gap(const std::vector<std::string>& gaps, std::uint64_t from, std::uint64_t to) {
  std::string best;
  if (to < from) return best;
  int best_strength = -1;
  for (std::uint64_t i = from;; ++i) {
    const std::string& gap = checked_at(gaps, i);
    const int strength = gap_strength(gap);
    if (strength >= best_strength) {
      best_strength = strength;
      best = gap;
    }
    if (i == to) break;
  }
  return best;
}

// A typographic mark of `candidate` that `reference` lacks.
bool adds_typography(std::string_view candidate, std::string_view reference) {
  auto c = typography_marks(candidate);
  auto r = typography_marks(reference);
  for (std::size_t m = 0; m < c.size(); ++m) {
    if (c[m].present && !r[m].present) return true;
  }
  return false;
}

std::string first_char_mapped(std::string_view word, bool upper) {
  if (word.empty()) return std::string();
  std::size_t pos = 0;
  uni::next_char(word, pos);
  std::string out = upper ? uni::to_upper(word.substr(0, pos)) : uni::to_lower(word.substr(0, pos));
  out += word.substr(pos);
  return out;
}

// The gap slots in their assembled form: an absent slot is a single space.
std::string_view slot_text(const std::vector<std::optional<std::string>>& slots, std::size_t p) {
  const std::optional<std::string>& slot = checked_at(slots, p);
  return slot ? std::string_view(*slot) : std::string_view(" ");
}

}  // namespace

bool is_lowercase_word(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = 0;
  char32_t c = uni::next_char(word, pos);
  const bool letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && uni::is_alphabetic(c));
  return letter && starts_lowercase(word) && uni::to_lower(word) == word;
}

bool is_title_case(std::string_view word) {
  if (!starts_uppercase(word)) return false;
  std::size_t pos = 0;
  uni::next_char(word, pos);
  std::string_view rest = word.substr(pos);
  return uni::to_lower(rest) == rest;
}

std::string capitalise_word(std::string_view word) { return first_char_mapped(word, true); }
std::string decapitalise_word(std::string_view word) { return first_char_mapped(word, false); }

void mark_droppable_spans(GuardContext& ctx, std::uint64_t from, std::uint64_t to,
                          std::unordered_set<std::uint64_t>& droppable) {
  if (from >= to) return;
  for (std::uint64_t len = to - from; len >= 1; --len) {
    for (std::uint64_t s = from; s + len <= to; ++s) {
      const SpanVerdict verdict = judge_removed_span(ctx, s, s + len, false);
      if (!verdict.accepted) continue;
      const bool plain = std::all_of(verdict.kinds.begin(), verdict.kinds.end(), [](RemovalKind kind) {
        return kind == RemovalKind::Repetition || kind == RemovalKind::Fragment || kind == RemovalKind::Hesitation ||
               kind == RemovalKind::Filler;
      });
      if (!plain) continue;
      for (std::uint64_t i = s; i < s + len; ++i) droppable.insert(i);
      mark_droppable_spans(ctx, from, s, droppable);
      mark_droppable_spans(ctx, s + len, to, droppable);
      return;
    }
  }
}

namespace {

bool is_end_mark(char c) { return c == '.' || c == '!' || c == '?'; }
bool is_clause_mark(char c) { return c == ',' || c == ';' || c == ':'; }

// A full stop right after digits with nothing but spaces after it.
bool is_ordinal_dot(std::string_view word, std::string_view gap) {
  if (word.empty() || word.back() < '0' || word.back() > '9' || !gap.starts_with('.')) return false;
  const std::string_view rest = gap.substr(1);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' '; });
}

// The abbreviation's dot and the gap after it: the word's own gap as written where the slot is
// its cleaned gap (*f.eks.* stays unspaced), else the dot before the slot.
std::string dotted_gap(std::string_view slot, std::string_view clean, std::string_view written) {
  if (slot == clean) return std::string(written);
  return "." + std::string(slot);
}

// The rebuilt sentence ends with the dictated sentence's own end mark, when it had one: an added
// sentence that was refused must not leave its mark behind, and a question stays one.
std::string keep_end_mark(std::string out, std::string_view dictated_slice) {
  const std::string_view dictated = uni::trim_end(dictated_slice);
  std::size_t d = dictated.size();
  while (d > 0 && is_end_mark(dictated[d - 1])) --d;
  const std::string_view own = dictated.substr(d);
  if (own.empty() || d == 0) return out;
  const std::size_t body = uni::trim_end(out).size();
  std::size_t o = body;
  while (o > 0 && is_end_mark(out[o - 1])) --o;
  if (std::string_view(out).substr(o, body - o) == own || o == 0) return out;
  // The clause marks the model left at the end go with its end: one mark ends the sentence.
  while (o > 0 && is_clause_mark(out[o - 1])) --o;
  if (o == 0) return out;
  // Behind a closing mark the end is the model's to place.
  const std::string_view stem = std::string_view(out).substr(0, o);
  for (std::string_view closing : {")", "\"", "»", "”"}) {
    if (stem.ends_with(closing)) return out;
  }
  return out.substr(0, o) + std::string(own) + out.substr(body);
}

}  // namespace

std::vector<KeepItem> rebuild_keep_list(SalvageContext& ctx, std::size_t k, bool strict) {
  WordAlignment& a = ctx.alignment;
  const SentencePair& pair = checked_at(a.sentences, k);
  const std::uint64_t n = a.dictated_words.size();
  if (n == 0) throw GuardFault("rebuild without dictated words");
  // Only the steps at this sentence's dictated words and right after them can hold its words or
  // open its groups (a group of added words stands at the dictated word after its anchor); the
  // script and the groups are in dictated order.
  std::vector<KeepItem> items;
  const auto from = std::partition_point(a.script.begin(), a.script.end(),
                                         [&](const AlignOp& op) { return op.dictated < pair.dictated_from; });
  for (std::uint64_t s = static_cast<std::uint64_t>(from - a.script.begin());
       s < a.script.size() && a.script[s].dictated <= pair.dictated_to; ++s) {
    const AlignOp& op = a.script[s];
    if (op.kind == AlignKind::Keep) {
      if (op.dictated >= pair.dictated_from && op.dictated < pair.dictated_to) items.push_back({Origin::Answer, op.model});
      continue;
    }
    const auto found = std::lower_bound(a.groups.begin(), a.groups.end(), s,
                                        [](const EditGroup& g, std::uint64_t step) { return g.first_step < step; });
    if (found == a.groups.end() || found->first_step != s) continue;
    const EditGroup& group = *found;
    const std::uint64_t position = group.dictated.empty() ? std::min(group.anchor, n - 1) : group.dictated.front();
    if (sentence_at(a.sentences, position) != k) continue;
    const EditVerdict& verdict = checked_at(ctx.verdicts, static_cast<std::size_t>(found - a.groups.begin()));
    const bool refused = !verdict.accepted || (strict && verdict.changes != 0);
    if (!refused) {
      for (std::uint64_t j : group.model) items.push_back({Origin::Answer, j});
      continue;
    }
    if (group.dictated.empty()) continue;  // the added words go
    if (!group.model.empty()) {
      for (std::uint64_t i : group.dictated) {
        if (!is_hesitation_sound(checked_at(a.dictated_lower, i))) items.push_back({Origin::Dictated, i});
      }
      continue;
    }
    std::unordered_set<std::uint64_t> droppable;
    const std::uint64_t first = group.dictated.front();
    const std::uint64_t last = group.dictated.back();
    if (last < first) throw GuardFault("edit group out of order");
    if (last - first + 1 > kMaxJudgedSpan) {
      for (std::uint64_t i = first; i <= last; ++i) {
        if (is_hesitation_sound(checked_at(a.context.dictated_lower, i))) droppable.insert(i);
      }
    } else {
      mark_droppable_spans(a.context, first, last + 1, droppable);
    }
    for (std::uint64_t i : group.dictated) {
      if (!droppable.contains(i)) items.push_back({Origin::Dictated, i});
    }
  }
  return items;
}

namespace {

// A sentence of which fewer than half the model's words are dictated words in their order is
// its own rewrite, not the dictation with edits: its accepted pieces are chance likenesses (a
// word in a shuffle that sounds like the one it stands for) and none of them is saved.
bool is_own_rewrite(const WordAlignment& a, const SentencePair& pair) {
  std::uint64_t kept = 0;
  for (std::uint64_t j = pair.model_from; j < pair.model_to; ++j) {
    if (checked_at(a.model_to_dictated, j)) ++kept;
  }
  return 2 * kept < pair.model_to - pair.model_from;
}

// One sentence's rebuild: its kept words and the gap slot after each.
struct Rebuild {
  const SalvageContext& ctx;
  const WordAlignment& a;
  const SentencePair& pair;
  const std::size_t k;
  const std::vector<KeepItem> items;
  const std::string_view dictated_slice;
  const std::vector<std::string>& dgaps;
  const std::vector<std::string>& agaps;
  std::vector<std::optional<std::string>> slots;
};

// The gap between two answer words that stand side by side in the keep list.
std::string answer_neighbour_gap(const Rebuild& r, const KeepItem& x, const KeepItem& y) {
  const WordAlignment& a = r.a;
  const SentencePair& pair = r.pair;
  const std::optional<std::uint64_t> d = checked_at(a.model_to_dictated, x.index);
  const std::optional<std::uint64_t> d_next = checked_at(a.model_to_dictated, y.index);
  const bool aligned = d && d_next && *d_next == *d + 1;
  // The model's gap stands between two of its words it wrote side by side, and between two
  // dictated neighbours only where it also kept a word beside them (or they stand at the
  // sentence's edge): a mark set in a stretch it wrote otherwise (words put between, the words
  // around taken elsewhere, as in a shuffled answer) belongs to its own wording and goes with it.
  const auto kept_beside = [&](std::int64_t j, std::int64_t i) {
    const bool outside_answer =
        j < static_cast<std::int64_t>(pair.model_from) || j >= static_cast<std::int64_t>(pair.model_to);
    const bool outside_dictated =
        i < static_cast<std::int64_t>(pair.dictated_from) || i >= static_cast<std::int64_t>(pair.dictated_to);
    if (outside_answer || outside_dictated) return outside_answer && outside_dictated;
    const std::optional<std::uint64_t> at = checked_at(a.model_to_dictated, static_cast<std::uint64_t>(j));
    return at && *at == static_cast<std::uint64_t>(i);
  };
  std::string candidate;
  if (y.index == x.index + 1) {
    candidate = checked_at(r.agaps, x.index);
    if (aligned && !(kept_beside(static_cast<std::int64_t>(x.index) - 1, static_cast<std::int64_t>(*d) - 1) ||
                     kept_beside(static_cast<std::int64_t>(y.index) + 1, static_cast<std::int64_t>(*d_next) + 1)))
      candidate = checked_at(r.dgaps, *d);
  } else {
    candidate = aligned ? checked_at(r.dgaps, *d) : strongest_gap(r.agaps, x.index, y.index - 1);
  }
  if (aligned) {
    const std::string& dictated_gap = checked_at(r.dgaps, *d);
    if (adds_typography(candidate, r.dictated_slice) ||
        (has_markup_chars(candidate) && !has_markup_chars(r.dictated_slice)) ||
        count_line_feeds(candidate) != count_line_feeds(dictated_gap)) {
      candidate = dictated_gap;
    }
  } else if (adds_typography(candidate, r.dictated_slice)) {
    candidate = " ";
  }
  return candidate;
}

void set_same_origin_gaps(Rebuild& r) {
  for (std::size_t p = 0; p + 1 < r.items.size(); ++p) {
    const KeepItem& x = r.items[p];
    const KeepItem& y = r.items[p + 1];
    if (x.origin != y.origin) continue;
    if (y.index <= x.index) throw GuardFault("keep list out of order");
    if (x.origin == Origin::Dictated)
      r.slots[p] = y.index == x.index + 1 ? checked_at(r.dgaps, x.index) : strongest_gap(r.dgaps, x.index, y.index - 1);
    else
      r.slots[p] = answer_neighbour_gap(r, x, y);
  }
}

// Restored dictated words keep the dictation's gaps on both sides: the model's marks belong to
// its own wording, and set beside dictated words they end clauses the dictation did not end and
// drop the ends it had.
void set_dictated_run_gaps(Rebuild& r) {
  const std::vector<KeepItem>& items = r.items;
  for (std::size_t pa = 0; pa < items.size();) {
    if (items[pa].origin != Origin::Dictated) {
      ++pa;
      continue;
    }
    std::size_t pb = pa;
    while (pb + 1 < items.size() && items[pb + 1].origin == Origin::Dictated) ++pb;
    const std::uint64_t f = items[pa].index;
    const std::uint64_t l = items[pb].index;
    const std::string prev = f == 0 ? std::string() : checked_at(r.dgaps, f - 1);
    const std::string next = checked_at(r.dgaps, l);
    const bool before = pa > 0;
    const bool after = pb + 1 < items.size();
    if (before && checked_at(items, pa - 1).origin != Origin::Answer) throw GuardFault("run after a dictated item");
    if (after && checked_at(items, pb + 1).origin != Origin::Answer) throw GuardFault("run before a dictated item");
    if (before) r.slots[pa - 1] = prev;
    r.slots[pb] = next;
    pa = pb + 1;
  }
}

// After a last answer word: the answer's last gap in the last sentence, else the strongest answer
// gap from that word to the sentence's last answer word.
void set_closing_gap(Rebuild& r) {
  if (r.items.back().origin != Origin::Answer || r.slots.back()) return;
  if (r.agaps.empty()) throw GuardFault("answer without gaps");
  const bool last_sentence = r.k + 1 == r.a.sentences.size();
  if (last_sentence) {
    r.slots.back() = r.agaps.back();
    return;
  }
  const std::uint64_t from = r.items.back().index;
  if (r.pair.model_to == 0 || from > r.pair.model_to - 1)
    r.slots.back() = std::string();
  else
    r.slots.back() = strongest_gap(r.agaps, from, r.pair.model_to - 1);
}

// What stands before the text's first word, kept in the first sentence only.
std::string text_lead(const Rebuild& r) {
  if (r.k != 0) return {};
  if (r.items.front().origin == Origin::Dictated)
    return std::string(checked_slice(r.a.dictated, 0, checked_at(r.a.dictated_words, 0).start));
  return std::string(checked_slice(r.a.answer, 0, checked_at(r.a.model_words, 0).start));
}

// The break before item `p`: 1 where a sentence ends before it, as `gap_break` tells.
int break_before(const Rebuild& r, std::size_t p, std::string_view previous_word) {
  if (p > 0) {
    const int brk = gap_break(slot_text(r.slots, p - 1));
    // "14. mars": the full stop of a date or an ordinal ends no sentence.
    return brk == 1 && is_ordinal_dot(previous_word, slot_text(r.slots, p - 1)) ? 2 : brk;
  }
  if (r.k > 0) {
    if (r.pair.model_from == 0) throw GuardFault("later sentence at the first answer word");
    const std::string& gap = checked_at(r.agaps, r.pair.model_from - 1);
    const int brk = gap_break(gap);
    return brk == 1 && is_ordinal_dot(checked_at(r.a.model_words, r.pair.model_from - 1).text, gap) ? 2 : brk;
  }
  return starts_uppercase(checked_at(r.a.model_words, 0).text) ? 1 : 2;
}

// An answer word in the case its new place asks for; the dictated spelling where the dictation
// wrote it with inner capitals.
std::string answer_word(const Rebuild& r, std::uint64_t j, int brk) {
  const WordAlignment& a = r.a;
  const std::string& own = checked_at(a.model_words, j).text;
  std::string w = own;
  const std::optional<std::uint64_t> d = checked_at(a.model_to_dictated, j);
  if (d) {
    const std::string& dt = checked_at(a.dictated_words, *d).text;
    if (rebuild_has_inner_uppercase(dt) && !is_all_caps(dt) && !is_all_caps(w) && dt != w) w = dt;
  }
  const int own_break = j > 0 ? gap_break(checked_at(r.agaps, j - 1)) : (starts_uppercase(own) ? 1 : 0);
  if (brk == 1) {
    if (is_lowercase_word(w)) w = capitalise_word(w);
  } else if (brk == 0 && own_break == 1 && is_title_case(w)) {
    bool stands = r.ctx.name_keys.contains(checked_at(a.model_lower, j));
    if (!stands && d && *d > 0) {
      stands = !starts_lowercase(checked_at(a.dictated_words, *d).text) && gap_break(checked_at(r.dgaps, *d - 1)) != 1;
    }
    if (!stands) w = decapitalise_word(w);
  }
  return w;
}

std::string dictated_word(const Rebuild& r, std::uint64_t i, int brk) {
  std::string w = checked_at(r.a.dictated_words, i).text;
  if (brk == 1) {
    if (is_lowercase_word(w)) w = capitalise_word(w);
  } else if (brk == 0 && is_title_case(w) && (i == 0 || gap_break(checked_at(r.dgaps, i - 1)) == 1) &&
             !r.ctx.name_keys.contains(checked_at(r.a.dictated_lower, i))) {
    w = decapitalise_word(w);
  }
  return w;
}

// The gap after item `p`, with the abbreviation dot of the word before it.
std::string gap_after(const Rebuild& r, std::size_t p) {
  const KeepItem& item = r.items[p];
  const std::string_view slot = slot_text(r.slots, p);
  if (item.origin == Origin::Answer) {
    const std::uint64_t j = item.index;
    if (r.ctx.answer_abbreviation_dots.contains(j)) return dotted_gap(slot, r.agaps[j], r.a.model_gaps[j]);
    // A kept word followed by the dictation's own gap takes that gap's abbreviation dot too.
    const std::optional<std::uint64_t> d = checked_at(r.a.model_to_dictated, j);
    if (d && r.ctx.dictated_abbreviation_dots.contains(*d) && slot == r.dgaps[*d])
      return dotted_gap(slot, r.dgaps[*d], r.a.dictated_gaps[*d]);
  } else if (r.ctx.dictated_abbreviation_dots.contains(item.index)) {
    return dotted_gap(slot, r.dgaps[item.index], r.a.dictated_gaps[item.index]);
  }
  return std::string(slot);
}

std::string assemble_sentence(const Rebuild& r) {
  std::string out = text_lead(r);
  std::string previous_word;
  for (std::size_t p = 0; p < r.items.size(); ++p) {
    const KeepItem& item = r.items[p];
    const int brk = break_before(r, p, previous_word);
    std::string w = item.origin == Origin::Answer ? answer_word(r, item.index, brk) : dictated_word(r, item.index, brk);
    out += w;
    previous_word = std::move(w);
    out += gap_after(r, p);
  }
  return out;
}

}  // namespace

std::optional<std::string> rebuild_sentence(SalvageContext& ctx, std::size_t k, bool strict) {
  const WordAlignment& a = ctx.alignment;
  const SentencePair& pair = checked_at(a.sentences, k);
  if (is_own_rewrite(a, pair)) return std::nullopt;
  std::vector<KeepItem> items = rebuild_keep_list(ctx, k, strict);
  if (std::none_of(items.begin(), items.end(), [](const KeepItem& it) { return it.origin == Origin::Answer; })) {
    return std::nullopt;
  }
  const std::size_t count = items.size();
  Rebuild r{.ctx = ctx,
            .a = a,
            .pair = pair,
            .k = k,
            .items = std::move(items),
            .dictated_slice = sentence_texts(a, k).dictated,
            .dgaps = ctx.clean_dictated_gaps,
            .agaps = ctx.clean_answer_gaps,
            .slots = std::vector<std::optional<std::string>>(count)};
  set_same_origin_gaps(r);
  set_dictated_run_gaps(r);
  set_closing_gap(r);
  return keep_end_mark(assemble_sentence(r), r.dictated_slice);
}

}  // namespace kvisl::helhet

namespace kvisl::helhet {
namespace {

using Marks = std::vector<std::string>;

Marks marks_of(std::string_view gap) {
  Marks out;
  for (const Token& t : tokenize_for_compare(gap)) {
    const std::string_view piece = gap.substr(t.start, t.end - t.start);
    if (punctuation_class(piece)) out.emplace_back(piece);
  }
  return out;
}

// The marks that end or question something; the clause marks are the model's to set.
Marks weighty_marks(Marks marks) {
  std::erase_if(marks, [](const std::string& m) { return m == "," || m == ";" || m == ":"; });
  return marks;
}

}  // namespace

bool rebuild_is_faithful(SalvageContext& ctx, std::size_t k, bool strict, std::string_view rebuilt) {
  const WordAlignment& a = ctx.alignment;
  const SentencePair& pair = checked_at(a.sentences, k);
  const std::vector<KeepItem> items = rebuild_keep_list(ctx, k, strict);
  // The rebuilt words with the marks after each.
  std::vector<std::string> words;
  std::vector<Marks> after;
  for (const Token& t : tokenize_for_compare(rebuilt)) {
    const std::string_view piece = rebuilt.substr(t.start, t.end - t.start);
    if (punctuation_class(piece)) {
      if (!after.empty()) after.back().emplace_back(piece);
      continue;
    }
    words.push_back(uni::to_lower(piece));
    after.emplace_back();
  }
  if (words.size() != items.size() || items.empty()) return false;
  const auto dmarks = [&](std::uint64_t i) { return marks_of(checked_at(a.dictated_gaps, i)); };
  const auto mmarks = [&](std::uint64_t j) { return marks_of(checked_at(a.model_gaps, j)); };
  const Marks sentence_end = dmarks(pair.dictated_to - 1);
  for (std::size_t p = 0; p < items.size(); ++p) {
    const KeepItem& item = items[p];
    const bool answer = item.origin == Origin::Answer;
    const std::optional<std::uint64_t> d =
        answer ? checked_at(a.model_to_dictated, item.index) : std::optional<std::uint64_t>(item.index);
    if (words[p] != (answer ? checked_at(a.model_lower, item.index) : checked_at(a.dictated_lower, item.index)) &&
        !(d && words[p] == checked_at(a.dictated_lower, *d)))
      return false;
    const KeepItem* next = p + 1 < items.size() ? &items[p + 1] : nullptr;
    std::vector<Marks> allowed;
    // The dictation's own marks after this word, or after the words dropped between it and the next.
    if (d) {
      const std::uint64_t to = next && next->origin == Origin::Dictated ? next->index : *d + 1;
      for (std::uint64_t i = *d; i < std::max(to, *d + 1); ++i) allowed.push_back(dmarks(i));
    }
    if (next && next->origin == Origin::Dictated && next->index > 0) allowed.push_back(dmarks(next->index - 1));
    if (answer) {
      const std::uint64_t j = item.index;
      const bool beside = next && next->origin == Origin::Answer && next->index == j + 1;
      const std::optional<std::uint64_t> next_d = beside ? checked_at(a.model_to_dictated, j + 1) : std::nullopt;
      // The model's marks where it wrote the next word beside this one: between two words it kept
      // in place only its clause marks may differ from the dictation's.
      if (!d || (beside && (!next_d || (*next_d == *d + 1 && weighty_marks(mmarks(j)) == weighty_marks(dmarks(*d))))))
        allowed.push_back(mmarks(j));
      if (!d && !next) allowed.push_back(sentence_end);
    }
    Marks got = after[p];
    if (!next) {
      // The sentence ends with the dictation's end mark.
      if (weighty_marks(got) != weighty_marks(sentence_end)) return false;
      continue;
    }
    if (std::find(allowed.begin(), allowed.end(), got) == allowed.end()) return false;
  }
  return true;
}

}  // namespace kvisl::helhet
