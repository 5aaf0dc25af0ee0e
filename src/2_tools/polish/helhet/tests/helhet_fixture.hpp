#pragma once
// What the whole-text guard's tests share: an alignment that must build, a run of one word, and the
// guard's text for an answer with no word list.
#include <stdexcept>
#include <string>
#include <string_view>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/mod.hpp"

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

// The whole guard's text for the answer, with no terms, names or prompt.
inline std::string guarded(std::string_view dictated, std::string_view answer) {
  const auto r = kvisl::helhet::guard_model_text(dictated, answer, {}, {}, "", false);
  return r ? r->text : std::string("<no result>");
}

}  // namespace helhet_test
