/*
 * Tidies the language lists of models and picks the list entry that serves a spoken-language code.
 */
#include "3_managers/model/languages.hpp"

#include <algorithm>

#include "1_ground/env/system_languages.hpp"

namespace vimse::model {

namespace {

std::string_view primary_subtag(std::string_view code) { return code.substr(0, code.find_first_of("-_")); }

}  // namespace

std::vector<std::string> normalize_language_list(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (const std::string& code : codes) {
    std::string c = code == "zh-Hans" || code == "zh-Hant" ? std::string("zh") : code;
    // The search runs on the replaced code, so "zh-Hans", "en", "zh-Hant" becomes "zh", "en".
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::string> match_language_code(std::string_view code, const std::vector<std::string>& languages) {
  const std::string_view primary = primary_subtag(code);
  for (const std::string& entry : languages)
    if (primary_subtag(entry) == primary) return entry;
  // Aliases are tried only after the whole list failed by subtag: for "no", the list "nb", "no"
  // gives "no" although "nb" stands first.
  const std::string alias = map_language_alias(code);
  for (const std::string& entry : languages)
    if (map_language_alias(entry) == alias) return entry;
  return std::nullopt;
}

}  // namespace vimse::model
