#include "builtin_pattern.hpp"

#include "thread.hpp"

namespace kvisl_text {

base::Regex compile_builtin_pattern(std::string_view pattern) {
  auto compiled = base::Regex::compile(pattern);
  if (!compiled) base::panic("bad built-in pattern: " + compiled.error().to_string());
  return std::move(*compiled);
}

}  // namespace kvisl_text
