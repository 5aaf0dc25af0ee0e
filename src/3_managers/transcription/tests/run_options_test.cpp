// The run language of a model, the run options of a run, and the ranking of its prompt terms.
#include <gtest/gtest.h>

#include <cstdlib>

#include "2_tools/dict_store/dictionary_terms.hpp"
#include "base/log.hpp"
#include "3_managers/model/registry.hpp"
#include "3_managers/transcription/run_dictionary.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "1_ground/settings/settings.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {
namespace {

// Checks the decisions made before a run on plain data, with no engine: which language entry of a
// model fits the settings, which options the run gets, and which prompt terms come first. The two
// helpers build just the registry entry and the loaded model that these decisions read. A resolved
// language is what build_prompt_terms takes as input, and the ranked terms end up in its
// vocabulary. Dictionary terms and environment switches are shared by the whole process, so the
// tests that set them put them back.
model::ModelInfo model_with(std::vector<std::string> languages, bool detects) {
  model::ModelInfo info;
  info.id = "m";
  info.supported_languages = std::move(languages);
  info.supports_language_detection = detects;
  return info;
}

TEST(ResolveModelLanguage, PicksTheModelsEntryForTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> languages;
    bool detects;
    std::string selected;
    // Consulted for "auto" on a model that can't detect the language; two entries, as in one case
    // below, settle nothing.
    std::vector<std::string> spoken;
    std::string expected;
  };
  // The result is the model's own spelling, so "nb" finds "nb-NO". Without detection, "auto" tries
  // a single spoken language, then the first English entry, then the first entry: {"fr", "en-GB",
  // "en"} with "de" spoken gives "en-GB", and {"fr", "sv"} with two spoken gives "fr". A detecting
  // model gets "auto" for a language it doesn't list.
  const Case cases[] = {
      {"listed among several", {"en", "nb", "sv"}, false, "nb", {}, "nb"},
      {"listed with a region part", {"en", "nb-NO"}, false, "nb", {}, "nb-NO"},
      {"listed under its alias", {"en", "nb"}, false, "no", {}, "nb"},
      {"auto with detection", {"en", "nb"}, true, "auto", {}, "auto"},
      {"unknown to a detecting model", {"en", "nb"}, true, "de", {}, "auto"},
      {"auto, one spoken language listed", {"en-US", "sv-SE"}, false, "auto", {"sv"}, "sv-SE"},
      {"auto, spoken language not listed", {"fr", "en-GB", "en"}, false, "auto", {"de"}, "en-GB"},
      {"auto, two spoken languages", {"fr", "sv"}, false, "auto", {"sv", "da"}, "fr"},
      {"first entry a Chinese script", {"zh-Hant", "ja"}, false, "auto", {}, "zh"},
      {"no languages", {}, false, "nb", {}, "nb"},
  };
  for (const Case& c : cases) {
    model::ModelRegistry registry(model::ModelMap{{"m", model_with(c.languages, c.detects)}});
    AppSettings settings;
    settings.selected_language = c.selected;
    settings.spoken_languages = c.spoken;
    EXPECT_EQ(resolve_model_language(settings, registry, "m"), c.expected) << c.name;
  }
  // Without an entry there is no list to match against, so the selected language is passed on
  // unchanged.
  model::ModelRegistry empty;
  AppSettings settings;
  settings.selected_language = "de";
  EXPECT_EQ(resolve_model_language(settings, empty, "m"), "de") << "a model the registry does not know";
}

// Translation and vocabulary are separate abilities and are set independently. The device name
// matters only for the log line checked further down.
LoadedInfo loaded_with(std::vector<std::string> languages, bool translates, bool vocabulary) {
  LoadedInfo loaded;
  loaded.device = "CPU";
  loaded.capabilities.languages = std::move(languages);
  loaded.capabilities.supports_translate = translates;
  loaded.supports_vocabulary = vocabulary;
  return loaded;
}

