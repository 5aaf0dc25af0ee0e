// What the user is told when a dictation or a shortcut change fails.
#include <gtest/gtest.h>

#include "1_ground/settings/user_errors.hpp"

namespace vimse {
namespace {

// Sets only the language; the other settings keep their defaults.
AppSettings in_language(std::string language) {
  AppSettings s;
  s.app_language = std::move(language);
  return s;
}

// The start of the tag decides, in any letter case. "da-NO" is therefore not Norwegian although
// its region is, and "n" and the empty string are too short to match.
TEST(UiLanguage, NorwegianForNbNoAndNnInAnyCase) {
  for (const char* language : {"nb", "NO-nb", "nn-NO", "no", "Nb"}) {
    EXPECT_TRUE(ui_language_is_norwegian(in_language(language))) << language;
  }
  for (const char* language : {"en", "sv", "", "n", "da-NO"}) {
    EXPECT_FALSE(ui_language_is_norwegian(in_language(language))) << language;
  }
}

TEST(DictationFailureLine, UpdatedOrTryAgain) {
  // Has a path before the known phrase and an error code after it, so the phrase must be found
  // inside a longer message.
  const std::string moved =
      "C:\\Program Files\\Kvisla\\kvisla.exe was updated or moved while it was running (os error 2)";
  EXPECT_EQ(dictation_failure_line(in_language("en"), moved), "Kvisla was updated. Restart to use the new version.");
  EXPECT_EQ(dictation_failure_line(in_language("nb"), moved),
            "Kvisla er oppdatert. Start på nytt for å bruke den nye versjonen.");
  EXPECT_EQ(dictation_failure_line(in_language("en"), "was updated or moved while it was running"),
            "Kvisla was updated. Restart to use the new version.");
  EXPECT_EQ(dictation_failure_line(in_language("en"), "engine worker crashed"),
            "Try again. If it happens again, restart Kvisla.");
  // Two rules in one line: the phrase is matched with its exact letter case, so this spelling gets
  // the general advice, and "nn" gets the same Norwegian text as "nb".
  EXPECT_EQ(dictation_failure_line(in_language("nn"), "Was Updated Or Moved While It Was Running"),
            "Prøv igjen. Skjer det igjen, start Kvisla på nytt.");
}

// The text after "is already used by" is trimmed and compared whole with the known binding names.
// That phrase is also looked for before "cannot be empty". So "x is already used by cancel; the
// binding cannot be empty" yields the name "cancel; the binding cannot be empty", which is unknown
// and becomes "something else". With the two parts swapped, the name is plain "cancel". The phrase
// is case-sensitive: "Is Already Used By" falls through to the general refusal.
TEST(ShortcutErrorText, Table) {
  struct Case {
    const char* error;
    const char* english;
    const char* norwegian;
  };
  const std::vector<Case> cases = {
      {"ctrl+space is already used by transcribe", "those keys are already used for dictation.",
       "tastene brukes allerede til diktering."},
      {"ctrl+space is already used by   transcribe_with_post_process \n",
       "those keys are already used for dictation with post-processing.",
       "tastene brukes allerede til diktering med etterbehandling."},
      {"esc is already used by cancel", "those keys are already used for cancel.", "tastene brukes allerede til avbryt."},
      {"f9 is already used by meeting", "those keys are already used for something else.",
       "tastene brukes allerede til noe annet."},
      {"a binding cannot be empty", "press the keys you want to use.", "trykk tastene du vil bruke."},
      {"x is already used by cancel; the binding cannot be empty", "those keys are already used for something else.",
       "tastene brukes allerede til noe annet."},
      {"the binding cannot be empty, x is already used by cancel", "those keys are already used for cancel.",
       "tastene brukes allerede til avbryt."},
      {"Failed to register hotkey", "the system did not accept those keys. Try another combination.",
       "systemet godtok ikke de tastene. Prøv en annen kombinasjon."},
      {"x Is Already Used By cancel", "the system did not accept those keys. Try another combination.",
       "systemet godtok ikke de tastene. Prøv en annen kombinasjon."},
  };
  for (const Case& c : cases) {
    // Adds the row's error text to a failure in either language.
    SCOPED_TRACE(c.error);
    EXPECT_EQ(shortcut_error_text(c.error, in_language("en")), c.english);
    EXPECT_EQ(shortcut_error_text(c.error, in_language("nb")), c.norwegian);
  }
}

TEST(KeyboardDiagnostic, FailsWhateverTheDuration) {
  // The last value is an absent duration, which must give the same error as a short or a long one.
  for (std::optional<std::uint32_t> secs : {std::optional<std::uint32_t>(1), std::optional<std::uint32_t>(100),
                                            std::optional<std::uint32_t>()}) {
    auto report = run_keyboard_diagnostic(secs);
    // Stops the test here if a report came back, because error() may only be read when there is
    // none.
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "The keyboard diagnostic is only supported on macOS");
  }
  // The message compared above has 50 characters; a counted terminating zero would make this 51.
  EXPECT_EQ(kKeyboardDiagnosticUnsupported.size(), 50u);
}

}  // namespace
}  // namespace vimse
