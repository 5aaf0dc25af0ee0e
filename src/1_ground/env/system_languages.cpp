/*
 * Reads the user's language tags from the system and reduces language codes to short forms that
 * can be looked up among the speech models' languages. The system read and the supported set are
 * each made once per process and then shared. The lookup compares codes exactly, so a code goes
 * through normalize_language_code before is_supported_language.
 */
#include "1_ground/env/system_languages.hpp"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "1_ground/catalog/model_catalog.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "base/once_cell.hpp"
#include "platform/system_language_source.hpp"

namespace vimse {

namespace {

constexpr std::string_view kSystemLanguagesLogTarget = "vimse_app_lib::system_languages";

// Every language that some speech model ("asr") of the embedded catalogue lists, normalised: a
// model added to the catalogue with a new language adds that language.
const std::set<std::string, std::less<>>& supported_languages() {
  static const std::set<std::string, std::less<>> set = [] {
    std::set<std::string, std::less<>> s;
    for (const auto& model : catalog::model_catalog().models) {
      if (model.role != "asr") continue;
      // The set absorbs duplicates: "pt-BR" and "pt" both end as "pt".
      for (const auto& tag : model.languages) s.insert(normalize_language_code(tag));
    }
    return s;
  }();
  return set;
}

}  // namespace

SystemLanguages read_system_languages(const platform::SystemLanguageSource& source) {
  SystemLanguages out;
  auto preferred = source.preferred_languages();
  if (!preferred) {
    out.languages = source.display_languages();
    out.note = fmt::format("Couldn't read Windows' preferred languages ({}); using the display languages",
                           preferred.error());
  } else if (preferred->empty()) {
    out.languages = source.display_languages();
    out.note = "Windows listed no preferred languages; using the display languages";
  } else {
    out.languages = std::move(*preferred);
  }
  return out;
}

const SystemLanguages& system_languages() {
  static base::OnceCell<SystemLanguages> cell;
  return cell.get_or_init([] { return read_system_languages(platform::system_language_source()); });
}

std::string map_language_alias(std::string_view code) {
  // Without a separator find_first_of gives npos and substr keeps the whole code; an empty code
  // stays empty.
  std::string_view first = code.substr(0, code.find_first_of("-_"));
  if (first.size() == 2) {
    if (first == "no") return "nb";
    if (first == "tl") return "fil";
    if (first == "iw") return "he";
    if (first == "jw") return "jv";
  }
  return std::string(first);
}

std::string normalize_language_code(std::string_view code) {
  // Lower case must come first, as the alias comparisons are case-sensitive: "IW-IL" becomes
  // "iw-il" and then "he", while the other order would end at "iw".
  return map_language_alias(base::ascii_lower(code));
}

// The set's std::less<> lets contains take the view without building a string.
bool is_supported_language(std::string_view code) { return supported_languages().contains(code); }

void log_system_languages(const SystemLanguages& languages) {
  if (languages.note) base::log::warn(kSystemLanguagesLogTarget, "{}", *languages.note);
  std::string list = "[";
  for (std::size_t i = 0; i < languages.languages.size(); ++i) {
    if (i) list += ", ";
    list += base::debug_str(languages.languages[i]);
  }
  list += ']';
  base::log::info(kSystemLanguagesLogTarget, "System languages: {}", list);
}

}  // namespace vimse