// Translation needs the model's ability, the setting and a language other than English, all at
// once; the table switches these off in turn.
TEST(BuildPromptTerms, LanguageAndTaskFollowTheModelAndSettings) {
  struct Case {
    // Expected to be resolved already: here only an exact entry of the model counts, so "nb-NO"
    // isn't matched to "nb" and the run goes without a language.
    std::string language;
    bool model_translates;
    bool translate_setting;
    std::optional<std::string> run_language;
    bool translate;
  };
  const Case cases[] = {
      {"nb", false, false, "nb", false},
      {"auto", false, false, std::nullopt, false},
      {"sv", false, false, std::nullopt, false},     // not listed
      {"nb-NO", false, false, std::nullopt, false},  // listed only without the region
      {"en", true, true, "en", false},               // already English
      {"nb", true, true, "nb", true},
      {"auto", true, true, std::nullopt, true},  // no language translates too
      {"nb", false, true, "nb", false},          // the model cannot translate
      {"nb", true, false, "nb", false},
  };
  for (const Case& c : cases) {
    AppSettings settings;
    settings.translate_to_english = c.translate_setting;
    const RunRequest request = build_prompt_terms(loaded_with({"en", "nb"}, c.model_translates, false), settings, c.language);
    SCOPED_TRACE(c.language);
    EXPECT_EQ(request.options.language, c.run_language);
    EXPECT_EQ(request.language, c.run_language);
    EXPECT_EQ(request.translate, c.translate);
    EXPECT_EQ(request.options.task, c.translate ? Task::Translate : Task::Transcribe);
    EXPECT_EQ(request.options.target_language, c.translate ? std::optional<std::string>("en") : std::nullopt);
    EXPECT_EQ(request.languages, (std::vector<std::string>{"en", "nb"}));
    // Everything else keeps the engine's defaults.
    RunOptions expected;
    // Copying the three checked fields into a default object makes the comparison fail if any
    // other option was changed.
    expected.task = request.options.task;
    expected.language = request.options.language;
    expected.target_language = request.options.target_language;
    EXPECT_EQ(request.options, expected);
  }
}

TEST(BuildPromptTerms, VocabularyOnlyForModelsThatTakeOne) {
  // The padded dictionary spelling and the custom word "Tromsø" are the same term. The dictionary
  // comes first, so its trimmed lower-case form is the one kept.
  kvisl::replace_dictionary_terms({"Kvisla", " tromsø "});
  AppSettings settings;
  settings.custom_words = {"plain", "Tromsø", "iPhone"};
  // The terms exist, but a model that takes no vocabulary must get an empty list.
  EXPECT_TRUE(build_prompt_terms(loaded_with({"nb"}, false, false), settings, "nb").options.vocabulary.empty());
  // iPhone 7; tromsø 0; Kvisla: capital 1, less 3 for an ordinary word ("kvisl" with "-a") = -2;
  // plain: an ordinary word, -3.
  EXPECT_EQ(build_prompt_terms(loaded_with({"nb"}, false, true), settings, "nb").options.vocabulary,
            (std::vector<std::string>{"iPhone", "tromsø", "Kvisla", "plain"}));
  // The terms outlive this test. Left in place, they would give the log test below two vocabulary
  // terms where it expects one.
  kvisl::replace_dictionary_terms({});
}

TEST(BuildPromptTerms, LogsTheModelAndTheRun) {
  base::log::ScopedCapture capture;
  AppSettings settings;
  settings.selected_model = "nb-whisper-base-q5_0";
  settings.custom_words = {"Kvisla"};
  build_prompt_terms(loaded_with({"en", "nb"}, true, true), settings, "nb");
  // Filtered by log target, so lines from other parts can't disturb the count, which has to be
  // right before the lines are indexed.
  const auto lines = capture.messages("vimse_app_lib::managers::transcription");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "engine_binding model 'nb-whisper-base-q5_0' on 'CPU': initial_prompt=false, vocabulary=true, "
                      "translate=true, languages=[\"en\", \"nb\"]");
  EXPECT_EQ(lines[1], "engine_binding run: task=Transcribe, language=Some(\"nb\"), vocabulary_terms=1");
}

