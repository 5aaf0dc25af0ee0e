/*
 * Keeps the process's dictionary as two input lists, personal and company, and rebuilds the
 * derived values from them after each replacement. A writer takes dictionary_lock, stores its
 * list, then merges, compiles and publishes through rebuild_dictionary_caches. Readers take only
 * the lock of the value they want, so two reads in a row may come from different rebuilds. A value
 * whose lock is poisoned reads as empty and is not overwritten until the poison is cleared.
 */
#include "2_tools/dict_store/active.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "2_tools/dict_store/dictionary_terms.hpp"
#include "base/poison.hpp"
#include "seeded_dictionary.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

using Entries = std::vector<KvislDictEntry>;
using Compiled = std::shared_ptr<const kvisl_text::SeededDictionary>;

// The comparison key for written and spoken forms: " Oslo " and "oslo" give the same one.
std::string folded(std::string_view text) { return base::unicode::to_lower(base::unicode::trim(text)); }

kvisl_text::DictKind text_kind(KvislDictKind k) {
  switch (k) {
    case KvislDictKind::Ord: return kvisl_text::DictKind::Ord;
    case KvislDictKind::Erstatt: return kvisl_text::DictKind::Erstatt;
    case KvislDictKind::Tekstbit: return kvisl_text::DictKind::Tekstbit;
  }
  return kvisl_text::DictKind::Ord;
}

kvisl_text::DictSource text_source(KvislDictSource s) {
  switch (s) {
    case KvislDictSource::Manuell: return kvisl_text::DictSource::Manuell;
    case KvislDictSource::Rettet: return kvisl_text::DictSource::Rettet;
    case KvislDictSource::Import: return kvisl_text::DictSource::Import;
  }
  return kvisl_text::DictSource::Import;
}

// The normaliser's dictionary for a merged list (it adds the built-in defaults it uses itself).
Compiled compile(std::span<const KvislDictEntry> merged) {
  std::vector<kvisl_text::DictEntry> entries;
  entries.reserve(merged.size());
  for (const KvislDictEntry& e : merged) {
    // Company entries also go in with the scope Personlig, and disabled entries are passed on with
    // their flag, not filtered out here.
    entries.push_back(kvisl_text::DictEntry{e.id, text_kind(e.kind), e.spoken, e.written, e.enabled,
                                            kvisl_text::DictScope::Personlig, text_source(e.source), e.added});
  }
  return std::make_shared<const kvisl_text::SeededDictionary>(kvisl_text::seed_default_dictionary(entries));
}

// Before any list is loaded, the built-in list is the dictionary, all of it.
Compiled compile_defaults() {
  const std::vector<kvisl_text::DictEntry> defaults = kvisl_text::builtin_dictionary_entries();
  return std::make_shared<const kvisl_text::SeededDictionary>(kvisl_text::seed_default_dictionary(defaults));
}

// `entries` and `company` are the inputs; `compiled` and `word_forms` are computed from them. The
// term list is derived too but is kept outside this struct, behind replace_dictionary_terms.
struct ActiveDictionary {
  ActiveDictionary() { set_initial(); }
  // The built-in defaults alone, in every derived value.
  void set_initial() {
    // The defaults go into the derived values only. `entries` itself stays empty, so
    // active_dictionary_entries does not return built-in words as the user's own.
    const Entries defaults = with_default_entries({});
    *entries.write() = {};
    *company.write() = {};
    *compiled.write() = compile_defaults();
    replace_dictionary_terms(collect_dictionary_terms(defaults));
    *word_forms.write() = collect_dictionary_word_forms(defaults);
  }
  // Held for a whole replacement and rebuild, so two rebuilds never interleave.
  std::mutex dictionary_lock;
  base::PoisonRwLock<Entries> entries;
  base::PoisonRwLock<Entries> company;
  base::PoisonRwLock<Compiled> compiled;
  base::PoisonRwLock<DictionaryWordForms> word_forms;
  // Atomic because dictionary_pinned reads it without dictionary_lock; the writers that obey it
  // test it while holding that lock.
  std::atomic<bool> pinned{false};
};

// Built on first use, which the language makes thread-safe. The constructor runs set_initial,
// which must keep to its own members: calling active() from there would re-enter an initialisation
// still in progress.
ActiveDictionary& active() {
  static ActiveDictionary state;
  return state;
}

