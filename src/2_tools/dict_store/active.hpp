#pragma once
// The active dictionary: the word list in force for this process (the signed-in owner's entries
// and the company's), merged with the built-in defaults into the values dictation reads: the
// normaliser's compiled dictionary, the term list and the word-form list.
//
// Writers replace a whole list at a time under one process-wide lock and rebuild every derived
// value from scratch; readers never take that lock and see, value by value, either the old or the
// new content. Lock order: the word-list file lock, then the dictionary lock, then one value's
// read-write lock at a time.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "2_tools/dict_store/entries.hpp"

namespace kvisl_text {
struct SeededDictionary;
}

namespace kvisl {

// (written form, spoken forms) pairs, sorted.
using DictionaryWordForms = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Makes `entries` the personal entries in force and rebuilds the derived values. A poisoned entry
// lock keeps the old entries but still rebuilds.
void replace_dictionary_entries(const std::vector<KvislDictEntry>& entries);

// The same for a loaded word list (the start-up load, the owner switch): nothing while the
// dictionary is pinned, decided under the dictionary lock. True when it replaced the entries.
bool replace_dictionary_entries_unless_pinned(const std::vector<KvislDictEntry>& entries);

// Makes `entries` the company entries in force and rebuilds; nothing while the dictionary is
// pinned.
void set_company_words(const std::vector<KvislDictEntry>& entries);

// Whether company entry `c` is already covered by `a`, an entry of the merged list: equal written
// forms (trimmed, lower-cased) for two non-snippets, whatever their kind and `enabled`; equal first
// triggers for two snippets; never between a snippet and another kind.
bool same_dictionary_entry(const KvislDictEntry& a, const KvislDictEntry& c);

// The personal entries followed by the company entries that survive the merge: one that a listed
// entry covers is skipped, and a company replacement loses the spoken forms a personal replacement
// already claims (and is skipped when none remain).
std::vector<KvislDictEntry> merge_company_entries(std::vector<KvislDictEntry> personal,
                                                  std::span<const KvislDictEntry> company);

// The list followed by the built-in defaults whose written form (trimmed, lower-cased) it lacks.
std::vector<KvislDictEntry> with_default_entries(std::vector<KvislDictEntry> entries);

// The word forms of a list: of the enabled non-snippet entries, each distinct trimmed written form
// (letter case counts) with its trimmed non-empty spoken forms, sorted by the lower-cased form,
// then by the form itself.
DictionaryWordForms collect_dictionary_word_forms(std::span<const KvislDictEntry> entries);

// Copies of the values in force; empty when their lock is poisoned. The term list is read through
// dictionary_terms_snapshot.
DictionaryWordForms dictionary_word_forms_snapshot();
std::vector<KvislDictEntry> active_dictionary_entries();
std::vector<KvislDictEntry> company_dictionary_entries();

// Runs `run` on the compiled dictionary while holding its read lock, so a rebuild's swap waits for
// it. False (and `run` not called) when the lock is poisoned.
bool with_compiled_dictionary(const std::function<void(const kvisl_text::SeededDictionary&)>& run);
// The compiled dictionary in force, for a pass that runs after the lock is released; null when
// the lock is poisoned.
std::shared_ptr<const kvisl_text::SeededDictionary> compiled_dictionary_snapshot();

// Creates the values with their initial content (the built-in defaults alone) if nothing has yet.
// Readers that do not go through this file (the term list) see the defaults only after it.
void ensure_active_dictionary();

// Set once by a benchmark run that brings its own dictionary; never cleared. While it is set, no
// loaded word list and no company refresh replaces the benchmark's.
bool dictionary_pinned();

// The one-shot tools' own dictionary: pins the dictionary, empties the company list (left as it is
// when its lock is poisoned) and makes `entries` the personal entries.
void speedtest_set_dictionary(const std::vector<KvislDictEntry>& entries);

// Tests only: leaves the compiled dictionary's lock poisoned (as a writer that failed would) or
// clears it again; and puts every value back to its initial content, the pin cleared.
void set_compiled_dictionary_poisoned_for_tests(bool poisoned);
void reset_active_dictionary_for_tests();

}  // namespace kvisl
