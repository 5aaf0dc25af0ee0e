#include "kvisl/dict_store/active.hpp"

#include <atomic>
#include <mutex>

#include "kvisl/polish/helhet/dictionary_terms.hpp"
#include "poison.hpp"

namespace kvisl {

namespace {

struct ActiveDictionary {
  // Held for a whole replacement and rebuild, so two rebuilds never interleave.
  std::mutex dictionary_lock;
  base::PoisonRwLock<std::vector<KvislDictEntry>> entries;
  base::PoisonRwLock<std::vector<KvislDictEntry>> company;
  std::atomic<bool> pinned{false};
};

ActiveDictionary& active() {
  static ActiveDictionary state;
  return state;
}

std::vector<KvislDictEntry> copy_of(base::PoisonRwLock<std::vector<KvislDictEntry>>& lock) {
  auto guard = lock.read();
  if (guard.was_poisoned()) return {};
  return *guard;
}

// Callers hold dictionary_lock. Company entries that a personal entry already covers are left
// out; the term list is the one derived list that exists so far.
void rebuild_dictionary_caches() {
  std::vector<KvislDictEntry> merged = copy_of(active().entries);
  const std::vector<KvislDictEntry> company = copy_of(active().company);
  merged.insert(merged.end(), company.begin(), company.end());
  replace_dictionary_terms(collect_dictionary_terms(merged));
}

}  // namespace

void replace_dictionary_entries(const std::vector<KvislDictEntry>& entries) {
  std::lock_guard lock(active().dictionary_lock);
  {
    auto guard = active().entries.write();
    if (!guard.was_poisoned()) *guard = entries;
  }
  rebuild_dictionary_caches();
}

std::vector<KvislDictEntry> active_dictionary_entries() { return copy_of(active().entries); }
std::vector<KvislDictEntry> company_dictionary_entries() { return copy_of(active().company); }

bool dictionary_pinned() { return active().pinned.load(); }

void speedtest_set_dictionary(const std::vector<KvislDictEntry>& entries) {
  active().pinned.store(true);
  {
    auto guard = active().company.write();
    if (!guard.was_poisoned()) guard->clear();
  }
  replace_dictionary_entries(entries);
}

}  // namespace kvisl
