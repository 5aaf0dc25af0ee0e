#pragma once
// The text pipeline's edit guard: compares a text before an edit with the text after it and names
// what the edit damaged (numbers, negations, questions, names, protected words). Polish refuses a
// piece's edit when any flag fires.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dict_entry.hpp"

namespace kvisl_text {

// The guard's input record; polish fills only the text.
struct GuardInput {
  std::string text;
};

// None when the edit damaged nothing; otherwise the flags that fired. The pipeline's own checks
// join here with its rewrite; until then no edit is flagged.
std::optional<std::vector<std::string>> change_guard_flags(const GuardInput& before, std::string_view after,
                                                           const std::vector<DictEntry>& terms);

// Tests only: replaces the checks (an empty function restores them).
using ChangeGuardHook = std::function<std::optional<std::vector<std::string>>(
    const GuardInput& before, std::string_view after, const std::vector<DictEntry>& terms)>;
void set_change_guard_hook_for_tests(ChangeGuardHook hook);

}  // namespace kvisl_text
