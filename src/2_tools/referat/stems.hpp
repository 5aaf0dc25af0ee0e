#pragma once
// Rough word stems of short Norwegian texts, and the tests the tidy rules build on them: do two
// texts speak of the same thing, does a text state a decision, which part of a reported statement
// is its main clause, how alike two theme sections are.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "2_tools/referat/record.hpp"

namespace kvisl::referat {

using StemSet = std::unordered_set<std::string>;

// The stems of a text's cleaned words: stop words and short words left out (short digit runs
// stay), one ending cut, at most six characters kept.
StemSet stem_set(std::string_view text);
// The stems in both sets.
std::size_t overlap_count(const StemSet& a, const StemSet& b);

struct StemOverlap {
  std::size_t count = 0;
  double ratio = 0.0;  // count over the size of the smaller set
};
StemOverlap stem_overlap(const StemSet& a, const StemSet& b);

bool shares_a_stem(std::string_view a, std::string_view b);
// At least three shared stems making up at least 0.7 of the smaller set.
bool near_duplicate_text(std::string_view a, std::string_view b);
// A decision marker outside the relative clauses that only mention an earlier decision.
bool is_decision_statement(std::string_view text);
// The text before its first " at ", the main clause of «hun sa at …»; all of it without one.
std::string_view head_before_at(std::string_view text);

struct SectionNeighbours {
  bool has_previous = false;
  double previous_ratio = 0.0;
  bool has_next = false;
  double next_ratio = 0.0;
};
// How alike section i is to the sections before and after it, by the stems of titles and bullets.
// An index outside the list has no neighbours.
SectionNeighbours section_neighbours(const std::vector<Seksjon>& sections, std::size_t i);

}  // namespace kvisl::referat