// A poisoned lock yields T's empty value: an empty list, or a null pointer for the compiled
// dictionary.
template <class T>
T copy_of(base::PoisonRwLock<T>& lock) {
  auto guard = lock.read();
  if (guard.was_poisoned()) return {};
  return *guard;
}

// With a poisoned lock the new value is dropped silently and the old content stays.
template <class T>
void store(base::PoisonRwLock<T>& lock, T value) {
  auto guard = lock.write();
  if (!guard.was_poisoned()) *guard = std::move(value);
}

// Callers hold dictionary_lock. Each value is computed first and then swapped in under its own
// write lock, one lock at a time.
void rebuild_dictionary_caches() {
  ActiveDictionary& a = active();
  Entries merged = merge_company_entries(copy_of(a.entries), copy_of(a.company));
  // `merged` is compiled without the defaults, since seeding adds them, and before the next step
  // moves the list away. The terms and word forms need the defaults added explicitly.
  store(a.compiled, compile(merged));
  const Entries full = with_default_entries(std::move(merged));
  replace_dictionary_terms(collect_dictionary_terms(full));
  store(a.word_forms, collect_dictionary_word_forms(full));
}

void replace_locked(const Entries& entries) {
  store(active().entries, entries);
  rebuild_dictionary_caches();
}

}  // namespace

// Ignores the pin, which lets speedtest_set_dictionary install its list after pinning. The caller
// must not already hold dictionary_lock, as std::mutex is not recursive.
void replace_dictionary_entries(const std::vector<KvislDictEntry>& entries) {
  std::lock_guard lock(active().dictionary_lock);
  replace_locked(entries);
}

bool replace_dictionary_entries_unless_pinned(const std::vector<KvislDictEntry>& entries) {
  std::lock_guard lock(active().dictionary_lock);
  // speedtest_set_dictionary sets the pin before it takes this lock. A load therefore either sees
  // the pin here or finishes before the benchmark's list replaces its own.
  if (active().pinned.load()) return false;
  replace_locked(entries);
  return true;
}

void set_company_words(const std::vector<KvislDictEntry>& entries) {
  std::lock_guard lock(active().dictionary_lock);
  if (active().pinned.load()) return;
  store(active().company, entries);
  rebuild_dictionary_caches();
}

bool same_dictionary_entry(const KvislDictEntry& a, const KvislDictEntry& c) {
  const bool a_snippet = a.kind == KvislDictKind::Tekstbit;
  const bool c_snippet = c.kind == KvislDictKind::Tekstbit;
  if (a_snippet != c_snippet) return false;
  if (!a_snippet) return folded(a.written) == folded(c.written);
  // A snippet without spoken forms matches nothing, not even another such snippet.
  return !a.spoken.empty() && !c.spoken.empty() && folded(a.spoken.front()) == folded(c.spoken.front());
}

std::vector<KvislDictEntry> merge_company_entries(std::vector<KvislDictEntry> personal,
                                                  std::span<const KvislDictEntry> company) {
  // Gathered from the personal list only, disabled replacements included. If a personal
  // replacement claims "e post", a company one with "e post" and "epost" keeps just "epost".
  std::unordered_set<std::string> replacement_keys;
  for (const KvislDictEntry& e : personal)
    if (e.kind == KvislDictKind::Erstatt)
      for (const std::string& s : e.spoken) replacement_keys.insert(folded(s));

  Entries merged = std::move(personal);
  for (const KvislDictEntry& c : company) {
    // Searches the growing list, so a company entry is also dropped when an earlier company entry
    // covers it.
    if (std::any_of(merged.begin(), merged.end(), [&](const KvislDictEntry& a) { return same_dictionary_entry(a, c); }))
      continue;
    KvislDictEntry kept = c;
    if (c.kind == KvislDictKind::Erstatt) {
      std::erase_if(kept.spoken, [&](const std::string& s) { return replacement_keys.contains(folded(s)); });
      if (kept.spoken.empty()) continue;
    }
    merged.push_back(std::move(kept));
  }
  return merged;
}

