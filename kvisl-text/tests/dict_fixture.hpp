#pragma once
// Word-list entries for the dictionary tests, enabled unless a test says otherwise.
#include <string>
#include <utility>
#include <vector>

#include "dict_entry.hpp"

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

}  // namespace kvisl_text::testing
