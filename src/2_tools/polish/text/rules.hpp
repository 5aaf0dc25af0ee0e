#pragma once
// The fixed formatting that the piece-wise chain runs on a model's answer before comparing it with
// the dictated piece: fillers, ellipses, units, small numbers, years, the numeral one, sign-offs,
// bullets, final marks, question marks and dashes. The rules only shorten, join or re-punctuate.
#include <string>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl {

// Clean-up of the model's answer before the rules see it.
extern const kvisl_text::PatternSlot THINK_PATTERN;
extern const kvisl_text::PatternSlot TEKST_TAG_PATTERN;
extern const kvisl_text::PatternSlot ANSWER_LABEL_PATTERN;

// Trim; drop a leading think block, the text tags and a leading answer label.
std::string clean_model_answer(std::string_view answer);

std::string apply_text_rules(std::string_view text);

// For a non-empty text: its last character is none of . ! ? : ) ».
bool needs_final_mark(std::string_view text);
// The text begins with one of the strings (bytes, case-sensitive) and ends there or goes on with
// a non-word character.
bool starts_with_listed_word(std::string_view text, const std::vector<std::string_view>& words);

}  // namespace kvisl
