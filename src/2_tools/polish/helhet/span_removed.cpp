// The removed-span verdict and the four checks it runs on each window of a removed range.
#include <algorithm>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/span_words.hpp"
#include "2_tools/polish/punct/hesitation.hpp"

namespace kvisl::helhet {
namespace {

using WordViews = std::vector<std::string_view>;

// The first reason a check sets stays; later ones do not replace it.
struct Pending {
  // Stays empty until a check sets it. judge_removed_span reads it after no check has accepted or
  // refused and no split has been accepted.
  std::string_view reason;
  void set(std::string_view r) {
    if (reason.empty()) reason = r;
  }
};

// Next passes the window on to the following check; Accept and Refuse both end the judgement at
// once, so later checks and windows are not tried.
enum class Outcome { Next, Accept, Refuse };

struct CheckResult {
  Outcome outcome = Outcome::Next;
  // Read on Accept alone; for Next and Refuse the value carries no meaning.
  RemovalKind kind = RemovalKind::Repetition;
  std::string_view reason;
};

CheckResult accept(RemovalKind kind) { return {Outcome::Accept, kind, {}}; }
CheckResult refuse_removal(std::string_view reason) { return {Outcome::Refuse, RemovalKind::Repetition, reason}; }
CheckResult next() { return {}; }

SpanVerdict accepted(std::vector<RemovalKind> kinds) { return {std::move(kinds), true, {}}; }
SpanVerdict refused(std::string_view reason) { return {{}, false, reason}; }


// The views borrow from the given strings, so the vector must outlive the result and stay
// unchanged.
WordViews views(const std::vector<std::string>& words) { return WordViews(words.begin(), words.end()); }

bool skipped(const GuardContext& ctx, std::uint64_t i) {
  return is_hesitation_sound(ctx.dictated_lower[i]) || ctx.fragment_words.contains(i);
}

bool same_class(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  return word_class(a) == word_class(b);
}

// The answer index of the last kept pair before span_start; kept pairs ascend in dictated index.
std::optional<std::uint64_t> anchor_answer_index(const GuardContext& ctx) {
  // The binary search depends on the ascending order. It compares with ctx.span_start, the start
  // of the whole removed range, so shifted windows and split halves all share one anchor.
  auto it = std::partition_point(ctx.kept_pairs.begin(), ctx.kept_pairs.end(),
                                 [&](const auto& p) { return p.first < ctx.span_start; });
  if (it == ctx.kept_pairs.begin()) return std::nullopt;
  return std::prev(it)->second;
}

// ---- Filler walk: 1 only fillers, 0 a filler with meaning, 2 not only fillers ----

int altsa_code(const GuardContext& ctx) {
  // The gap at index g is the text after answer word g. The scan starts right after the anchor, or
  // at gap 0 without one, and the first sentence end decides: a question mark gives 1, while a
  // full stop, exclamation mark, newline or no mark at all gives 0.
  std::optional<std::uint64_t> anchor = anchor_answer_index(ctx);
  std::uint64_t from = anchor.value_or(0);
  if (from >= ctx.model_gaps.size()) return 0;
  for (std::uint64_t g = from; g < ctx.model_gaps.size(); ++g) {
    for (char c : ctx.model_gaps[g]) {
      if (c == '?') return 1;
      if (c == '.' || c == '!' || c == '\n') return 0;
    }
  }
  return 0;
}

int phrase_end_code(const GuardContext& ctx) {
  std::optional<std::uint64_t> anchor = anchor_answer_index(ctx);
  // With no kept word before the range there is no answer sentence that could have ended, so the
  // phrase counts as filler. An anchor in the last gap gives 0, because nothing follows it in the
  // answer.
  if (!anchor) return 1;
  if (*anchor + 1 >= ctx.model_gaps.size()) return 0;
  const std::string& gap = ctx.model_gaps[*anchor];
  return gap.find_first_of(".!?\n") != std::string::npos ? 0 : 1;
}

// Walks the window left to right and stops at the first word that settles the answer. The
// neighbours it looks at may lie outside the window, so two windows over equal words can give
// different codes.
int filler_walk(const GuardContext& ctx, SpanWindow w) {
  const std::vector<std::string>& words = ctx.dictated_lower;
  const std::uint64_t n = words.size();
  std::uint64_t i = w.from;
  while (i < w.to) {
    const std::string& word = words[i];
    if (skipped(ctx, i)) {
      ++i;
      continue;
    }
    // Sizes are in bytes: both liksom and altså take 6, since å is two bytes in UTF-8. Any other
    // length can only begin the three-word phrase, so this test also keeps the reads of words[i +
    // 1] and words[i + 2] below inside the vector.
    if (i + 3 > n && word.size() != 6) return 2;
    if (word.size() == 6) {
      if (word == "liksom") {
        if (i > 0 && words[i - 1] == "på") return 0;
        ++i;
        continue;
      }
      if (word == "altså") {
        // Before one of the listed verbs, altså passes as filler only if the answer's sentence
        // turns out to be a question.
        if (i + 1 < n && word_in_list(word_lists::altsa_verbs, words[i + 1]) && altsa_code(ctx) != 1) return 0;
        ++i;
        continue;
      }
      return 2;
    }
    // The phrase must lie wholly inside the window; one that runs past w.to is not a filler
    // removal.
    if (!(word == "på" && words[i + 1] == "en" && words[i + 2] == "måte" && i + 3 <= w.to)) return 2;
    bool filler = true;
    // The word after the phrase decides. A clause opener always gives it meaning. After a copula
    // word, so does a following word that is neither closed-class, a hesitation nor a negation,
    // because the phrase then qualifies what the copula links to.
    if (i + 3 < n) {
      const std::string& after = words[i + 3];
      bool open = !word_in_list(word_lists::clause_openers, after);
      if (i > 0 && word_in_list(word_lists::copula_words, words[i - 1])) {
        filler = (is_closed_class_word(after) || is_hesitation_sound(after)) ? open : open && is_negation(after);
      } else {
        filler = open;
      }
    }
    if (!filler) return 0;
    // A phrase that closes the window is settled by the answer's punctuation after the anchor, not
    // by the words around it.
    if (i + 3 == w.to) return phrase_end_code(ctx);
    i += 3;
  }
  return 1;
}

// ---- The four window checks ----

CheckResult repetition_check(const GuardContext& ctx, SpanWindow w) {
  // Compares the window's words with equally many words on either side. A match of two or more
  // words is accepted outright; a single doubled word must also pass the emphasis and grammar
  // tests, since it may have been meant.
  const std::vector<std::string>& words = ctx.dictated_lower;
  std::vector<std::string> cw = span_word_copies(ctx, w.from, w.to);
  if (cw.empty() || cw.size() > 8) return next();
  if (word_in_list(word_lists::discourse_particles, cw.front()) ||
      word_in_list(word_lists::discourse_particles, cw.back())) {
    return next();
  }
  std::vector<std::string> after = next_words_after(ctx, w.to, cw.size(), is_filler_particle);
  std::vector<std::string> before;
  // Collected nearest first, hence the reversal below. Filler particles and fragments do not count
  // towards the length, so a word said twice with a hesitation between still matches.
  for (std::uint64_t i = w.from; i > 0 && before.size() < cw.size(); --i) {
    const std::string& word = words[i - 1];
    if (is_filler_particle(word) || ctx.fragment_words.contains(i - 1)) continue;
    before.push_back(word);
  }
  std::reverse(before.begin(), before.end());
  if (after != cw && before != cw) return next();
  if (cw.size() >= 2) return accept(RemovalKind::Repetition);

  const std::string& rep = cw.front();
  // p1 and p2 become the first and second copy of the word. If the earlier copy matched, the
  // window holds the second one and p1 moves back; otherwise p2 moves forward to the next copy.
  std::uint64_t pw = span_word_indexes(ctx, w.from, w.to).front();
  std::uint64_t p1 = pw;
  std::uint64_t p2 = pw;
  if (before.size() == 1 && before.front() == rep) {
    p1 = find_word_before(words, rep, pw, 0).value_or(0);
  } else {
    for (std::uint64_t i = pw + 1; i < words.size(); ++i) {
      if (words[i] == rep) {
        p2 = i;
        break;
      }
    }
  }
  // The comma matters for content words alone; the other three classes are refused with or without
  // one.
  if (word_in_list(word_lists::emphasis_words, rep) || is_negation(rep) || is_number_word(rep) ||
      (is_content_word(rep) && comma_between(ctx, p1, p2))) {
    return refuse_removal(reasons::repetition_emphasis);
  }
  bool grammar = false;
  if (word_in_list(word_lists::pron_words, rep) && p1 > 0) {
    const std::string& prev = words[p1 - 1];
    grammar = word_in_list(word_lists::prep_words, prev) || prev == "om" || prev == "for";
  }
  grammar = grammar || rep == "der" || rep == "her";
  if (!grammar) {
    // Takes up to two words before the first copy: p1 = 5 gives words 3 and 4, p1 = 1 gives word
    // 0, and p1 = 0 gives none.
    WordViews lead(words.begin() + static_cast<std::ptrdiff_t>(p1 >= 2 ? p1 - 2 : 0),
               words.begin() + static_cast<std::ptrdiff_t>(p1));
    grammar = has_som(lead);
  }
  if (!grammar && (rep == "det" || rep == "den" || rep == "de") && p2 + 1 < words.size()) {
    grammar = word_in_list(word_lists::naming_verbs, words[p2 + 1]);
  }
  if (grammar) return refuse_removal(reasons::repetition_grammar);
  return accept(RemovalKind::Repetition);
}

// Looks for words said, denied and then replaced, with the window ending in men. In «på mandag
// ikke på mandag men», with ikke as the negation, n = 6, k = 2, c = 2 and g = 0: the two words
// after the negation repeat the first two.
CheckResult negated_correction_check(GuardContext& ctx, SpanWindow w) {
  std::vector<std::uint64_t> ix = span_word_indexes(ctx, w.from, w.to);
  WordViews ws;
  for (std::uint64_t i : ix) ws.emplace_back(ctx.dictated_lower[i]);
  const std::size_t n = ws.size();
  if (n < 4 || ws[n - 1] != "men") return next();
  auto found = std::find_if(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(n - 1), is_negation);
  if (found == ws.begin() + static_cast<std::ptrdiff_t>(n - 1)) return next();
  const std::size_t k = static_cast<std::size_t>(found - ws.begin());
  // Keeps the unsigned subtraction on the next line from wrapping.
  if (k + 2 > n) return next();
  const std::size_t c = n - 2 - k;
  if (c < 1 || c > 3 || k < c) return next();
  for (std::size_t j = 0; j < c; ++j) {
    if (ws[k + 1 + j] != ws[j]) return next();
  }
  if (has_negation_or_men(WordViews(ws.begin() + static_cast<std::ptrdiff_t>(k + 1), ws.end() - 1))) return next();
  // g counts the words between the first statement and the negation: none, one marker word or one
  // marker pair may stand there.
  const std::size_t g = k - c;
  if (g == 1 && !is_marker_word(ws[c])) return next();
  if (g == 2 && !is_marker_pair(ws[c], ws[c + 1])) return next();
  if (g > 2) return next();
  // The word that follows the window must share a class with the first or last denied word, so
  // that it can stand in its place.
  std::vector<std::string> after = next_words_after(ctx, w.to, 1, is_hesitation_sound);
  if (after.empty()) return next();
  std::optional<std::string_view> cls = word_class(std::string_view(after.front()));
  if (cls != word_class(ws[k + 1]) && cls != word_class(ws[n - 2])) return next();
  {
    auto negations = ctx.corrected_negations.borrow_mut();
    // Done after all tests have passed, since this records the negation as corrected. ix runs
    // parallel to ws and turns position k back into an index in the dictated text.
    negations->insert(ix[k]);
  }
  return accept(RemovalKind::SelfCorrection);
}

// Takes a window of one to eight words followed by a marker word or marker pair, and asks whether
// the next word outside it can replace what was said.
CheckResult correction_word_check(const GuardContext& ctx, SpanWindow w, Pending& pending) {
  WordViews ws = span_words(ctx, w.from, w.to);
  if (ws.empty()) return next();
  const std::size_t m = ws.size() - 1;
  WordViews before;
  bool pair = false;
  if (m >= 1 && is_marker_pair(ws[m - 1], ws[m])) {
    if (m - 1 < 1 || m - 1 > 8) return next();
    before.assign(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(m - 1));
    pair = true;
  } else if (is_marker_word(ws[m]) && m >= 1 && m <= 8) {
    before.assign(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(m));
  } else {
    return next();
  }
  // Not a refusal yet: a later check or window may still accept. The reason comes into play if
  // none does.
  if (std::any_of(before.begin(), before.end(), is_negation)) {
    pending.set(reasons::negation_span);
    return next();
  }
  std::vector<std::string> after = next_words_after(ctx, w.to, 1, is_hesitation_sound);
  if (after.empty()) return next();
  std::string_view word = after.front();
  // A marker pair is enough by itself. A single marker word also needs a next word of the same
  // class as the first or last word before it.
  if (pair || same_class(word, before.front()) || same_class(word, before.back())) {
    return accept(RemovalKind::SelfCorrection);
  }
  return next();
}

// Judges whether the speaker broke off and began again, by comparing the window's words with those
// that follow. Negations and number words are never accepted here, and the order matters: these
// tests come before the accepting ones.
CheckResult restart_check(const GuardContext& ctx, SpanWindow w, Pending& pending) {
  std::vector<std::string> rw = span_word_copies(ctx, w.from, w.to, true);
  if (rw.empty()) return next();
  // A cut-off eller at the end is dropped before comparing, unless it is the only word.
  if (rw.size() > 1 && (rw.back() == "elle" || rw.back() == "ell" || rw.back() == "el")) rw.pop_back();
  if (rw.size() > 6) return next();
  // Looks four words further than the window is long, so three removed words are compared with up
  // to seven. Taking out liksom afterwards can leave fewer.
  std::vector<std::string> nx = next_words_after(ctx, w.to, rw.size() + 4, is_hesitation_sound);
  std::erase(nx, "liksom");
  if (nx.empty()) return next();
  if (std::any_of(rw.begin(), rw.end(), [](const std::string& x) { return is_negation(x); })) {
    pending.set(reasons::negation_span);
    return next();
  }
  if (std::any_of(rw.begin(), rw.end(), [](const std::string& x) { return is_number_word(x); })) {
    pending.set(reasons::number_span);
    return next();
  }
  // Starts at 1, so a conjunction may open the window but not stand inside or at the end of it.
  for (std::size_t i = 1; i < rw.size(); ++i) {
    if (rw[i] == "og" || rw[i] == "men" || rw[i] == "eller" || rw[i] == "samt") return next();
  }
  if (word_in_list(word_lists::subordinators, rw.back())) return next();
  // A verbatim repeat is no restart; repetition_check has already had its say on it.
  if (nx.size() >= rw.size() && std::equal(rw.begin(), rw.end(), nx.begin())) return next();
  WordViews r = views(rw);
  WordViews x = views(nx);
  if (has_new_content_word(r, x)) return next();
  if (shares_early_word(content_words(r), x)) return accept(RemovalKind::Restart);
  if (r.size() >= 2 && x.size() >= 2 && r[0] == x[0] && r[1] == x[1]) return accept(RemovalKind::Restart);
  if (is_content_word(r[0]) && is_spelling_variant(r[0], x[0])) return accept(RemovalKind::Restart);
  if (r[0] == x[0] && r.size() >= 2 && x.size() >= 2 && same_class(x[1], r[1])) return accept(RemovalKind::Restart);
  return next();
}

}  // namespace

bool is_filler_particle(std::string_view word) {
  return is_hesitation_sound(word) || word_in_list(word_lists::discourse_particles, word);
}

// Searches downwards from below - 1 to lowest, both included: below = 5 and lowest = 2 tries 4, 3,
// 2. Testing i - 1 lets the unsigned counter stop at 0 without wrapping.
std::optional<std::uint64_t> find_word_before(const std::vector<std::string>& words, std::string_view word,
                                              std::uint64_t below, std::uint64_t lowest) {
  for (std::uint64_t i = std::min<std::uint64_t>(below, words.size()); i > lowest; --i) {
    if (words[i - 1] == word) return i - 1;
  }
  return std::nullopt;
}

// Gap g follows word g, so the gaps from..to - 1 are those between the two words. Equal indexes
// give false.
bool comma_between(const GuardContext& ctx, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t g = from; g < to; ++g) {
    if (checked_at(ctx.dictated_gaps, g).find(',') != std::string::npos) return true;
  }
  return false;
}

