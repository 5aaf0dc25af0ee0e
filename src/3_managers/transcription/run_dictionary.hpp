#pragma once
// The run dictionary of the one-shot tools: a list of prompt terms that, once set, the engine's
// prompt terms are taken from for every later run instead of the user's dictionary terms and
// custom words. The desktop application never sets it.
#include <optional>
#include <string>
#include <vector>

namespace kvisl {

// Makes `terms` the override list; an empty list is a set list (the run then has no terms).
void set_extra_prompt_terms(std::vector<std::string> terms);

// A copy of the override list, or none while it was never set. A poisoned lock is read as it is.
std::optional<std::vector<std::string>> extra_prompt_terms();

}  // namespace kvisl
