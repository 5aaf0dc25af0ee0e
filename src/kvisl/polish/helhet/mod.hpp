#pragma once
// The term lookups of one whole-text polish, built from the word list's term groups before the
// guards run and only read by them.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvisl/polish/helhet/term_group.hpp"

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

}  // namespace kvisl::helhet
