#pragma once
// The active dictionary: the word list in force for this process (the signed-in owner's entries
// and the company's), and the lists derived from it that dictation reads.
#include <vector>

#include "kvisl/dict_store/entries.hpp"

namespace kvisl {

// Makes `entries` the personal entries in force and rebuilds the derived lists. A poisoned entry
// lock keeps the old entries but still rebuilds.
void replace_dictionary_entries(const std::vector<KvislDictEntry>& entries);

// Copies of the lists in force; empty when their lock is poisoned.
std::vector<KvislDictEntry> active_dictionary_entries();
std::vector<KvislDictEntry> company_dictionary_entries();

// Set once by a benchmark run that brings its own dictionary; never cleared. While it is set, no
// loaded word list replaces the benchmark's.
bool dictionary_pinned();

// The one-shot tools' own dictionary: pins the dictionary, empties the company list (left as it is
// when its lock is poisoned) and makes `entries` the personal entries. The two locks are never
// held together.
void speedtest_set_dictionary(const std::vector<KvislDictEntry>& entries);

}  // namespace kvisl
