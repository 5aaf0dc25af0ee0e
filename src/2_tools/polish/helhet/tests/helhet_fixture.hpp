#pragma once
// What the whole-text guard's tests share: an alignment that must build, and a run of one word.
#include <stdexcept>
#include <string>
#include <string_view>

#include "2_tools/polish/helhet/base.hpp"

namespace helhet_test {

// The word alignment of the two texts; a text that gives none fails the test that needs one.
inline kvisl::helhet::WordAlignment align(std::string_view dictated, std::string_view answer) {
  auto a = kvisl::helhet::build_word_alignment(dictated, answer);
  if (!a) throw std::runtime_error("no alignment");
  return std::move(*a);
}

// " bilen" n times over.
inline std::string bilen(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " bilen";
  return out;
}

}  // namespace helhet_test
