#pragma once
// A word-list term with the forms it can be heard as, as the word list's snapshot of written and
// spoken forms hands them to the whole-text polish.
#include <string>
#include <vector>

#include "base/poison.hpp"

namespace kvisl {

struct TermGroup {
  std::string term;
  std::vector<std::string> heard_as;
  bool operator==(const TermGroup&) const = default;
};

using WordForms = std::vector<TermGroup>;

// A copy of the forms under the read lock; empty when the lock is poisoned. The word list keeps
// the lock; this is how its snapshot is read.
WordForms copy_word_forms(base::PoisonRwLock<WordForms>& forms);

}  // namespace kvisl
