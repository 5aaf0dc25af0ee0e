/*
 * Checks how POSIX locale names become language tags, and how the language lists are drawn from
 * environment variables. The variables come from a map through an injected lookup, so the
 * process's real environment plays no part.
 */
#include "platform/system_language_source.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Env = std::map<std::string, std::string>;

// The lookup keeps a reference to env and returns pointers into its strings, so the map must
// outlive the source and stay unchanged while it is used.
platform::LocaleLanguageSource source_over(const Env& env) {
  return platform::LocaleLanguageSource([&env](const char* name) -> const char* {
    auto it = env.find(name);
    // A missing name gives null, as getenv does, which keeps unset apart from set but empty.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(LocaleToTag, DropsCodesetAndModifierAndUsesHyphens) {
  EXPECT_EQ(platform::locale_to_tag("nb_NO.UTF-8"), "nb-NO");
  EXPECT_EQ(platform::locale_to_tag("de_DE@euro"), "de-DE");
  EXPECT_EQ(platform::locale_to_tag("zh_Hant_TW.UTF-8@x"), "zh-Hant-TW");
  EXPECT_EQ(platform::locale_to_tag("en"), "en");
  // C and POSIX name no language, with or without a codeset, so they give an empty tag.
  EXPECT_EQ(platform::locale_to_tag("C"), "");
  EXPECT_EQ(platform::locale_to_tag("C.UTF-8"), "");
  EXPECT_EQ(platform::locale_to_tag("POSIX"), "");
  EXPECT_EQ(platform::locale_to_tag(".UTF-8"), "");
}

TEST(LocaleLanguageSource, ListsLanguageThenTheMessagesLocale) {
  struct Case {
    Env env;
    std::vector<std::string> preferred;
    std::vector<std::string> display;
  };
  // In the LANGUAGE cases, "nb:nn::en_GB" loses its empty entry and gains nb-NO at the end, since
  // nb is a different tag; "nb_NO:en" already holds nb-NO and gains nothing. The display list
  // follows the locale alone. In the last case the entry that is not valid UTF-8 is dropped and sv
  // stays.
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{{"LANG", "nb_NO.UTF-8"}}, {"nb-NO"}, {"nb-NO"}},
      // LC_ALL beats LC_MESSAGES beats LANG; an empty value does not count.
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, {"de-DE"}, {"de-DE"}},
      {{{"LANG", "en_US"}, {"LC_MESSAGES", "de_DE"}, {"LC_ALL", "fr_FR"}}, {"fr-FR"}, {"fr-FR"}},
      {{{"LANG", "en_US"}, {"LC_ALL", ""}}, {"en-US"}, {"en-US"}},
      // LANGUAGE is the user's ordered list; the locale follows unless it is already listed.
      {{{"LANGUAGE", "nb:nn::en_GB"}, {"LANG", "nb_NO.UTF-8"}}, {"nb", "nn", "en-GB", "nb-NO"}, {"nb-NO"}},
      {{{"LANGUAGE", "nb_NO:en"}, {"LANG", "nb_NO.UTF-8"}}, {"nb-NO", "en"}, {"nb-NO"}},
      {{{"LANG", "C.UTF-8"}}, {}, {}},
      {{{"LANGUAGE", "\xff\xfe:sv"}, {"LANG", "POSIX"}}, {"sv"}, {}},
  };
  for (const auto& c : cases) {
    auto source = source_over(c.env);
    auto preferred = source.preferred_languages();
    ASSERT_TRUE(preferred.has_value());
    EXPECT_EQ(*preferred, c.preferred);
    EXPECT_EQ(source.display_languages(), c.display);
  }
}

TEST(SimulatedLanguageSource, GivesItsListsOrItsFailure) {
  auto ok = platform::SimulatedLanguageSource::with_preferred({"nb-NO", "en-US"}, {"en-US"});
  EXPECT_EQ(ok.preferred_languages().value(), (std::vector<std::string>{"nb-NO", "en-US"}));
  EXPECT_EQ(ok.display_languages(), (std::vector<std::string>{"en-US"}));

  // The failure touches the preferred list only; the display languages are still given.
  auto failing = platform::SimulatedLanguageSource::failing("no runtime", {"sv-SE"});
  ASSERT_FALSE(failing.preferred_languages().has_value());
  EXPECT_EQ(failing.preferred_languages().error(), "no runtime");
  EXPECT_EQ(failing.display_languages(), (std::vector<std::string>{"sv-SE"}));
}

}  // namespace
