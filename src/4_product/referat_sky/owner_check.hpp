#pragma once
// Whether the transcript bears out the owner a remote model gave a task: one of the owner's name
// terms occurs in the lines the task cites in a form that counts, or the person is addressed in
// one of the two lines before the first cited line. And the task text without an owner's name
// that could not be confirmed. Every operation is a pure function.
//
// The lines are the `text` of the transcript segments the route sent, addressed by their index;
// positions are byte offsets into one line.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat::sky {

struct OwnerTerm {
  std::string text;  // as the owner text writes it
  bool capitalised = false;
  friend bool operator==(const OwnerTerm&, const OwnerTerm&) = default;
};

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A to Z or Unicode Uppercase; a to z or Unicode Lowercase; of the first character.
bool begins_upper(std::string_view text);
bool begins_lower(std::string_view text);

// Pairs of neighbouring capitalised words joined by "-", then the single words (a hyphenated word
// whose parts are all capitalised stays whole, else its parts), stop words left out.
std::vector<OwnerTerm> owner_terms(std::string_view owner);
// Nothing, or «.», «!», «?», «…» or «:», before the position once white space is skipped.
bool follows_sentence_end(std::string_view text, std::size_t pos);
// «Kari, kan du …» at a sentence's start, or «…, Kari?» closing one.
bool is_address_position(std::string_view text, Span span);
// Whole-word, case-blind occurrences; a hyphenated term also as its parts with white space between.
std::vector<Span> find_term_spans(std::string_view term, std::string_view text);
// The transcript writes the term in lower case somewhere and capitalised mid-sentence somewhere.
bool is_ambiguous_name(std::string_view term, const std::vector<TranscriptSegment>& lines);
// Different words with the same stem (a final «ene», «en» or «a» cut) of at least `min_chars`.
bool same_stem(std::string_view a, std::string_view b, std::size_t min_chars);
// Some owner term stands in the cited lines in a form that counts.
bool confirm_task_owner(std::string_view owner, const std::vector<std::size_t>& cited,
                        const std::vector<TranscriptSegment>& lines);
// The owner is addressed in line `first_cited - distance`.
bool owner_addressed_before(std::size_t first_cited, std::string_view owner,
                            const std::vector<TranscriptSegment>& lines, std::size_t distance);
// The three tests in order: the cited lines, then the line before, then the one before that.
bool task_owner_confirmed(std::string_view owner, const std::vector<std::size_t>& cited,
                          const std::vector<TranscriptSegment>& lines);
// The task text without a leading owner name (or its first word) when a lower-case word follows,
// its first character upper-cased; the text as it is otherwise.
std::string strip_owner_prefix(std::string_view task, std::string_view owner);

}  // namespace kvisl::referat::sky
