#pragma once
// Words as the normaliser sees them: maximal runs of characters that are not Unicode White_Space.
#include <string_view>
#include <vector>

namespace kvisl_text {

// The words of text in order, as views into it.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace kvisl_text
