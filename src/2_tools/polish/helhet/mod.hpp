#pragma once
// The whole-text polish's own share: the term lookups built from the word list's term groups
// before the guards run, the guard driver that decides what is left of the model's answer, and
// the hearing's form in the request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "2_tools/polish/helhet/term_group.hpp"

namespace kvisl::helhet {

// A term's or a heard form's lowercase words, compared as a whole.
using WordSeq = std::vector<std::string>;

struct WordSeqHash {
  std::size_t operator()(const WordSeq& words) const noexcept;
};

struct TermIndex {
  std::vector<std::string> terms;
  std::unordered_map<WordSeq, std::string, WordSeqHash> term_by_words;
  std::unordered_set<std::string> term_words;
  std::unordered_map<WordSeq, std::unordered_set<WordSeq, WordSeqHash>, WordSeqHash> terms_by_heard_words;
};

struct BuiltTermIndex {
  TermIndex index;
  // Sorted, distinct: every term in lowercase plus the product's own name.
  std::vector<std::string> protected_terms;
};

// The words of a text as the guards cut them, each in full lowercase; no punctuation.
WordSeq lowercase_words(std::string_view text);
BuiltTermIndex build_term_index(const std::vector<TermGroup>& groups);

// ---- Guard driver ----

struct GuardResult {
  std::string text;
  std::uint64_t sentences_total = 0;
  std::uint64_t sentences_kept = 0;
  std::uint64_t salvaged = 0;
  std::uint64_t heard = 0;  // swaps the hearing vouched for, when the second run used them
  std::uint64_t etter = 0;  // full stops after a conjunction repaired
  bool operator==(const GuardResult&) const = default;
};

// What is left of the model's answer after the guard passes: the sentence and salvage pass, the
// hearing check (the swaps it vouches for when it differs from the dictation, and the near swaps
// it contradicts in any case), the pass again with what it found, and the conjunction full-stop
// repair. Nothing when a guard failed inside
// (a broken invariant, memory running out, anything thrown) or `past_deadline` said so on the
// way: the caller keeps the dictated text.
std::optional<GuardResult> guard_model_text(std::string_view dictated, std::string_view answer,
                                            const TermIndex& terms, const std::vector<std::string>& protected_terms,
                                            std::string_view hearing, bool hearing_differs,
                                            const std::function<bool()>& past_deadline = {});

struct ConjunctionRepair {
  std::string text;
  std::uint64_t repairs = 0;
};
// "og. Så" becomes "og så": a full stop right after a conjunction, with the next word lowered
// unless it is capitals or a name.
ConjunctionRepair conjunction_period_pass(std::string_view text, const std::vector<std::string>& protected_terms);

// Tests only: runs inside the driver's boundary before the passes (to inject a fault); empty
// to run none.
void set_guard_probe_for_tests(std::function<void()> probe);

// ---- Whole-text request ----

// The hearing as the model is shown it: its words joined by single spaces, without punctuation
// or line breaks, each sentence's first word without its capital unless it has more.
std::string normalise_hearing_text(std::string_view hearing);

}  // namespace kvisl::helhet