bool has_som(const std::vector<std::string_view>& words) { return contains_word(words, "som"); }

bool has_negation_or_men(const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [](std::string_view w) { return is_negation(w) || w == "men"; });
}

// Returns the given range first, then those shifted left, then those shifted right, whose removal
// leaves the same words. For «jeg jeg vil» with 1..2 removed it gives 1..2 and 0..1, so the checks
// can judge either copy.
std::vector<SpanWindow> span_windows(const GuardContext& ctx, std::uint64_t start, std::uint64_t end) {
  const std::vector<std::string>& words = ctx.dictated_lower;
  if (start > end || end > words.size()) {
    throw GuardFault("removed range " + std::to_string(start) + ".." + std::to_string(end) + " outside " +
                     std::to_string(words.size()) + " dictated words");
  }
  std::vector<SpanWindow> windows{{start, end}};
  // An empty range must leave here: the loops below would compare a word with itself and slide
  // across the whole text.
  if (start == end) return windows;
  for (std::uint64_t s = start, e = end; s > 0 && words[s - 1] == words[e - 1]; --s, --e) {
    windows.push_back({s - 1, e - 1});
  }
  for (std::uint64_t s = start, e = end; e < words.size() && words[s] == words[e]; ++s, ++e) {
    windows.push_back({s + 1, e + 1});
  }
  return windows;
}