std::vector<KvislDictEntry> with_default_entries(std::vector<KvislDictEntry> entries) {
  std::unordered_set<std::string> present;
  // Disabled entries and snippets count as present too, so a disabled entry written "Oslo" keeps a
  // default "oslo" out.
  for (const KvislDictEntry& e : entries) present.insert(folded(e.written));
  for (KvislDictEntry& d : builtin_store_entries())
    if (!present.contains(folded(d.written))) entries.push_back(std::move(d));
  return entries;
}

DictionaryWordForms collect_dictionary_word_forms(std::span<const KvislDictEntry> entries) {
  DictionaryWordForms forms;
  std::unordered_set<std::string> taken;
  for (const KvislDictEntry& e : entries) {
    if (!e.enabled || e.kind == KvislDictKind::Tekstbit) continue;
    std::string written(base::unicode::trim(e.written));
    // The first entry with a written form wins, and the spoken forms of a later duplicate are not
    // merged in. Disabled entries were skipped above, so they do not occupy a form.
    if (written.empty() || !taken.insert(written).second) continue;
    std::vector<std::string> spoken;
    for (const std::string& s : e.spoken)
      if (auto t = base::unicode::trim(s); !t.empty()) spoken.emplace_back(t);
    forms.emplace_back(std::move(written), std::move(spoken));
  }
  // Sorts (lower-cased form, index) pairs, so each form is lower-cased once and not at every
  // comparison. The comparator reads `forms`, so nothing may be moved out of it until the sort is
  // done. "oslo", "Bergen", "Oslo" become "Bergen", "Oslo", "oslo"; the forms are distinct, so no
  // ties remain.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) keys.emplace_back(base::unicode::to_lower(forms[i].first), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return forms[x.second].first < forms[y.second].first;
  });
  DictionaryWordForms sorted;
  sorted.reserve(forms.size());
  for (const auto& k : keys) sorted.push_back(std::move(forms[k.second]));
  return sorted;
}

DictionaryWordForms dictionary_word_forms_snapshot() { return copy_of(active().word_forms); }
std::vector<KvislDictEntry> active_dictionary_entries() { return copy_of(active().entries); }
std::vector<KvislDictEntry> company_dictionary_entries() { return copy_of(active().company); }

// `run` must not replace the dictionary: the rebuild would wait for the write lock while this same
// thread holds the read lock.
bool with_compiled_dictionary(const std::function<void(const kvisl_text::SeededDictionary&)>& run) {
  auto guard = active().compiled.read();
  if (guard.was_poisoned() || !*guard) return false;
  run(**guard);
  return true;
}

// The shared pointer keeps the old dictionary alive for its holder after a rebuild has swapped in
// a new one.
std::shared_ptr<const kvisl_text::SeededDictionary> compiled_dictionary_snapshot() {
  return copy_of(active().compiled);
}

void set_compiled_dictionary_poisoned_for_tests(bool poisoned) {
  if (!poisoned) {
    active().compiled.clear_poison();
    return;
  }
  // The exception unwinds past the live write guard, which is what marks the lock as poisoned; the
  // catch then ends it here.
  try {
    auto guard = active().compiled.write();
    throw std::runtime_error("poisoned on purpose");
  } catch (const std::runtime_error&) {
  }
}

void reset_active_dictionary_for_tests() {
  ActiveDictionary& a = active();
  std::lock_guard lock(a.dictionary_lock);
  // set_initial writes without testing for poison, and a lock left poisoned would still read as
  // empty afterwards, so the flags are cleared as well. It does not take dictionary_lock, so
  // calling it under that lock is fine.
  a.entries.clear_poison();
  a.company.clear_poison();
  a.compiled.clear_poison();
  a.word_forms.clear_poison();
  a.set_initial();
  a.pinned.store(false);
}

void ensure_active_dictionary() { (void)active(); }

bool dictionary_pinned() { return active().pinned.load(); }

void speedtest_set_dictionary(const std::vector<KvislDictEntry>& entries) {
  ActiveDictionary& a = active();
  a.pinned.store(true);
  {
    // Under the dictionary lock, so a company refresh that began before the pin cannot store its
    // list after this emptied it.
    std::lock_guard lock(a.dictionary_lock);
    auto company = a.company.write();
    if (!company.was_poisoned()) company->clear();
  }
  // Called after the block above has released both locks, since it takes dictionary_lock itself
  // and its rebuild reads the company list again, now emptied.
  replace_dictionary_entries(entries);
}

}  // namespace kvisl
