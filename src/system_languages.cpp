/*
 * Turns the operating system's language tags into a suggestion of speech languages and a Chinese
 * script. The tags come from read_system_languages, which system_languages runs once and caches.
 * language_suggestion_json cuts tags down to bare codes through normalize_language_code and checks
 * them against the table, but reads the script from the full tags, because normalizing drops that
 * part. log_system_languages reports the list and the fallback note, which reading only stores.
 */
#include "system_languages.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/core.h>

#include "debug_fmt.hpp"
#include "json.hpp"
#include "log.hpp"
#include "once_cell.hpp"
#include "system_language_source.hpp"

namespace vimse {

namespace {

constexpr std::string_view kTarget = "vimse_app_lib::system_languages";

// The languages of the speech models ("asr") in the model catalogue. The catalogue itself is not
// embedded yet; until it is, this table holds its speech models' language tags.
constexpr std::array<std::string_view, 101> kAsrCatalogLanguages = {
    "af", "am", "ar", "as",  "az", "ba", "be",  "bg", "bn", "bo",  "br", "bs", "ca", "cs", "cy", "da", "de",
    "el", "en", "es", "et",  "eu", "fa", "fi",  "fil", "fo", "fr", "ga", "gl", "gu", "ha", "haw", "he", "hi",
    "hr", "ht", "hu", "hy",  "id", "is", "it",  "ja", "jv", "ka",  "kk", "km", "kn", "ko", "la", "lb", "ln",
    "lo", "lt", "lv", "mg",  "mi", "mk", "ml",  "mn", "mr", "ms",  "mt", "my", "nb", "ne", "nl", "nn", "oc",
    "pa", "pl", "ps", "pt",  "ro", "ru", "sa",  "sd", "si", "sk",  "sl", "sn", "so", "sq", "sr", "su", "sv",
    "sw", "ta", "te", "tg",  "th", "tk", "tr",  "tt", "uk", "ur",  "uz", "vi", "yi", "yo", "yue", "zh",
};

// Built on the first call. The table's tags go through the same normalizing as the system's tags,
// so both sides use one spelling; std::less<> allows lookup by string_view without building a
// string.
const std::set<std::string, std::less<>>& supported_languages() {
  static const std::set<std::string, std::less<>> set = [] {
    std::set<std::string, std::less<>> s;
    for (auto tag : kAsrCatalogLanguages) s.insert(normalize_language_code(tag));
    return s;
  }();
  return set;
}

std::string_view chinese_script_name(ChineseScript script) {
  switch (script) {
    case ChineseScript::AsTranscribed: return "as_transcribed";
    case ChineseScript::Simplified: return "simplified";
    case ChineseScript::TraditionalTw: return "traditional_tw";
    case ChineseScript::TraditionalHk: return "traditional_hk";
  }
  return "as_transcribed";
}

}  // namespace

// A failed read and an empty list both fall back to the display languages, with different notes;
// the note stays unset when the preferred list is used. The result is still empty if the display
// list is.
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

// A language change in the system is not seen until the process restarts.
const SystemLanguages& system_languages() {
  static base::OnceCell<SystemLanguages> cell;
  return cell.get_or_init([] { return read_system_languages(platform::system_language_source()); });
}

// Expects lower case: "no-NO" is cut to "no" and becomes "nb", while "NO" comes back unchanged.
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
  std::string lower(code);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return map_language_alias(lower);
}

// Matches exact codes only, so normalize first: "nb" is found, "nb-NO" and "no" are not.
bool is_supported_language(std::string_view code) { return supported_languages().contains(code); }

std::optional<ChineseScript> chinese_script_for_tag(std::string_view tag) {
  std::string t(tag);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  std::vector<std::string_view> subtags;
  std::string_view rest = t;
  while (true) {
    std::size_t dash = rest.find('-');
    subtags.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // Skips the language itself. The loop above pushes at least one part even for an empty tag, so
  // begin() + 1 is valid.
  const auto has = [&](std::string_view s) { return std::find(subtags.begin() + 1, subtags.end(), s) != subtags.end(); };
  if (subtags.front() == "zh") {
    if (has("hans")) return ChineseScript::Simplified;
    // The region is tested before "hant", so "zh-Hant-HK" gives the Hong Kong form, yet after
    // "hans", so "zh-Hans-HK" stays simplified.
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
    // At most three codes come from the system, and "en" below can make it four. "nb-NO", "no",
    // "da", "sv", "fi" give nb, da, sv, en: "no" is a duplicate and "fi" is not reached.
    if (codes.size() == 3) break;
    std::string code = normalize_language_code(tag);
    if (is_supported_language(code) && std::find(codes.begin(), codes.end(), code) == codes.end())
      codes.push_back(std::move(code));
  }
  if (std::find(codes.begin(), codes.end(), "en") == codes.end()) codes.emplace_back("en");

  std::optional<ChineseScript> script;
  for (const auto& tag : system_tags) {
    // The first Chinese tag decides, even one beyond the codes taken above; with none, the JSON
    // holds null.
    if ((script = chinese_script_for_tag(tag))) break;
  }

  std::string json = "{\"languages\":[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) json += ',';
    json += base::json::quote(codes[i]);
  }
  json += "],\"chinese_script\":";
  json += script ? base::json::quote(chinese_script_name(*script)) : std::string("null");
  json += '}';
  return json;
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
