// Which language a local run's transcript is taken to be in, and why.
#include <gtest/gtest.h>

#include "3_managers/transcription/language_evidence.hpp"
#include "3_managers/transcription/run_options.hpp"

namespace vimse {
namespace {

using Kind = LanguageEvidence::Kind;

TEST(LanguageEvidence, FirstRuleThatAppliesWins) {
  // One row per rule or edge case: the request's translate, run_language and languages, then the
  // user's selection and the language the model reported.
  struct Case {
    const char* name;
    bool translate;
    std::optional<std::string> run_language;
    std::vector<std::string> languages;
    std::string selected;
    std::optional<std::string> reported;
    LanguageEvidence expected;
  };
  // Rows also hold evidence for later rules, to prove the order. The first has "nb" everywhere and
  // still counts as translated. "no-NO" reduces to "nb" and so matches the run. A run on "auto"
  // with the single language "en" gives "en", although "de" was reported. An empty run language
  // counts as none, and a reported "auto" is no evidence.
  const Case cases[] = {
      {"translated", true, "nb", {"nb"}, "nb", "nb", LanguageEvidence::translated()},
      {"selected language", false, "nb", {"en", "nb"}, "nb", "en", {Kind::UserSelected, "nb"}},
      {"selected with region and alias", false, "nb", {"en", "nb"}, "no-NO", std::nullopt, {Kind::UserSelected, "nb"}},
      {"selection auto", false, "sv", {"en", "sv"}, "auto", std::nullopt, {Kind::ModelConstrained, "sv"}},
      {"run differs from selection", false, "en", {"en", "nb"}, "nb", std::nullopt, {Kind::ModelConstrained, "en"}},
      {"run auto, one model language", false, "auto", {"en"}, "auto", "de", {Kind::ModelConstrained, "en"}},
      {"no run language, reported", false, std::nullopt, {"en", "de"}, "auto", "de", {Kind::ModelDetected, "de"}},
      {"empty run language, reported", false, "", {"en", "de"}, "nb", "de", {Kind::ModelDetected, "de"}},
      {"reported auto", false, std::nullopt, {"en", "de"}, "auto", "auto", LanguageEvidence::none()},
      {"nothing known", false, std::nullopt, {}, "auto", std::nullopt, LanguageEvidence::none()},
  };
  for (const Case& c : cases) {
    RunRequest request;
    request.translate = c.translate;
    request.language = c.run_language;
    request.languages = c.languages;
    // The row's name is added to the message, since all rows fail on the same line.
    EXPECT_EQ(language_evidence(request, c.selected, c.reported), c.expected) << c.name;
  }
}

TEST(LanguageEvidence, CodeAndDebugForm) {
  EXPECT_EQ(LanguageEvidence::with_code(Kind::UserSelected, "nb").debug(), "UserSelected(nb)");
  EXPECT_EQ(LanguageEvidence::with_code(Kind::TextDetected, "de").debug(), "TextDetected(de)");
  // A translation prints no code, although language_code() gives "en" for it; only the unknown
  // case has no code at all.
  EXPECT_EQ(LanguageEvidence::translated().debug(), "TranslatedToEnglish");
  EXPECT_EQ(LanguageEvidence::none().debug(), "Unknown");
  EXPECT_EQ(LanguageEvidence::with_code(Kind::ModelDetected, "sv").language_code(), "sv");
  EXPECT_EQ(LanguageEvidence::translated().language_code(), "en");
  EXPECT_EQ(LanguageEvidence::none().language_code(), std::nullopt);
}

}  // namespace
}  // namespace vimse
