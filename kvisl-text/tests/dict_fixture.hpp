#pragma once
// Word-list entries for the dictionary tests, enabled unless a test says otherwise, the near forms
// of a word list, and the default dictionary seeded with no list of the user's.
#include <string>
#include <utility>
#include <vector>

#include "dict_entry.hpp"
#include "near.hpp"
#include "seeded_dictionary.hpp"

namespace kvisl_text::testing {

inline DictEntry make_entry(DictKind kind, std::string written, std::vector<std::string> spoken = {},
                            bool enabled = true) {
  DictEntry e;
  e.id = "test-" + written;
  e.kind = kind;
  e.spoken = std::move(spoken);
  e.written = std::move(written);
  e.enabled = enabled;
  return e;
}
inline DictEntry ord(std::string written, std::vector<std::string> spoken = {}) {
  return make_entry(DictKind::Ord, std::move(written), std::move(spoken));
}
inline DictEntry erstatt(std::string written, std::vector<std::string> spoken) {
  return make_entry(DictKind::Erstatt, std::move(written), std::move(spoken));
}
inline DictEntry tekstbit(std::string written, std::vector<std::string> spoken) {
  return make_entry(DictKind::Tekstbit, std::move(written), std::move(spoken));
}

inline NearForms build(std::vector<DictEntry> entries) { return build_near_forms(entries); }

// Seeded once, for all the tests that read it.
inline const SeededDictionary& seeded() {
  static const SeededDictionary d = seed_default_dictionary({});
  return d;
}

}  // namespace kvisl_text::testing
