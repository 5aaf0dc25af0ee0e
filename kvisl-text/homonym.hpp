#pragma once
// Whether the neighbours of an ordinary word ending in "lig" show that the listed name that sounds
// like it ("tydelig" against a product "Tydeli") is meant.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/regex.hpp"

namespace kvisl_text {

struct HomonymContext {
  std::string_view text;
  std::span<const base::Match> words;          // the word spans of the text, in order
  std::span<const std::string> capital_words;  // lower-cased capitalised written forms of the list
  std::size_t index = 0;                       // the word under test; a valid position
};

// True lets the name be written; false keeps the ordinary word. Never fails.
bool homonym_context_allows(const HomonymContext& context);

}  // namespace kvisl_text
