/*
 * Picks the words that border a span, reading only the ends of the index list, which must
 * therefore ascend: words a b c d with indexes 1, 2 give a and d.
 */
#include "kvisl/polish/helhet/vakt5.hpp"

#include "kvisl/polish/helhet/guard_fault.hpp"

namespace kvisl::helhet {

std::pair<std::vector<std::string>, std::vector<std::string>> span_neighbours(
    const std::vector<std::string>& words, const std::vector<std::uint64_t>& indexes) {
  if (indexes.empty()) throw GuardFault("span neighbours of no index");
  const std::uint64_t first = indexes.front();
  const std::uint64_t last = indexes.back();
  // Both ends are checked before the unchecked reads below.
  checked_at(words, first);
  checked_at(words, last);
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  if (first > 0) out.first.push_back(words[first - 1]);
  if (last + 1 < words.size()) out.second.push_back(words[last + 1]);
  return out;
}

}  // namespace kvisl::helhet
