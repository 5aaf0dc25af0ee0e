#pragma once
// Words as the normaliser sees them: maximal runs of characters that are not Unicode White_Space;
// and the lines or paragraphs of a text.
#include <string_view>
#include <vector>

namespace kvisl_text {

// The words of text in order, as views into it.
std::vector<std::string_view> split_words(std::string_view text);

// The pieces of text between the occurrences of separator (not empty), in order, as views into
// it: empty pieces included, one piece more than there are separators.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator);

}  // namespace kvisl_text