TEST(PromptTerms, RankedByHowMuchTheEngineNeedsThem) {
  // iPhone: inner capital 4 | mishearable "ph" 3 = 7. Kari Tveitan: inner capital 4 + words 2 +
  // capital 1 = 7. Zelda: z 3 + capital 1 = 4. v2: digit 4. St. Olav: 4 + 2 + 1 = 7. plain: an
  // ordinary word, 0 - 3 = -3.
  const std::vector<std::string> terms = {"plain", "Zelda", "iPhone", "v2", "Kari Tveitan", "St. Olav"};
  // No limit keeps all terms. The three that score 7 stay in their input order, as do the two that
  // score 4, so ties must not be reordered.
  EXPECT_EQ(rank_prompt_terms(terms, std::nullopt),
            (std::vector<std::string>{"iPhone", "Kari Tveitan", "St. Olav", "Zelda", "v2", "plain"}));
  // The cut comes after the ranking: two of the three terms with 7 points remain, and the input
  // order decides which.
  EXPECT_EQ(rank_prompt_terms(terms, 2), (std::vector<std::string>{"iPhone", "Kari Tveitan"}));
  // Zero is a real limit that removes all terms, unlike an absent one.
  EXPECT_TRUE(rank_prompt_terms(terms, 0).empty());
  EXPECT_EQ(rank_prompt_terms(terms, 100).size(), terms.size());
}

TEST(PromptTerms, DuplicatesByLowerCaseKeepTheFirstTrimmedSpelling) {
  // Seven entries leave two. Blank ones are dropped, the others are trimmed and compared in lower
  // case, and that has to work for letters outside ASCII too, such as "Ø" and "Å".
  const std::vector<std::string> terms = {"  Bodø ", "", "   ", "BODØ", "bodø", "Ångström", "ÅNGSTRÖM"};
  EXPECT_EQ(rank_prompt_terms(terms, std::nullopt), (std::vector<std::string>{"Bodø", "Ångström"}));
}

TEST(PromptTerms, LimitFromTheEnvironment) {
  // Spaces around the number and one plus sign are accepted. Text that isn't a valid number means
  // no limit, not zero, and so does a value one above the 64-bit maximum, which is neither wrapped
  // nor clamped.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {nullptr, std::nullopt},
      {"3", 3},
      {"+3", 3},
      {" 3 ", 3},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-3", std::nullopt},
      {"3a", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++3", std::nullopt},
  };
  for (const auto& [value, limit] : cases) EXPECT_EQ(parse_prompt_term_limit(value), limit) << (value ? value : "unset");

  AppSettings settings;
  // "iPhone" scores 7 and "Bb" gets 1 for its capital, so a limit of 2 drops "a".
  settings.custom_words = {"a", "Bb", "iPhone"};
  ::setenv("KVISL_PROMPT_TERMS", "+2", 1);
  // Changing the variable isn't enough by itself; the stored switches have to be read again before
  // prompt_terms is asked.
  env::reread_dictation_switches();
  EXPECT_EQ(prompt_terms(settings), (std::vector<std::string>{"iPhone", "Bb"}));
  ::unsetenv("KVISL_PROMPT_TERMS");
  // Read again after the removal as well, or the limit of 2 would stay in force for the check
  // below and for later tests in this process.
  env::reread_dictation_switches();
  EXPECT_EQ(prompt_terms(settings).size(), 3u);
}

// The two spellings in the run dictionary fold into the first, and neither the dictionary term nor
// the custom word appears. An empty run dictionary still replaces both, giving no terms instead of
// falling back to them. The parent sees only how the child ended, so both results are joined into
// its exit code.
TEST(PromptTerms, TheRunDictionaryReplacesDictionaryAndCustomWords) {
  // The run dictionary stays set for the rest of its process, so it is set in a child.
  EXPECT_EXIT(
      {
        kvisl::replace_dictionary_terms({"Kvisla"});
        AppSettings settings;
        settings.custom_words = {"ChatGPT"};
        kvisl::set_extra_prompt_terms({"Nordkapp", "nordkapp"});
        const bool replaced = prompt_terms(settings) == std::vector<std::string>{"Nordkapp"};
        kvisl::set_extra_prompt_terms({});
        const bool emptied = prompt_terms(settings).empty();
        std::exit(replaced && emptied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vimse
