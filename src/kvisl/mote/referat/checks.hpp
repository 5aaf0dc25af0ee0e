#pragma once
// Small checks several minutes steps share: the shown form of a heading, a paragraph told from a
// short statement, a model's theme accepted or refused, a sentence that says nothing beyond a list
// of other texts, and the numbers of a text that a reference does not bear out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl::mote::referat {

// The text with its first character upper-cased by the full mapping («ß» becomes «SS»).
std::string upper_first(std::string_view text);
// Trimmed, trailing «:» and «.» taken off, the first character upper-cased in full.
std::string tidy_heading(std::string_view text);
// More than two sentences, or more than 45 words.
bool looks_like_prose(std::string_view text);
// The tidied theme, or nothing when it is empty, long, in the first person or prose.
std::optional<std::string> theme_name(std::string_view text);
// Whether the text's stems are borne out by one text of the list, or together by several.
bool covered_by_texts(std::string_view text, const std::vector<std::string>& texts);
// "sjekk tallet: {}" for each number of the text whose characters the reference lacks, in byte
// order without repeats.
std::vector<std::string> numbers_missing_from(std::string_view text, std::string_view reference);

}  // namespace kvisl::mote::referat
