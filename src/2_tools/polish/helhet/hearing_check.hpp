#pragma once
// The hearing check: refused word swaps that the second hearing vouches for.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/span_words.hpp"

namespace kvisl::helhet {

// The word just before the first index and the word just after the last, each when there is one.
// An empty index list or an index off the words is a guard fault.
std::pair<std::vector<std::string>, std::vector<std::string>> span_neighbours(
    const std::vector<std::string>& words, const std::vector<std::uint64_t>& indexes);

// The (dictated words, answer words) swaps of short refused or near-change edit groups that the
// hearing's words `heard` (lowercase) hold with a neighbouring dictated word; groups that touch a
// guarded word are never vouched for. Empty when the texts cannot be aligned.
HearingBackedPairs hearing_backed_pairs(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                        const std::vector<std::string>& heard);

// The (dictated words, answer words) of the near swaps that the hearing contradicts: it holds the
// dictated words with a neighbour and not the answer's. A-ending forms are a written norm, not a
// hearing, and "og" made the infinitive marker is the prompt's own fix; both are left to the
// budget. Empty when the texts cannot be aligned.
std::set<WordSwap> hearing_contradicted_pairs(std::string_view dictated, std::string_view answer,
                                              const TermIndex& terms, const std::vector<std::string>& heard);

}  // namespace kvisl::helhet
