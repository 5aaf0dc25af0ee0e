// The cleanup of transcripts in other languages than Norwegian, step by step through its entry.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "3_managers/transcription/cleanup.hpp"
#include "1_ground/settings/settings.hpp"

namespace vimse {
namespace {

using Kind = LanguageEvidence::Kind;

// Takes the evidence by value, so what the cleanup writes back into it is lost here; tests that
// check the resolved evidence call clean_transcript_text themselves. The empty list at the end
// sets no limit on the candidate languages.
std::string clean(std::string_view text, const AppSettings& settings, LanguageEvidence evidence,
                  bool skip_custom_words = false) {
  return clean_transcript_text(text, settings, skip_custom_words, evidence, {});
}

LanguageEvidence lang(std::string code) { return LanguageEvidence::with_code(Kind::ModelDetected, std::move(code)); }

// Three equal words in a row shrink to one, while two stay as said; "go go go!" also stays, with
// its mark attached to the third word. Fillers match as whole words, so "an umbrella" is left
// alone.
TEST(CleanTranscript, FillersStuttersAndWhiteSpace) {
  struct Case {
    std::string text;
    std::string language;
    std::string cleaned;
  };
  const Case cases[] = {
      {"", "en", ""},
      {"  \n\t ", "en", ""},
      {"Um, we start now.", "en", "We start now."},
      {"ok. uh, fine", "en", "ok. fine"},  // a lower-case filler sets no capital
      {"Hello, um, world", "en", "Hello, world"},
      {"UM I think so", "en", "I think so"},
      {"an umbrella", "en", "an umbrella"},
      {"Um, yes", "en-US", "Yes"},
      {"Um, yes", "EN", "Um, yes"},  // the language comparison is exact
      {"Ähm, also gut", "de", "Also gut"},
      {"Euh, bon", "fr", "Bon"},
      {"the the the cat", "en", "the cat"},
      {"the the cat", "en", "the the cat"},
      {"go go go!", "en", "go go go!"},
      {"first\tline\n\nsecond  line", "en", "first line second line"},
  };
  const AppSettings settings;
  for (const Case& c : cases) EXPECT_EQ(clean(c.text, settings, lang(c.language)), c.cleaned) << c.text;
}

TEST(CleanTranscript, FillerSettings) {
  AppSettings settings;
  settings.custom_filler_words = std::vector<std::string>{};
  // A list that is set but empty differs from the untouched setting in the test above, where the
  // language's own fillers are removed.
  EXPECT_EQ(clean("um, uh, yes", settings, lang("en")), "um, uh, yes") << "an empty custom list removes nothing";
  settings.custom_filler_words = std::vector<std::string>{"you know", "l.o.l"};
  // Removing "You know," hands the capital on to "It". The dotted "l.o.l." goes together with its
  // last dot, while "lol" without dots is another word and stays.
  EXPECT_EQ(clean("You know, it works, lol. l.o.l.", settings, lang("en")), "It works, lol.");
  // The custom list is still set here, so "you know" staying in the text shows that the switch
  // overrides the list.
  settings.filler_word_removal_enabled = false;
  EXPECT_EQ(clean("Um, you know", settings, lang("en")), "Um, you know");
}

TEST(CleanTranscript, CustomWordsUnlessTheEngineWasToldThem) {
  AppSettings settings;
  settings.custom_words = {"ChatGPT", "AT&T"};
  EXPECT_EQ(clean("I use chat gpt daily", settings, lang("en")), "I use ChatGPT daily");
  EXPECT_EQ(clean("Chat GPT, please", settings, lang("en")), "ChatGPT, please");
  EXPECT_EQ(clean("call at and t now", settings, lang("en")), "call AT&T now");
  EXPECT_EQ(clean("I use chat gpt daily", settings, lang("en"), true), "I use chat gpt daily");
}

// The blocks share one settings object and the last block sets custom fillers, so it must stay
// after the two that need the language's own list.
TEST(CleanTranscript, LanguageFromTheTextOnlyWhenAStepNeedsIt) {
  const std::string english = "Um, this is a plain English sentence about the weather today and tomorrow.";
  AppSettings settings;
  {
    base::log::ScopedCapture capture;
    LanguageEvidence evidence = LanguageEvidence::none();
    EXPECT_EQ(clean_transcript_text(english, settings, false, evidence, {}),
              "This is a plain English sentence about the weather today and tomorrow.");
    EXPECT_EQ(evidence, LanguageEvidence::with_code(Kind::TextDetected, "en"));
    EXPECT_TRUE(capture.contains("Text-based language detection resolved 'en'"));
  }
  {
    // Among candidates that exclude English nothing is found, and "um" is not a common filler.
    LanguageEvidence evidence = LanguageEvidence::none();
    const std::vector<std::string> candidates = {"nb", "sv"};
    EXPECT_EQ(clean_transcript_text(english, settings, false, evidence, candidates), english);
    EXPECT_EQ(evidence, LanguageEvidence::none());
  }
  {
    // Custom fillers and no script conversion: no detection runs.
    base::log::ScopedCapture capture;
    settings.custom_filler_words = std::vector<std::string>{"um"};
    LanguageEvidence evidence = LanguageEvidence::none();
    EXPECT_EQ(clean_transcript_text(english, settings, false, evidence, {}),
              "This is a plain English sentence about the weather today and tomorrow.");
    EXPECT_EQ(evidence, LanguageEvidence::none());
    // Evidence that stays empty also fits a detection that found nothing, as in the block above;
    // the silent log shows that none ran.
    EXPECT_FALSE(capture.contains("Text-based language detection"));
  }
  // A translation counts as English.
  EXPECT_EQ(clean("Um, right", AppSettings{}, LanguageEvidence::translated()), "Right");
}

TEST(CleanTranscript, ChineseScriptByLanguage) {
  AppSettings settings;
  settings.chinese_script = ChineseScript::Simplified;
  EXPECT_EQ(clean("漢語軟體", settings, lang("zh-TW")), "汉语软件");  // Taiwan standard, with phrases
  // The same input goes character by character here: 軟體 becomes 软体, where the Taiwan case swaps
  // the whole phrase for 软件.
  EXPECT_EQ(clean("漢語軟體", settings, lang("yue")), "汉语软体");    // Hong Kong variant
  // Japanese shares these characters, so the script setting must leave its text alone.
  EXPECT_EQ(clean("漢語軟體", settings, lang("ja")), "漢語軟體");
  settings.chinese_script = ChineseScript::TraditionalTw;
  // For plain "zh" the characters change but not the phrase: 软件 becomes 軟件, not 軟體.
  EXPECT_EQ(clean("汉语软件", settings, lang("zh")), "漢語軟件");
  settings.chinese_script = ChineseScript::AsTranscribed;
  EXPECT_EQ(clean("汉语软件", settings, lang("zh")), "汉语软件");
}

}  // namespace
}  // namespace vimse
