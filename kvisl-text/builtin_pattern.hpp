#pragma once
// Patterns written into the normaliser (or assembled from its word lists): compiled once, on
// first use, and shared read-only afterwards. One that does not compile is a fault in the program
// itself, never in the text it is given, so it ends the process.
#include <string_view>

#include "regex.hpp"

namespace kvisl_text {

// Compiles a built-in pattern; on failure panics with "bad built-in pattern: " and the engine's
// error. Callers keep the result in a function-local static.
base::Regex compile_builtin_pattern(std::string_view pattern);

}  // namespace kvisl_text
