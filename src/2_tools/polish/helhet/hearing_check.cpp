/*
 * Weighs the edits between a dictated text and an answer against the words of a second hearing, in
 * two directions: near swaps where the hearing sides with the dictation, and edits where it sides
 * with the answer. Both passes rebuild the alignment and its verdicts from the texts, then walk
 * edit groups and verdicts by the same index. A word counts as heard only beside a dictated
 * neighbour, so the same word elsewhere in the hearing proves nothing.
 */
#include "2_tools/polish/helhet/hearing_check.hpp"

#include <algorithm>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"

namespace kvisl::helhet {
namespace {

using Words = std::vector<std::string>;

// Whether `run` stands in `heard` as consecutive words.
bool holds_run(const Words& heard, const Words& run) {
  // An empty run would match at the first position, so it is ruled out here.
  if (run.empty() || run.size() > heard.size()) return false;
  for (std::size_t s = 0; s + run.size() <= heard.size(); ++s) {
    if (std::equal(run.begin(), run.end(), heard.begin() + static_cast<std::ptrdiff_t>(s))) return true;
  }
  return false;
}

Words words_at(const Words& words, const std::vector<std::uint64_t>& indexes) {
  Words out;
  for (std::uint64_t i : indexes) out.push_back(checked_at(words, i));
  return out;
}

Words joined(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The indexes must be ascending, since just the first and last are read: for the words a b c d,
// indexes 1 and 2 give a and d.
std::pair<std::vector<std::string>, std::vector<std::string>> span_neighbours(
    const std::vector<std::string>& words, const std::vector<std::uint64_t>& indexes) {
  if (indexes.empty()) throw GuardFault("span neighbours of no index");
  const std::uint64_t first = indexes.front();
  const std::uint64_t last = indexes.back();
  // Called for their bounds checks alone; the reads below are unchecked.
  checked_at(words, first);
  checked_at(words, last);
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  if (first > 0) out.first.push_back(words[first - 1]);
  if (last + 1 < words.size()) out.second.push_back(words[last + 1]);
  return out;
}

std::set<WordSwap> hearing_contradicted_pairs(std::string_view dictated, std::string_view answer,
                                              const TermIndex& terms, const std::vector<std::string>& heard) {
  std::set<WordSwap> pairs;
  std::optional<SalvageContext> ctx = build_salvage_context(dictated, answer, terms, {});
  if (!ctx) return pairs;
  const WordAlignment& a = ctx->alignment;
  const std::size_t count = std::min(a.groups.size(), ctx->verdicts.size());
  for (std::size_t g = 0; g < count; ++g) {
    const EditGroup& group = a.groups[g];
    const EditVerdict& verdict = ctx->verdicts[g];
    if (!verdict.accepted || verdict.changes == 0 || group.dictated.empty() || group.model.empty()) continue;
    const Words dw = words_at(a.dictated_lower, group.dictated);
    const Words aw = words_at(a.model_lower, group.model);
    // Words can be compared pair by pair only when both sides are equally long; other groups go
    // straight to the hearing test.
    if (dw.size() == aw.size()) {
      bool norm_only = true;
      // "og" heard for the infinitive marker is the one swap the model is asked to make even
      // where every hearing agrees.
      for (std::size_t k = 0; k < dw.size(); ++k) {
        norm_only = norm_only && (dw[k] == aw[k] || is_a_ending_form(dw[k], aw[k]) || (dw[k] == "og" && aw[k] == "å"));
      }
      if (norm_only) continue;
    }
    auto [before, after] = span_neighbours(a.dictated_lower, group.dictated);
    // One neighbour is enough. With none on either side the group spans the whole dictated text,
    // so the hearing must equal the run exactly.
    const auto held = [&](const Words& run) {
      return (!before.empty() && holds_run(heard, joined(before, run))) ||
             (!after.empty() && holds_run(heard, joined(run, after))) ||
             (before.empty() && after.empty() && heard == run);
    };
    // If "vi så saken" became "vi ser saken" and the hearing has "vi så saken", then "vi så" is
    // found and "vi ser" is not, which gives the pair så, ser. A hearing that holds both settles
    // nothing.
    if (held(dw) && !held(aw)) pairs.emplace(dw, aw);
  }
  return pairs;
}

HearingBackedPairs hearing_backed_pairs(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                        const std::vector<std::string>& heard) {
  HearingBackedPairs pairs;
  std::optional<SalvageContext> ctx = build_salvage_context(dictated, answer, terms, {});
  if (!ctx) return pairs;
  const WordAlignment& a = ctx->alignment;
  const Words& dl = a.dictated_lower;
  const Words& ml = a.model_lower;
  const std::size_t count = std::min(a.groups.size(), ctx->verdicts.size());
  for (std::size_t g = 0; g < count; ++g) {
    const EditGroup& group = a.groups[g];
    const EditVerdict& verdict = ctx->verdicts[g];
    const Words dw = words_at(dl, group.dictated);
    const Words aw = words_at(ml, group.model);
    const auto guarded = [&](const std::string& w) { return is_guarded_word(terms, w); };
    if (std::any_of(dw.begin(), dw.end(), guarded) || std::any_of(aw.begin(), aw.end(), guarded)) continue;

    if (!dw.empty() && !aw.empty()) {
      // An accepted group goes on only when its verdict counts changes; a refused one goes on
      // whatever the count.
      if (verdict.accepted && verdict.changes == 0) continue;
      if (dw.size() > 4 || aw.size() > 4) continue;
      auto [before, after] = span_neighbours(dl, group.dictated);
      const bool supported = (!before.empty() && holds_run(heard, joined(before, aw))) ||
                             (!after.empty() && holds_run(heard, joined(aw, after))) ||
                             (before.empty() && after.empty() && heard == aw);
      if (supported) pairs.emplace(dw, aw);
    } else if (!dw.empty()) {
      if (verdict.accepted || dw.size() > 4) continue;
      auto [before, after] = span_neighbours(dl, group.dictated);
      // A deletion is backed when the words around the gap stand side by side in the hearing. Both
      // are required, so a deletion at either end of the text is never backed.
      if (!before.empty() && !after.empty() && holds_run(heard, joined(before, after))) pairs.emplace(dw, Words{});
    } else if (!aw.empty()) {
      if (verdict.accepted || aw.size() > 3 || a.context.kept_pairs.empty()) continue;
      const std::uint64_t anchor = group.anchor;
      const std::optional<std::uint64_t> kept_at = checked_at(a.dictated_to_model, anchor);
      // The anchor must be kept and lie before the inserted words in the answer, or the run built
      // below would have its words in the wrong order.
      if (!kept_at || *kept_at >= group.model.front()) continue;
      Words run{checked_at(dl, anchor)};
      run.insert(run.end(), aw.begin(), aw.end());
      // With "så" inserted after anchor "vi" in "vi saken", the hearing must hold "vi så saken".
      // After the last dictated word the run simply ends with the insertion.
      if (anchor + 1 < dl.size()) run.push_back(dl[anchor + 1]);
      if (holds_run(heard, run)) pairs.emplace(Words{}, aw);
    }
  }
  return pairs;
}

}  // namespace kvisl::helhet
