#pragma once
// The rules that decide what survives of the local model's proposals: which segments call for a
// decision search, when a decision or task is believed, when an owner or a deadline is, which
// points go back for correction and with which error, what is rewritten, what repeats, and when
// a main point is an open question. Each rule gives its verdict; the pipeline applies and counts.
//
// The contexts are the texts of the segments around a point's source segment (context r: r
// segments before it, it, and the one after), "" for a point without one.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/participants.hpp"
#include "2_tools/referat/record.hpp"

namespace base::json {
class Value;
}

namespace kvisl::referat {

enum class Verdict {
  kept,     // stays what it was proposed as
  retyped,  // becomes a main point
  dropped,
};

// D1: the segment's text opens a decision window.
bool d1_opens_decision_window(std::string_view segment_text);
// D2, a decision of the decisions step: kept or dropped.
Verdict d2_window_decision(const Punkt& decision, std::string_view context1);
// The first window that holds the segment or lies next to it.
std::optional<DecisionWindow> window_of(std::optional<std::size_t> segment, const std::vector<DecisionWindow>& windows);
// D3, a decision of a block against the windows and the decisions kept so far: kept (a decision),
// re-typed, or dropped as a repeat.
Verdict d3_block_decision(const Punkt& decision, const std::vector<DecisionWindow>& windows,
                          const std::vector<Punkt>& decisions, std::string_view context1);

// T1: an assignment only reported, not requested: re-typed.
bool t1_reported_assignment(const Punkt& task);
// T2: meeting procedure: dropped.
bool t2_procedure(const Punkt& task);
// T3: a commitment or a decision: stays a task.
bool t3_commitment(const Punkt& task);
// T1 to T3 in order: kept, re-typed or dropped.
Verdict block_task(const Punkt& task);

// H1: a main point's owner is emptied when it is a role word, or names participants none of whom
// its quote bears out.
bool h1_owner_emptied(const Punkt& main_point, std::span<const ParticipantEntry> entries);

struct CorrectionFlags {
  bool empty_owner = false;         // hvem names a participant the context does not bear out
  std::vector<std::string> errors;  // name errors, then "førsteperson"
  bool flagged() const { return !errors.empty(); }
};
// C1: the errors that send a point back for correction.
CorrectionFlags c1_correction_flags(const Punkt& point, std::span<const ParticipantEntry> entries,
                                    std::string_view context4);
// C2: the new texts of the correction answer for the points of the working list (their current
// texts and flags): one entry per point, nothing where it stays as it is. `stands` (point index,
// new text) judges a rewrite by the checks the first answer met; one it refuses is ignored, as is
// a blank one.
std::vector<std::optional<std::string>> c2_corrections(
    const std::vector<std::string>& texts, const std::vector<bool>& flagged, const base::json::Value& answer,
    const std::function<bool(std::size_t, const std::string&)>& stands = {});
// Those checks: the point with the new text would be flagged by C1 no more, nor by F5 unless its
// old text was.
bool c2_rewrite_stands(const Punkt& point, std::string_view rewrite, std::span<const ParticipantEntry> entries,
                       std::string_view context4);
// C3: a flagged point's text without its opening «X mener at», when it names a participant the
// context does not bear out; nothing when it stays.
std::optional<std::string> c3_without_reported_speech(std::string_view tekst, std::span<const ParticipantEntry> entries,
                                                      std::string_view context4);

// F2: a non-empty owner none of whose words the name list or context 2 holds is emptied.
bool f2_owner_emptied(std::string_view hvem, const WordSet& known, std::string_view context2);
// F3: a non-empty deadline none of whose words the quote or context 1 holds is emptied.
bool f3_deadline_emptied(std::string_view frist, std::string_view sitat, std::string_view context1);
// F4: the number flags of a point's text against its quote and context 1.
std::vector<std::string> f4_number_flags(std::string_view tekst, std::string_view sitat, std::string_view context1);

// F5: the denial flags of a point's text against its quote.
std::vector<std::string> f5_negation_flags(std::string_view tekst, std::string_view sitat);

// F6: "sjekk navnet: {}" for each participant's name word of a point's text or owner, as written
// (a genitive too), whose participant neither its quote nor context 1 names by any name word, and
// for each of the text when it names the quote's people in another order; in byte order without
// repeats. A point that names another person than its quote is flagged as a changed number is.
std::vector<std::string> f6_name_flags(const Punkt& point, std::string_view context1,
                                       std::span<const ParticipantEntry> entries);

// R1: for each task of the list, whether it is dropped as the weaker of a repeated pair.
std::vector<bool> r1_repeated_tasks(const std::vector<Punkt>& tasks);
// R2: a main point dropped as a repeat of a decision or task of the list.
bool r2_repeats_item(const Punkt& main_point, const std::vector<Punkt>& decisions_and_tasks);

// Q1: a main point the model named as an open question is one.
bool q1_open_question(const Punkt& main_point);

// S1, the two tests of a single bullet in the weak-section review.
bool s1_number_or_date(std::string_view tekst);
bool s1_mid_sentence_name(std::string_view tekst);

}  // namespace kvisl::referat
