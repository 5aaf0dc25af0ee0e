#pragma once
// Helpers of the hearing check.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvisl::helhet {

// The word just before the first index and the word just after the last, each when there is one.
// An empty index list or an index off the words is a guard fault.
std::pair<std::vector<std::string>, std::vector<std::string>> span_neighbours(
    const std::vector<std::string>& words, const std::vector<std::uint64_t>& indexes);

}  // namespace kvisl::helhet
