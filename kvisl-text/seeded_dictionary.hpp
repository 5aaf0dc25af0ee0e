#pragma once
// The dictionary state the normaliser's matching stages read: the user's word-list entries and the
// near-match forms compiled from them together with the built-in default entries. The word-list
// store keeps the process-wide one and hands it to the normaliser under its read lock.
#include <span>
#include <vector>

#include "dict_entry.hpp"
#include "near.hpp"

namespace kvisl_text {

struct NormaliserState;  // innebygd.hpp

struct SeededDictionary {
  std::vector<DictEntry> entries;  // the user's entries as given; no built-in ones
  NearForms near_index;

  // What the built-in vocabulary steps read: on once seeded, the dictionary words protected, the
  // known words left out. Points into this record, which must outlive the view.
  NormaliserState normaliser_state() const;
};

// The user's entries plus the built-in defaults they do not already write (minus three), compiled;
// the known words extended by the words of the user's own entries. Never fails.
SeededDictionary seed_default_dictionary(std::span<const DictEntry> entries);

}  // namespace kvisl_text
