#pragma once
// Language lists of model entries: the cleanup every list gets before it reaches an entry, and the
// match of a spoken-language code against a model's list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimse::model {

// The list in order, "zh-Hans" and "zh-Hant" each replaced by "zh", and every code that already
// occurred earlier left out; other codes unchanged (letter case too).
std::vector<std::string> normalize_language_list(const std::vector<std::string>& codes);

// The entry of `languages` that serves `code`: first by equal primary subtags (the text before the
// first '-' or '_'), then by equal aliases (no = nb, tl = fil, iw = he, jw = jv); none otherwise.
std::optional<std::string> match_language_code(std::string_view code, const std::vector<std::string>& languages);

}  // namespace vimse::model