// Finds two or three words said again in another order with an e among them: in «har jeg e jeg
// har» with start 2, har jeg stands before the span and jeg har inside it.
bool is_reordered_restart(const std::vector<std::string>& dictated, std::uint64_t start,
                          const std::vector<std::string_view>& span) {
  if (!contains_word(span, "e")) return false;
  WordViews others;
  std::copy_if(span.begin(), span.end(), std::back_inserter(others), [](std::string_view w) { return w != "e"; });
  if (others.size() < 2 || others.size() > 3 || start < others.size() || start > dictated.size()) return false;
  WordViews before(dictated.begin() + static_cast<std::ptrdiff_t>(start - others.size()),
               dictated.begin() + static_cast<std::ptrdiff_t>(start));
  // Must come before the sorting, which erases the difference between the same order and a new
  // one.
  if (before == others) return false;
  std::sort(before.begin(), before.end());
  std::sort(others.begin(), others.end());
  return before == others;
}

// The order sets the priority: a span with both a negation and a number is reported as a negation.
std::string_view removal_reason(const std::vector<std::string_view>& span) {
  if (std::any_of(span.begin(), span.end(), is_negation)) return reasons::negation_span;
  if (std::any_of(span.begin(), span.end(), is_number_word)) return reasons::number_span;
  if (std::any_of(span.begin(), span.end(), is_marker_word)) return reasons::marker_without_correction;
  return reasons::words_removed;
}

