/*
 * Checks the path from the system's language tags to the suggestion handed to the page. The first
 * cases pin the text steps: normalising a tag, testing a code for support and choosing a Chinese
 * script. The suggestion cases then run whole tag lists through those rules and compare the exact
 * JSON. The last cases feed in the tags from a simulated source, with its fallback, and check what
 * is logged about them.
 */
#include "1_ground/env/system_languages.hpp"
#include "1_ground/settings/language_suggestion.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/system_language_source.hpp"

namespace {

using vimse::ChineseScript;
using Tags = std::vector<std::string>;

// Letter case is folded and the tag is cut at the first '-' or '_' before the alias is looked up:
// "tl-PH" becomes "tl", then "fil". A three-letter code without an alias, such as "nob", passes
// through unchanged, and a tag that starts with a separator gives an empty code.
TEST(LanguageCodes, NormaliseToTheFirstSubtagWithAliases) {
  struct Case {
    const char* code;
    const char* normalised;
  };
  const Case cases[] = {
      {"nb-NO", "nb"}, {"NB", "nb"},   {"no", "nb"},       {"no-NO", "nb"},  {"nn-NO", "nn"},  {"tl-PH", "fil"},
      {"iw-IL", "he"}, {"jw", "jv"},   {"pt_BR", "pt"},    {"zh-Hant-HK", "zh"}, {"yue-HK", "yue"}, {"nob", "nob"},
      {"", ""},        {"-x", ""},     {"EN_us", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(vimse::normalize_language_code(c.code), c.normalised) << c.code;
  // The alias step keeps letter case: only a lower-case "no" is an alias.
  EXPECT_EQ(vimse::map_language_alias("NO-x"), "NO");
  // The alias step cuts the tag itself, so it also takes one that was not normalised: "tl_PH" is
  // cut to "tl" and mapped to "fil".
  EXPECT_EQ(vimse::map_language_alias("tl_PH"), "fil");
}

TEST(LanguageCodes, SupportedAreTheSpeechModelsLanguages) {
  // The languages of the shipped catalogue's speech models.
  for (const char* code :
       {"af", "am", "ar", "as", "az", "ba", "be", "bg", "bn", "bo", "br", "bs", "ca", "cs", "cy", "da", "de",
        "el", "en", "es", "et", "eu", "fa", "fi", "fil", "fo", "fr", "ga", "gl", "gu", "ha", "haw", "he", "hi",
        "hr", "ht", "hu", "hy", "id", "is", "it", "ja", "jv", "ka", "kk", "km", "kn", "ko", "la", "lb", "ln",
        "lo", "lt", "lv", "mg", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "nb", "ne", "nl", "nn", "oc",
        "pa", "pl", "ps", "pt", "ro", "ru", "sa", "sd", "si", "sk", "sl", "sn", "so", "sq", "sr", "su", "sv",
        "sw", "ta", "te", "tg", "th", "tk", "tr", "tt", "uk", "ur", "uz", "vi", "yi", "yo", "yue", "zh"})
    EXPECT_TRUE(vimse::is_supported_language(code)) << code;
  // The check expects a normalised code. "no", "tl" and "iw" are refused although "nb", "fil" and
  // "he" are supported, so a caller that skips normalising loses those languages.
  for (const char* code : {"no", "nb-NO", "NB", "tl", "iw", "xx", "", "kl"})
    EXPECT_FALSE(vimse::is_supported_language(code)) << code;
}

// A script subtag outranks the region: "zh-Hans-HK" is simplified although "yue-HK" and "zh_MO"
// give the Hong Kong script. With neither subtag the language decides, simplified for "zh" and
// Hong Kong traditional for "yue".
TEST(ChineseScriptForTag, ReadsScriptAndRegionSubtags) {
  struct Case {
    const char* tag;
    std::optional<ChineseScript> script;
  };
  const Case cases[] = {
      {"zh-Hant-HK", ChineseScript::TraditionalHk}, {"zh-TW", ChineseScript::TraditionalTw},
      {"zh-Hans-HK", ChineseScript::Simplified},    {"zh-SG", ChineseScript::Simplified},
      {"zh", ChineseScript::Simplified},            {"zh_MO", ChineseScript::TraditionalHk},
      {"zh-Hant", ChineseScript::TraditionalTw},    {"ZH-hant-tw", ChineseScript::TraditionalTw},
      {"yue-HK", ChineseScript::TraditionalHk},     {"yue-Hans", ChineseScript::Simplified},
      {"yue-TW", ChineseScript::TraditionalTw},     {"yue", ChineseScript::TraditionalHk},
      {"en-US", std::nullopt},                      {"", std::nullopt},
      {"zho-TW", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vimse::chinese_script_for_tag(c.tag), c.script) << c.tag;
}

// The system's order is kept and duplicates are dropped after normalising, so "no" and "nb-NO"
// give one "nb". English is added only when it is not already listed, which makes four entries the
// longest result here. The script comes from the whole tag list: in the row ending with "zh-TW"
// the language is cut as the fourth, yet its script is still reported.
TEST(LanguageSuggestion, UpToThreeSupportedLanguagesThenEnglish) {
  struct Case {
    Tags tags;
    const char* json;
  };
  const Case cases[] = {
      {{"nb-NO", "en-US"}, R"({"languages":["nb","en"],"chinese_script":null})"},
      {{"de-DE", "fr-FR", "it-IT", "es-ES"}, R"({"languages":["de","fr","it","en"],"chinese_script":null})"},
      {{"no", "nb-NO"}, R"({"languages":["nb","en"],"chinese_script":null})"},
      {{"nn-NO", "nb-NO", "no"}, R"({"languages":["nn","nb","en"],"chinese_script":null})"},
      {{"tl-PH", "iw-IL", "jw"}, R"({"languages":["fil","he","jv","en"],"chinese_script":null})"},
      // An unsupported language is skipped and does not count towards the three.
      {{"kl-GL", "sv-SE", "da-DK", "fi-FI", "de-DE"}, R"({"languages":["sv","da","fi","en"],"chinese_script":null})"},
      {{"en-GB", "zh-CN"}, R"({"languages":["en","zh"],"chinese_script":"simplified"})"},
      {{"yue-HK", "zh-TW"}, R"({"languages":["yue","zh","en"],"chinese_script":"traditional_hk"})"},
      {{"en-US", "nb-NO", "de-DE", "zh-TW"}, R"({"languages":["en","nb","de"],"chinese_script":"traditional_tw"})"},
      {{}, R"({"languages":["en"],"chinese_script":null})"},
  };
  // The text is compared as a whole, so key order and the absence of spaces count too.
  for (const auto& c : cases) EXPECT_EQ(vimse::language_suggestion_json(c.tags), c.json);
  EXPECT_EQ(vimse::language_suggestion_script({"nb-NO"}),
            R"(window.__VIMSE_SYSTEM_LANGUAGES__ = {"languages":["nb","en"],"chinese_script":null};)");
}

TEST(SystemLanguages, PreferredLanguagesOrTheDisplayLanguagesWithANote) {
  using platform::SimulatedLanguageSource;
  // The first list is the preferred languages, the second the display languages. No note means
  // that the preferred list was used.
  auto listed = vimse::read_system_languages(SimulatedLanguageSource::with_preferred({"nb-NO", "en-US"}, {"en-US"}));
  EXPECT_EQ(listed, (vimse::SystemLanguages{{"nb-NO", "en-US"}, std::nullopt}));

  auto empty = vimse::read_system_languages(SimulatedLanguageSource::with_preferred({}, {"sv-SE"}));
  EXPECT_EQ(empty, (vimse::SystemLanguages{{"sv-SE"}, "Windows listed no preferred languages; using the display languages"}));

  // A failed read falls back just as an empty list does, but the note carries the source's reason.
  auto failed = vimse::read_system_languages(SimulatedLanguageSource::failing("class not registered", {"da-DK"}));
  EXPECT_EQ(failed, (vimse::SystemLanguages{
                        {"da-DK"},
                        "Couldn't read Windows' preferred languages (class not registered); using the display languages"}));

  // With both lists empty the result stays empty. English is added by the suggestion, not by the
  // reader.
  auto nothing = vimse::read_system_languages(SimulatedLanguageSource::with_preferred({}, {}));
  EXPECT_TRUE(nothing.languages.empty());
  EXPECT_EQ(vimse::language_suggestion_json(nothing.languages), R"({"languages":["en"],"chinese_script":null})");
}

TEST(SystemLanguages, ReadOnceAndLoggedAsTheStartUpSaysThem) {
  // Equal addresses show that both calls return the same stored object.
  EXPECT_EQ(&vimse::system_languages(), &vimse::system_languages());

  base::log::ScopedCapture capture;
  vimse::log_system_languages({{"nb-NO", "en-US"}, std::nullopt});
  vimse::log_system_languages({{}, "Windows listed no preferred languages; using the display languages"});
  auto entries = capture.sink().entries();
  // Two calls give three records: the first has no note and logs only its list, the second logs
  // its note as a warning and then the empty list.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].target, "vimse_app_lib::system_languages");
  EXPECT_EQ(entries[0].level, base::log::Level::Info);
  EXPECT_EQ(entries[0].message, R"(System languages: ["nb-NO", "en-US"])");
  EXPECT_EQ(entries[1].level, base::log::Level::Warn);
  EXPECT_EQ(entries[1].message, "Windows listed no preferred languages; using the display languages");
  EXPECT_EQ(entries[2].message, "System languages: []");
}

}  // namespace
