#pragma once
// Names that speech recognition misspelt, corrected against the meeting's name list: a
// capitalised word, or a run of up to three words starting with one, whose letters come close to
// a listed name is replaced by that name, its punctuation kept.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat {

// One change made in a segment.
struct NameFix {
  std::string sid;
  std::string from;  // the words replaced, as they stood, joined by single spaces
  std::string to;    // the listed name as given
  double distance = 0.0;  // rounded to three decimals
  friend bool operator==(const NameFix&, const NameFix&) = default;
};

// A listed name and its matching key.
struct NameCandidate {
  std::string name;
  std::string key;
  std::string soundex;
};

struct WordEdges {
  std::string_view prefix;  // before the first word character
  std::string_view core;    // first to last word character
  std::string_view suffix;  // after the last word character
  friend bool operator==(const WordEdges&, const WordEdges&) = default;
};

// The matching key: lower case, Latin-1 letters folded to ASCII («æ» to «ae»), only a–z and 0–9 kept.
std::string name_fold_key(std::string_view text);
// A word's edges; a word without a word character is all prefix.
WordEdges split_word_edges(std::string_view word);
// American Soundex of a key's letters («bergen» B625); "" for a key without letters.
std::string soundex_code(std::string_view key);
// The names whose key has at least 5 characters, in list order.
std::vector<NameCandidate> name_candidates(const std::vector<std::string>& names);
// The segments with their names corrected, and the changes in the order they were made.
std::pair<std::vector<TranscriptSegment>, std::vector<NameFix>> correct_names_in_transcript(
    const std::vector<TranscriptSegment>& segments, const std::vector<std::string>& names);

}  // namespace kvisl::referat
