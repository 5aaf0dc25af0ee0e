#pragma once
// The named regular expressions of the minutes' tidy and guard rules, one slot per name for the
// whole program. Each slot compiles once, on first use, and is then shared read-only by every
// thread. A slot that does not compile is a fault in the program, not in a meeting: it stops with
// "rydd regex" (tidy patterns) or "guard regex" (guard patterns).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/regex.hpp"

namespace kvisl::referat {

enum class Pattern : std::size_t {
  // Guard rules of the local minutes (the last two are tidy patterns).
  decision_cue,
  decision_relative,
  decision_marker,
  commitment_cue,
  requested,
  reported_assignment,
  procedure_talk,
  first_person,
  reported_speech,
  role_word,
  unresolved,
  number_in_text,
  number_or_date_word,
  mid_sentence_name,
  // Text checks: the break between the sentences of a paragraph.
  prose_break,
  // Summary checks.
  claims_decision,
  claims_task,
  that_clause,
  count_claim,
  // Small-talk and non-commitment filters.
  small_talk,
  amount_word,
  meeting_procedure,
  hedge,
  practical_talk,
  agenda_move,
  passive_future,
  already_done,
  // Promotion of points to tasks.
  doer_clause,
  skal_verb,
  suggestion_or_done,
  decision_word,
  // Owner evidence of a commitment.
  question_yes,
  addressed_name_before,
  addressed_name_after,
  name_you_will,
  name_said_will,
  i_we_do,
  i_we_shall,
  inverted_i_we,
  then_verb_name,
  name_verb,
  it_does_x,
  deadline_phrase,
  // Owner confirmation and cleanup of the remote minutes: a word (hyphenated words are one), and
  // «du» or «deg» in the same or the next sentence.
  owner_word,
  address_you,
};

inline constexpr std::size_t kPatternCount = static_cast<std::size_t>(Pattern::address_you) + 1;

// Which message a slot that does not compile stops with.
enum class PatternStop { rydd, guard };

// The verbs a named doer of a point may carry out (the middle of `doer_clause`).
extern const std::string_view kDoerVerbs;
// The verbs of a commitment; they stand for every "GJOR" of the owner-evidence templates.
extern const std::string_view kCommitmentVerbs;

// The slot's name as the rules call it ("first_person", ...).
std::string_view pattern_name(Pattern p);
PatternStop pattern_stop(Pattern p);
// The text the slot compiles: the written expression with its verb alternation filled in.
std::string pattern_text(Pattern p);
// The compiled slot, compiled on first use; stops the program when it does not compile.
const base::Regex& pattern(Pattern p);

inline bool matches(Pattern p, std::string_view text) { return pattern(p).is_match(text); }

namespace detail {
// Compiles a constant pattern, stopping with the slot kind's message when it does not compile.
base::Regex compile_or_stop(std::string_view text, PatternStop stop);
}  // namespace detail

}  // namespace kvisl::referat
