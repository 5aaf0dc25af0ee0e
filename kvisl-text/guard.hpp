#pragma once
// What a language model's rewrite of a dictated text damaged, by fixed codes, so that the polish
// can refuse the rewrite.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict_entry.hpp"

namespace kvisl_text {

// The text before the rewrite, with the byte ranges of it whose content must survive.
struct GuardedText {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> protected_spans;
};

// The codes that fired, in this order and each once: "numbers-changed", "negation-lost",
// "question-lost", "em-dash", "straight-quote", "ellipsis-added", "name-lost",
// "protected-word-lost"; nothing when none did. `terms` are word-list entries whose written forms
// must not disappear (entries switched off and snippets are passed over).
std::optional<std::vector<std::string_view>> change_guard_flags(const GuardedText& before, std::string_view after,
                                                                std::span<const DictEntry> terms);

}  // namespace kvisl_text
