/*
 * Turns the system's language tags into the suggestion that the pages read from
 * window.__VIMSE_SYSTEM_LANGUAGES__. The tags are read from the platform once and kept; building
 * the suggestion normalises them, drops those that no speech model lists and takes the Chinese
 * script from the first tag that names one. The catalogue's tags and the system's pass through the
 * same normalisation, without which the two could not be compared.
 */
#include "startup/system_languages.hpp"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "ascii.hpp"
#include "catalog/model_catalog.hpp"
#include "debug_fmt.hpp"
#include "json.hpp"
#include "log.hpp"
#include "once_cell.hpp"
#include "settings/settings_json.hpp"
#include "system_language_source.hpp"

namespace vimse {
namespace {

// What the pages receive before their own scripts run.
struct LanguageSuggestion {
  std::vector<std::string> languages;
  std::optional<ChineseScript> chinese_script;  // null when no system language names a script
};

}  // namespace
}  // namespace vimse

// A specialisation must be declared in a namespace that encloses its template, so vimse is closed
// before it and reopened after it.
template <>
struct base::json::RecordDesc<vimse::LanguageSuggestion> {
  using T = vimse::LanguageSuggestion;
  static constexpr std::string_view name = "LanguageSuggestion";
  static constexpr auto fields =
      std::make_tuple(field("languages", &T::languages), field("chinese_script", &T::chinese_script));
};

namespace vimse {

namespace {

constexpr std::string_view kTarget = "vimse_app_lib::system_languages";

// Every language that some speech model ("asr") of the embedded catalogue lists, normalised: a
// model added to the catalogue with a new language adds that language.
const std::set<std::string, std::less<>>& supported_languages() {
  // Built on the first call and kept for the rest of the run. The std::less<> comparator lets
  // contains take a string_view without building a string.
  static const std::set<std::string, std::less<>> set = [] {
    std::set<std::string, std::less<>> s;
    for (const auto& model : catalog::model_catalog().models) {
      if (model.role != "asr") continue;
      for (const auto& tag : model.languages) s.insert(normalize_language_code(tag));
    }
    return s;
  }();
  return set;
}

}  // namespace

// The display languages stand in both when the read fails and when it gives an empty list. The
// note tells the two cases apart and stays unset when the preferred list was used.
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

// Keeps what stands before the first '-' or '_' and renames four old or alternative codes: "no-NO"
// gives "nb", "pt_BR" gives "pt". The comparison is case-sensitive, so normalize_language_code
// lowers the case first.
std::string map_language_alias(std::string_view code) {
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
  return map_language_alias(base::ascii_lower(code));
}

// Takes a normalised code: the set holds "nb" for a model's "no", so asking for "no" itself gives
// false.
bool is_supported_language(std::string_view code) { return supported_languages().contains(code); }

std::optional<ChineseScript> chinese_script_for_tag(std::string_view tag) {
  std::string t = base::ascii_lower(tag);
  for (char& c : t)
    if (c == '_') c = '-';
  std::vector<std::string_view> subtags;
  std::string_view rest = t;
  // Splits at every dash: "zh-hant-tw" gives zh, hant and tw. An empty tag still gives one empty
  // subtag, which keeps front() and begin() + 1 below valid. The views point into t, so t must not
  // change from here on.
  while (true) {
    std::size_t dash = rest.find('-');
    subtags.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  const auto has = [&](std::string_view s) { return std::find(subtags.begin() + 1, subtags.end(), s) != subtags.end(); };
  // The order of the tests settles mixed tags: hans wins over a region, and hk or mo wins over
  // hant. So "zh-Hant-HK" gives TraditionalHk, "zh-Hant" gives TraditionalTw, and "zh-CN" falls
  // through to Simplified.
  if (subtags.front() == "zh") {
    if (has("hans")) return ChineseScript::Simplified;
    if (has("hk") || has("mo")) return ChineseScript::TraditionalHk;
    if (has("hant") || has("tw")) return ChineseScript::TraditionalTw;
    return ChineseScript::Simplified;
  }
  if (subtags.front() == "yue") {
    if (has("hans")) return ChineseScript::Simplified;
    if (has("tw")) return ChineseScript::TraditionalTw;
    return ChineseScript::TraditionalHk;
  }
  return std::nullopt;
}

std::string language_suggestion_json(const std::vector<std::string>& system_tags) {
  std::vector<std::string> codes;
  for (const auto& tag : system_tags) {
    // The limit counts accepted codes, not tags, so unsupported and repeated tags take no place.
    if (codes.size() == 3) break;
    std::string code = normalize_language_code(tag);
    if (is_supported_language(code) && std::find(codes.begin(), codes.end(), code) == codes.end())
      codes.push_back(std::move(code));
  }
  // English is added after the limit was applied, so the list can hold four codes, such as de, fr,
  // es, en, and is never empty.
  if (std::find(codes.begin(), codes.end(), "en") == codes.end()) codes.emplace_back("en");

  std::optional<ChineseScript> script;
  for (const auto& tag : system_tags) {
    if ((script = chinese_script_for_tag(tag))) break;
  }

  return base::json::to_string(LanguageSuggestion{std::move(codes), script});
}

std::string language_suggestion_script(const std::vector<std::string>& system_tags) {
  return "window.__VIMSE_SYSTEM_LANGUAGES__ = " + language_suggestion_json(system_tags) + ";";
}

void log_system_languages(const SystemLanguages& languages) {
  if (languages.note) base::log::warn(kTarget, "{}", *languages.note);
  std::string list = "[";
  for (std::size_t i = 0; i < languages.languages.size(); ++i) {
    if (i) list += ", ";
    list += base::debug_str(languages.languages[i]);
  }
  list += ']';
  base::log::info(kTarget, "System languages: {}", list);
}

}  // namespace vimse
