#pragma once
// How alike two texts or two points are by their words, and the thinning of points whose quotes
// repeat each other.
#include <string>
#include <vector>

#include "2_tools/referat/record.hpp"

namespace kvisl::referat {

// Shared distinct words over the size of the smaller set of distinct words; 0 when either is empty.
double word_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Quotes overlapping by at least 0.6, or else texts by at least 0.75.
bool same_point(const Punkt& p, const Punkt& q);
// Drops a point whose quote overlaps by at least 0.5 with that of a kept point from the same
// source segment; the earlier one stays.
std::vector<Punkt> drop_repeated_quotes(std::vector<Punkt> points);

}  // namespace kvisl::referat
