// The environment's readers: what each makes of an unset, empty, non-UTF-8, relative or absolute
// value, and the dictation's switches, read once until a test asks for them again.
#include "1_ground/env/variables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vimse::env {
namespace {

constexpr const char* kProbe = "KVISLA_TEST_VARIABLE";

// A null value removes the variable, so the table can tell unset from empty.
void put(const char* name, const char* value) {
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

TEST(EnvVariables, EachReaderKeepsItsRule) {
  using Path = std::optional<std::filesystem::path>;
  using Text = std::optional<std::string>;
  // One row per kind of value, with what each reader must return for it. The byte 0xff can't occur
  // in UTF-8, so text and is_set still report it while utf8_text gives nothing.
  struct Case {
    const char* value;
    Text text, utf8;
    bool set;
    Path absolute;
  } cases[] = {
      {nullptr, std::nullopt, std::nullopt, false, std::nullopt},
      {"", "", "", true, std::nullopt},
      {"\xff", "\xff", std::nullopt, true, std::nullopt},
      {"rel/x", "rel/x", "rel/x", true, std::nullopt},
      {"/abs/\xc3\xa6", "/abs/\xc3\xa6", "/abs/\xc3\xa6", true, Path("/abs/\xc3\xa6")},
  };
  for (const Case& c : cases) {
    put(kProbe, c.value);
    // A std::string must not be built from a null pointer, so the unset row gets a name of its own
    // for the failure text.
    const std::string shown = c.value ? c.value : "<unset>";
    EXPECT_EQ(text(kProbe), c.text) << shown;
    EXPECT_EQ(utf8_text(kProbe), c.utf8) << shown;
    EXPECT_EQ(is_set(kProbe), c.set) << shown;
    EXPECT_EQ(absolute_path(kProbe), c.absolute) << shown;
  }
  ::unsetenv(kProbe);
  EXPECT_EQ(c_str_or_null(std::nullopt), nullptr);
}

TEST(EnvVariables, TheDictationSwitchesAreReadOnceUntilAskedAgain) {
  const char* names[] = {"KVISL_PIECE_OPTIONS", "KVISL_HEL",         "KVISL_SEAM_CHECK",   "KVISL_PAIR_SERIAL",
                         "KVISL_T20",           "KVISL_T20_TEXT",    "KVISL_HOERING_LIVE", "KVISL_PROMPT_TERMS"};
  // The shell that starts the test may have set some of these, so they are cleared before the
  // defaults are checked.
  for (const char* name : names) ::unsetenv(name);
  // An earlier caller in this process may have filled the cache; dropping it makes the next call
  // read the cleared environment.
  reread_dictation_switches();
  const DictationSwitches unset = dictation_switches();
  EXPECT_EQ(unset.piece_options, std::nullopt);
  EXPECT_TRUE(unset.whole_decode && unset.seam_check && unset.t20 && unset.live_hearing);
  EXPECT_FALSE(unset.pair_serial || unset.t20_text);
  EXPECT_EQ(unset.prompt_terms, std::nullopt);

  for (const char* name : {"KVISL_HEL", "KVISL_SEAM_CHECK", "KVISL_T20", "KVISL_HOERING_LIVE"}) put(name, "0");
  put("KVISL_PAIR_SERIAL", "1");
  // Empty on purpose: this switch asks only whether the variable is set.
  put("KVISL_T20_TEXT", "");
  put("KVISL_PIECE_OPTIONS", "app");
  // The leading space shows that the text is handed on untrimmed and unparsed.
  put("KVISL_PROMPT_TERMS", " 7");
  // Set after the first read: the running program keeps what it read.
  EXPECT_TRUE(dictation_switches().t20);
  // Only from here do the values put above take effect.
  reread_dictation_switches();
  const DictationSwitches set = dictation_switches();
  EXPECT_EQ(set.piece_options, "app");
  EXPECT_FALSE(set.whole_decode || set.seam_check || set.t20 || set.live_hearing);
  EXPECT_TRUE(set.pair_serial && set.t20_text);
  EXPECT_EQ(set.prompt_terms, " 7");

  // Only "0" turns a switch off and only "1" turns the serial pair on.
  for (const char* name : {"KVISL_HEL", "KVISL_SEAM_CHECK", "KVISL_T20", "KVISL_HOERING_LIVE"}) put(name, "00");
  put("KVISL_PAIR_SERIAL", "yes");
  reread_dictation_switches();
  const DictationSwitches other = dictation_switches();
  EXPECT_TRUE(other.whole_decode && other.seam_check && other.t20 && other.live_hearing);
  EXPECT_FALSE(other.pair_serial);

  for (const char* name : names) ::unsetenv(name);
  // Without this the cache would keep the last values read here for later tests in the same
  // process.
  reread_dictation_switches();
}

}  // namespace
}  // namespace vimse::env
