/*
 * Turns the word list's term groups into lookups keyed by lowercase word sequences. Terms and
 * heard forms pass through the same cutting and lowercasing, so differences in case or punctuation
 * do not separate keys.
 */
#include "kvisl/polish/helhet/mod.hpp"

#include <algorithm>
#include <functional>

#include "kvisl/polish/helhet/base.hpp"
#include "unicode.hpp"

namespace kvisl::helhet {

// Multiplying before each XOR makes word order count, so (a, b) and (b, a) normally hash apart.
std::size_t WordSeqHash::operator()(const WordSeq& words) const noexcept {
  std::size_t h = words.size();
  for (const std::string& w : words) h = h * 1'000'003u ^ std::hash<std::string>{}(w);
  return h;
}

WordSeq lowercase_words(std::string_view text) {
  WordSeq out;
  for (const WordToken& w : word_tokens(text)) out.push_back(base::unicode::to_lower(w.text));
  return out;
}

BuiltTermIndex build_term_index(const std::vector<TermGroup>& groups) {
  BuiltTermIndex built;
  TermIndex& index = built.index;
  for (const TermGroup& g : groups) {
    if (base::unicode::trim(g.term).empty()) continue;
    // A term with no word (punctuation only) has nothing to guard by.
    WordSeq words = lowercase_words(g.term);
    if (words.empty()) continue;
    index.terms.push_back(g.term);
    index.term_words.insert(words.begin(), words.end());
    // This moves the words away, so the copy into term_words must come first. Of two terms with
    // equal words, the later spelling wins.
    index.term_by_words.insert_or_assign(std::move(words), g.term);
  }
  for (const TermGroup& g : groups) {
    WordSeq term_words = lowercase_words(g.term);
    for (const std::string& heard : g.heard_as) {
      WordSeq heard_words = lowercase_words(heard);
      if (term_words.empty() || heard_words.empty()) continue;
      // A heard form shared by several terms collects all of them in its set.
      index.terms_by_heard_words[std::move(heard_words)].insert(term_words);
    }
  }
  for (const TermGroup& g : groups) built.protected_terms.push_back(base::unicode::to_lower(g.term));
  built.protected_terms.emplace_back("kvisla");
  // std::unique drops only adjacent duplicates, hence the sort first.
  std::sort(built.protected_terms.begin(), built.protected_terms.end());
  built.protected_terms.erase(std::unique(built.protected_terms.begin(), built.protected_terms.end()),
                              built.protected_terms.end());
  return built;
}

}  // namespace kvisl::helhet
