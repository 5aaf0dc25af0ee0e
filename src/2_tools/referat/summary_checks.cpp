/*
 * Filters a summary sentence by sentence, dropping a sentence whole or keeping it unchanged. The
 * first check weighs its numbers against the evidence text; the second weighs its claims against
 * the lists of decisions and tasks, by covered_by_texts for the content and by list size for a
 * stated count. Both rebuild the summary from the kept sentences in their old order.
 */
#include "2_tools/referat/summary_checks.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/stems.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

constexpr std::size_t kMostSentences = 5;

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 13> kNumberWords{{
    {"en", 1}, {"én", 1}, {"ett", 1}, {"to", 2}, {"tre", 3}, {"fire", 4}, {"fem", 5},
    {"seks", 6}, {"sju", 7}, {"syv", 7}, {"åtte", 8}, {"ni", 9}, {"ti", 10}}};

// A number word, or a run of ASCII digits that fits in 64 bits.
std::optional<std::uint64_t> claimed_count(std::string_view word) {
  const std::string lower = base::unicode::to_lower(word);
  for (const auto& [w, n] : kNumberWords)
    if (lower == w) return n;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), n);
  // Parsing stops at the first character that is no digit, so the end must be tested too: «3b» is
  // refused, and so is a number too large for 64 bits.
  if (ec != std::errc() || end != lower.data() + lower.size() || lower.empty()) return std::nullopt;
  return n;
}

void append_sentence(std::string& out, std::string_view s) {
  if (!out.empty()) out += ' ';
  out += s;
}

// Whether the clauses of a claiming sentence are borne out by the decisions or the tasks: the
// whole sentence, or when it has «at» clauses those after the first «at» that hold two stems.
bool claims_covered(std::string_view s, bool decision_claim, bool task_claim,
                    const std::vector<std::string>& decisions, const std::vector<std::string>& tasks) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const base::Match& m : pattern(Pattern::that_clause).find_iter(s)) {
    pieces.push_back(s.substr(from, m.start - from));
    from = m.end;
  }
  pieces.push_back(s.substr(from));
  std::vector<std::string_view> clauses;
  if (pieces.size() == 1) {
    clauses.push_back(s);
  } else {
    for (std::size_t i = 1; i < pieces.size(); ++i)
      if (stem_set(pieces[i]).size() >= 2) clauses.push_back(pieces[i]);
  }
  // Each clause needs support of its own, but when a sentence claims both a decision and a task,
  // one clause may be covered by the decisions and the next by the tasks.
  for (std::string_view clause : clauses) {
    const bool covered = (decision_claim && covered_by_texts(clause, decisions)) ||
                         (task_claim && covered_by_texts(clause, tasks));
    if (!covered) return false;
  }
  return true;
}

}  // namespace

std::string check_summary_numbers(std::string_view summary, std::string_view evidence) {
  std::string out;
  std::size_t kept = 0;
  for (std::string_view s : split_sentences(summary)) {
    // Only kept sentences count towards the limit, so a dropped one leaves room for a later one.
    if (kept == kMostSentences) break;
    if (matches(Pattern::first_person, s)) continue;
    bool borne_out = true;
    // Numbers are looked up as written, not by value.
    for (const base::Match& m : pattern(Pattern::number_in_text).find_iter(s))
      if (evidence.find(m.text) == std::string_view::npos) borne_out = false;
    if (!borne_out) continue;
    append_sentence(out, s);
    ++kept;
  }
  return out;
}

CheckedClaims check_summary_claims(std::string_view summary, const std::vector<std::string>& decisions,
                                   const std::vector<std::string>& tasks) {
  CheckedClaims result;
  for (std::string_view s : split_sentences(summary)) {
    // The unresolved pattern lifts only the decision claim; a task claim or a count in the same
    // sentence is still tested.
    const bool decision_claim = matches(Pattern::claims_decision, s) && !matches(Pattern::unresolved, s);
    const bool task_claim = matches(Pattern::claims_task, s);
    bool keep = true;
    if (decision_claim || task_claim) keep = claims_covered(s, decision_claim, task_claim, decisions, tasks);
    for (const base::Captures& c : pattern(Pattern::count_claim).captures_iter(s)) {
      const std::string kind = base::unicode::to_lower(c.get(2)->text);
      const std::size_t expected = kind.starts_with("oppgave") ? tasks.size() : decisions.size();
      const std::optional<std::uint64_t> claimed = claimed_count(c.get(1)->text);
      // With two tasks, a claim of three drops the whole sentence, and so does a count that cannot
      // be read. A count that fits does not bring back a sentence refused above.
      if (!claimed || *claimed != expected) keep = false;
    }
    if (keep) {
      append_sentence(result.summary, s);
    } else {
      ++result.removed;
    }
  }
  return result;
}

}  // namespace kvisl::referat