// Runs from the cheapest explanation to the widest: hesitations and fragments, fillers, the window
// checks, and last a split in two. A nested call judges one half of a split and does not split
// again, so a verdict holds at most two kinds.
SpanVerdict judge_removed_span(GuardContext& ctx, std::uint64_t start, std::uint64_t end, bool nested) {
  std::vector<SpanWindow> windows = span_windows(ctx, start, end);
  // A nested call leaves the outer start in place, so the filler codes still find the last kept
  // word before the whole range.
  if (!nested) ctx.span_start = start;

  bool only_hesitation = true;
  bool only_debris = true;
  for (std::uint64_t i = start; i < end; ++i) {
    if (!is_hesitation_sound(ctx.dictated_lower[i])) {
      only_hesitation = false;
      if (!ctx.fragment_words.contains(i)) only_debris = false;
    }
  }
  // An abbreviation says what a number or a word is (*kl. 9*, *pkt 3*, *3 dl*): it goes only with
  // a stretch said again right after it.
  for (std::uint64_t i = start; i < end; ++i) {
    if (!is_abbreviation_at(ctx.dictated_lower, ctx.dictated_gaps, i)) continue;
    // *mm* after a number is millimetres, elsewhere a hesitation.
    if (is_hesitation_sound(ctx.dictated_lower[i]) && !(i > 0 && is_number_like(ctx.dictated_lower[i - 1]))) continue;
    const std::uint64_t length = end - start;
    // For «kl 9 kl 9» with 0..2 removed, words 0 and 1 are compared with words 2 and 3. The result
    // is the same for every abbreviation in the range, so the loop stops after the first that
    // counts.
    const bool said_again = end + length <= ctx.dictated_lower.size() &&
                            std::equal(ctx.dictated_lower.begin() + static_cast<std::ptrdiff_t>(start),
                                       ctx.dictated_lower.begin() + static_cast<std::ptrdiff_t>(end),
                                       ctx.dictated_lower.begin() + static_cast<std::ptrdiff_t>(end));
    if (!said_again) return refused(reasons::words_removed);
    break;
  }
  // Comes after the abbreviation loop, which would otherwise never see a removed mm that follows a
  // number. An empty range also ends here.
  if (only_hesitation) return accepted({RemovalKind::Hesitation});
  if (only_debris) return accepted({RemovalKind::Fragment});

  bool meaning = false;
  for (const SpanWindow& w : windows) {
    int code = filler_walk(ctx, w);
    if (code == 1) return accepted({RemovalKind::Filler});
    // Only noted, since a shifted window may still read as plain filler. The refusal waits until
    // all windows have been walked.
    if (code == 0) meaning = true;
  }
  if (meaning) return refused(reasons::filler_with_meaning);

  WordViews span = span_words(ctx, start, end);
  if (span.size() > 8) return refused(reasons::restart_too_long);
  if (!nested && is_reordered_restart(ctx.dictated_lower, start, span)) return accepted({RemovalKind::Repetition});

  Pending pending;
  // All four checks run on one window before the next is tried, so a refusal in the first window
  // stands even if a shifted one would have been accepted.
  for (const SpanWindow& w : windows) {
    for (int check = 0; check < 4; ++check) {
      CheckResult r;
      switch (check) {
        case 0: r = repetition_check(ctx, w); break;
        case 1: r = negated_correction_check(ctx, w); break;
        case 2: r = correction_word_check(ctx, w, pending); break;
        default: r = restart_check(ctx, w, pending); break;
      }
      if (r.outcome == Outcome::Accept) return accepted({r.kind});
      if (r.outcome == Outcome::Refuse) return refused(r.reason);
    }
  }

  if (!nested && end - start >= 2) {
    // Tries the cut points from the left and takes the first where both halves are accepted: 4..7
    // is tried as 4..5 with 5..7, then as 4..6 with 6..7.
    for (std::uint64_t p = start + 1; p < end; ++p) {
      SpanVerdict left = judge_removed_span(ctx, start, p, true);
      if (!left.accepted) continue;
      SpanVerdict right = judge_removed_span(ctx, p, end, true);
      if (!right.accepted) continue;
      return accepted({left.kinds.front(), right.kinds.front()});
    }
  }
  // A reason noted by a check goes before the general one drawn from the words of the span.
  if (!pending.reason.empty()) return refused(pending.reason);
  return refused(removal_reason(span));
}

}  // namespace kvisl::helhet
