/*
 * One process-wide list sits behind a reader-writer lock: readers leave with their own copy and a
 * writer swaps in a whole new list, so no caller keeps a reference into it.
 */
#include "2_tools/dict_store/dictionary_terms.hpp"

#include "base/poison.hpp"

namespace kvisl {
namespace {

base::PoisonRwLock<std::vector<std::string>>& dictionary_terms() {
  static base::PoisonRwLock<std::vector<std::string>> terms;
  return terms;
}

}  // namespace

std::vector<std::string> dictionary_terms_snapshot() {
  auto terms = dictionary_terms().read();
  if (terms.was_poisoned()) return {};
  return *terms;
}

void replace_dictionary_terms(std::vector<std::string> terms) {
  auto guard = dictionary_terms().write();
  *guard = std::move(terms);
}

}  // namespace kvisl
