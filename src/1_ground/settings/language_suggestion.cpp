/*
 * Reduces the system's ordered language tags to a few supported codes and one Chinese script, then
 * gives them as JSON or as a script statement wrapping that JSON. Codes and script come from
 * separate passes over the tags, so a tag beyond the code limit can still decide the script.
 */
#include "1_ground/settings/language_suggestion.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "1_ground/env/system_languages.hpp"
#include "base/json.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "base/split.hpp"

namespace vimse {
namespace {

// What the pages receive before their own scripts run.
struct LanguageSuggestion {
  std::vector<std::string> languages;
  std::optional<ChineseScript> chinese_script;  // null when no system language names a script
};

}  // namespace
}  // namespace vimse

template <>
struct base::json::RecordDesc<vimse::LanguageSuggestion> {
  using T = vimse::LanguageSuggestion;
  static constexpr std::string_view name = "LanguageSuggestion";
  static constexpr auto fields =
      field_list(field("languages", &T::languages), field("chinese_script", &T::chinese_script));
};

namespace vimse {

std::optional<ChineseScript> chinese_script_for_tag(std::string_view tag) {
  std::string t = base::ascii_lower(tag);
  for (char& c : t)
    if (c == '_') c = '-';
  // The subtags are views into t, so t has to be fully rewritten before the split and must outlive
  // them.
  const std::vector<std::string_view> subtags = base::split_at(t, '-');
  const auto has = [&](std::string_view s) { return std::find(subtags.begin() + 1, subtags.end(), s) != subtags.end(); };
  if (subtags.front() == "zh") {
    // The order settles tags that match twice: zh-Hans-HK is Simplified because the script is
    // tested before the region, and zh-Hant-HK is TraditionalHk because the region is tested
    // before hant.
    if (has("hans")) return ChineseScript::Simplified;
    if (has("hk") || has("mo")) return ChineseScript::TraditionalHk;
    if (has("hant") || has("tw")) return ChineseScript::TraditionalTw;
    return ChineseScript::Simplified;
  }
  if (subtags.front() == "yue") {
    if (has("hans")) return ChineseScript::Simplified;
    if (has("tw")) return ChineseScript::TraditionalTw;
    // A bare yue means TraditionalHk, whereas a bare zh means Simplified.
    return ChineseScript::TraditionalHk;
  }
  return std::nullopt;
}

std::string language_suggestion_json(const std::vector<std::string>& system_tags) {
  std::vector<std::string> codes;
  for (const auto& tag : system_tags) {
    if (codes.size() == 3) break;
    std::string code = normalize_language_code(tag);
    if (is_supported_language(code) && std::find(codes.begin(), codes.end(), code) == codes.end())
      codes.push_back(std::move(code));
  }
  // English is added after the limit of three, so the list can hold four codes and is not empty
  // even without system tags.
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

}  // namespace vimse
