#pragma once
// Small checks several minutes steps share: the shown form of a heading, a paragraph told from a
// short statement, a model's theme accepted or refused, a sentence that says nothing beyond a list
// of other texts, a text with nothing to say, and the numbers and denials of a text that a
// reference does not bear out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl::referat {

// The text with its first character upper-cased by the full mapping («ß» becomes «SS»).
std::string upper_first(std::string_view text);
// Trimmed, trailing «:» and «.» taken off, the first character upper-cased in full; empty when
// blank.
std::string tidy_heading(std::string_view text);
// More than two sentences, or more than 45 words.
bool looks_like_prose(std::string_view text);
// The tidied theme, or nothing when it is empty, long, in the first person or prose.
std::optional<std::string> theme_name(std::string_view text);
// Whether the text's stems are borne out by one text of the list, or together by several.
bool covered_by_texts(std::string_view text, const std::vector<std::string>& texts);
// "sjekk tallet: {}" for each number, date or weekday of the text that the reference does not
// bear out by its value («1200000» is «1 200 000», «15. desember 2025» is «15.12.2025»), in byte
// order without repeats.
std::vector<std::string> numbers_missing_from(std::string_view text, std::string_view reference);
// No letter or digit: nothing a reader could take from it (a zero-width space, «.», spaces).
bool is_blank_text(std::string_view text);
// "sjekk nektingen: {}" for each clause of the text that says no where the quote's clause it
// retells says yes, or the reverse, with the denying word in place of "{}"; in byte order without
// repeats. A clause is retold by the quote's clauses sharing the most of its stems, at least half;
// it agrees when one of them does.
std::vector<std::string> negations_unlike(std::string_view text, std::string_view quote);

}  // namespace kvisl::referat
