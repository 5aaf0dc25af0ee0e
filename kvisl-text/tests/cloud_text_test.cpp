// The cloud text pass and its greeting join.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands.hpp"
#include "dict_fixture.hpp"
#include "layout.hpp"
#include "near.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

using testing::ord;

// Drives the cloud text pass and its greeting join with options built afresh for each case. Text
// goes through the helper cloud into apply_symbol_commands together with an optional source, the
// raw dictation, which decides whether breaks and dots in the text were really spoken. The
// greeting and protection tests call their functions directly. In these options kind_code carries
// the layout mode, and style the tone, where 0 is formal and 2 informal; several steps need level
// 2 before they run.
PipelineOptions options_for(std::uint8_t layout_mode, std::uint8_t level = 1, std::uint8_t tone = 1) {
  PipelineOptions o;
  o.kind_code = layout_mode;
  o.level = level;
  o.style = tone;
  o.bokmalsform = 1;  // as spoken, so the moderate forms stay out of the cases that are not about them
  return o;
}

// Built on the first call and then shared by the tests that use it. It is handed out as const, so
// no case can leave a word behind for the next.
const SeededDictionary& empty_dictionary() {
  static const SeededDictionary dictionary;
  return dictionary;
}

// Leaving out the source is a case of its own: the steps that compare the text with the raw
// dictation then do nothing.
std::string cloud(std::string_view text, const PipelineOptions& options,
                  std::optional<std::string_view> source = std::nullopt) {
  return apply_symbol_commands(text, source, empty_dictionary(), options);
}

// ---------------------------------------------------------------------------------------------
// Greeting join.

TEST(GreetingJoin, JoinsAGreetingLineToItsBody) {
  // Empty forms mean that no word is listed as keeping its capital, so the rows rest on the join's
  // own idea of what is a name.
  const NearForms forms;
  struct Case {
    const char* text;
    const char* expected;
  };
  // After a comma the body goes on in lower case, "Takk" becoming "takk", unless it begins with a
  // name or a file name. After "!" a new sentence starts and the capital stays. The join needs a
  // blank line between the two parts, a short greeting and a comma or "!" at its end; with a
  // single line break, a long list of recipients or a full stop the text stays as it is.
  const Case cases[] = {
      {"Hei Lars,\n\nTakk for sist", "Hei Lars, takk for sist"},
      {"Hei Lars!\n\nTakk for sist", "Hei Lars! Takk for sist"},
      {"Hei,\n\nPer kommer i morgen", "Hei, Per kommer i morgen"},
      {"God morgen alle,\n\nHusk møtet", "God morgen alle, husk møtet"},
      {"Hei,\n\nBoka er ledig", "Hei,\n\nBoka er ledig"},
      // An inflected common noun is no name: the body stays on its own line.
      {"Hei,\n\nMøtet er her", "Hei,\n\nMøtet er her"},
      {"Hei,\n\nBilen er her", "Hei,\n\nBilen er her"},
      {"Hei,\n\nHuset er solgt", "Hei,\n\nHuset er solgt"},
      {"Hei,\n\nRegningen er betalt", "Hei,\n\nRegningen er betalt"},
      {"Hei,\n\nFakturaen er sendt", "Hei,\n\nFakturaen er sendt"},
      {"Hei,\n\nAnders kommer i morgen", "Hei, Anders kommer i morgen"},
      {"Hei,\n\nRapport.pdf er klar", "Hei, Rapport.pdf er klar"},
      // Not a greeting block.
      {"Kjære Lars,\n\nTakk for sist", "Kjære Lars,\n\nTakk for sist"},
      {"Hei Lars,\nTakk for sist", "Hei Lars,\nTakk for sist"},
      {"Hei alle sammen i avdelingen for salg og marked,\n\nTakk", "Hei alle sammen i avdelingen for salg og marked,\n\nTakk"},
      {"Hei Lars.\n\nTakk for sist", "Hei Lars.\n\nTakk for sist"},
  };
  // Modes 0 and 2 must give the same result for each row.
  for (std::uint8_t mode : {0, 2})
    for (const Case& c : cases) EXPECT_EQ(join_greeting_line(c.text, std::nullopt, forms, options_for(mode)), c.expected) << c.text;
}

TEST(GreetingJoin, AWordOfTheListKeepsItsCapital) {
  NearForms forms;
  // The entry is in lower case and still holds for "Takk" in the text.
  forms.capital_words = {"takk"};
  EXPECT_EQ(join_greeting_line("Hei Lars,\n\nTakk for sist", std::nullopt, forms, options_for(0)),
            "Hei Lars, Takk for sist");
}

// Three things can stop the join: the mode, the message layout and a paragraph break that was
// dictated.
TEST(GreetingJoin, LayoutModeAndSourceDecide) {
  const NearForms forms;
  const std::string_view text = "Hei Lars,\n\nTakk for sist";
  const std::string_view joined = "Hei Lars, takk for sist";
  // Mode 1 keeps the greeting on its own line even without a source.
  EXPECT_EQ(join_greeting_line(text, std::nullopt, forms, options_for(1)), text);
  for (std::uint8_t mode : {3, 4}) {
    PipelineOptions o = options_for(mode);
    EXPECT_EQ(join_greeting_line(text, std::nullopt, forms, o), joined);
    o.message_layout = 1;
    // The token rules keep a short greeting in line, so the join stands ...
    EXPECT_EQ(join_greeting_line(text, std::nullopt, forms, o), joined);
    // ... but would set a long message's greeting apart again, so the text stays.
    const std::string_view long_text = "Hei Lars,\n\nTakk for sist, det var veldig hyggelig å se deg igjen.";
    EXPECT_EQ(join_greeting_line(long_text, std::nullopt, forms, o), long_text);
  }
  // A spoken "nytt avsnitt" between greeting and body means the break was asked for, so it stays
  // in each of the modes, with or without punctuation around the command.
  for (std::uint8_t mode : {0, 1, 2, 3, 4}) {
    EXPECT_EQ(join_greeting_line(text, "hei lars nytt avsnitt takk for sist", forms, options_for(mode)), text);
    EXPECT_EQ(join_greeting_line(text, "hei lars, nytt avsnitt. takk for sist", forms, options_for(mode)), text);
  }
  // "et nytt avsnitt" talks about a paragraph and is no command, so the mode decides again.
  EXPECT_EQ(join_greeting_line(text, "hei lars et nytt avsnitt takk for sist", forms, options_for(0)), joined);
  EXPECT_EQ(join_greeting_line(text, "hei lars et nytt avsnitt takk for sist", forms, options_for(1)), text);
  // The command ends this source and no body follows it, so it does not account for the break
  // after the greeting.
  EXPECT_EQ(join_greeting_line(text, "takk for sist nytt avsnitt", forms, options_for(0)), joined);
}

// ---------------------------------------------------------------------------------------------
// Cloud text pass.

TEST(CloudPass, BlankTextAndJunk) {
  // Blank text comes back with its white space untouched.
  EXPECT_EQ(cloud(" \n \n", options_for(4, 2)), " \n \n");
  // From level 2 a text that is just a few conjunctions is dropped whole, as the remains of an
  // unfinished sentence. A question mark, a single word or a run of five is enough to keep it, and
  // level 1 does not drop it at all.
  EXPECT_EQ(cloud("og så", options_for(4, 2)), "");
  EXPECT_EQ(cloud("Men altså.", options_for(4, 3)), "");
  for (const char* kept : {"og så?", "og", "og så men eller fordi"}) EXPECT_EQ(cloud(kept, options_for(4, 2)), kept);
  EXPECT_EQ(cloud("og så", options_for(4, 1)), "og så");
  // Case, commas and outer spaces are ignored, but one other word makes it false.
  EXPECT_TRUE(is_conjunction_only_text("Og, SÅ "));
  EXPECT_FALSE(is_conjunction_only_text("og så vi"));
}

TEST(CloudPass, LevelToneAndWrittenStandardSteps) {
  // The first-letter step runs from level 2: the formal tone writes "!" as ".".
  EXPECT_EQ(cloud("Hei! Vi ses", options_for(4, 2, 0)), "Hei. Vi ses");
  EXPECT_EQ(cloud("Hei! Vi ses", options_for(4, 1, 0)), "Hei! Vi ses");
  PipelineOptions moderate = options_for(4);
  // options_for sets 1, which keeps the spoken forms; 0 turns "jobba" into "jobbet" and "boka"
  // into "boken".
  moderate.bokmalsform = 0;
  EXPECT_EQ(cloud("Vi jobba med boka i går", moderate), "Vi jobbet med boken i går");
  EXPECT_EQ(cloud("Vi jobba med boka i går", options_for(4)), "Vi jobba med boka i går");
}

// The source holds no spoken dots, so an ellipsis in the text was not dictated. Before a capital
// or at the end of a line it becomes a full stop, and before a small letter it goes. Saying "prikk
// prikk prikk" keeps it, and without a source there is nothing to judge by, so it stays too.
TEST(CloudPass, EllipsesFollowTheSource) {
  const std::string_view source = "vi ses neste uke";
  EXPECT_EQ(cloud("Vi ses… Neste uke", options_for(4), source), "Vi ses. Neste uke");
  EXPECT_EQ(cloud("Hei... hvordan går det", options_for(4), source), "Hei hvordan går det");
  EXPECT_EQ(cloud("Vi får se...", options_for(4), source), "Vi får se.");
  EXPECT_EQ(cloud("  Vi ses... \n\n  neste uke ", options_for(4), source), "Vi ses.\n\nneste uke");
  EXPECT_EQ(cloud("Vi ses… Neste uke", options_for(4), "vi ses prikk prikk prikk neste uke"), "Vi ses… Neste uke");
  EXPECT_EQ(cloud("Vi ses… Neste uke", options_for(4)), "Vi ses… Neste uke");
}

// The informal tone writes the smiley and takes over the mark next to it: "takk smilefjes." loses
// its full stop. The formal tone removes the words and keeps the full stop. A line that held
// nothing else disappears with its line break. After "et" the word is a plain noun and stays in
// both tones.
TEST(CloudPass, SmileysByTone) {
  struct Case {
    const char* text;
    const char* informal;
    const char* formal;
  };
  const Case cases[] = {
      {"takk smilefjes", "takk \U0001F642", "takk"},
      {"takk smilefjes.", "takk \U0001F642", "takk."},
      {"smilefjes", "\U0001F642", ""},
      {"Hei, smilefjes, hvordan går det", "Hei \U0001F642, hvordan går det", "Hei, hvordan går det"},
      {"Takk.\nsmilefjes\nHa det", "Takk.\n\U0001F642\nHa det", "Takk.\nHa det"},
      {"Takk.\nsmilefjes smilefjes\nHa det", "Takk.\n\U0001F642 \U0001F642\nHa det", "Takk.\nHa det"},
      {"Det var et smilefjes", "Det var et smilefjes", "Det var et smilefjes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cloud(c.text, options_for(4, 1, 2)), c.informal) << c.text;
    EXPECT_EQ(cloud(c.text, options_for(4, 1, 0)), c.formal) << c.text;
  }
}

PhraseRule rule(std::string written) {
  // The pattern matches nothing but an "x", so the protection tests below can find their terms by
  // the written form alone.
  return PhraseRule{{}, std::move(written), base::Regex::must("(?i)x"), true};
}

TEST(CloudPass, ProtectionIsCappedAndSkipsATermThatDoesNotCompile) {
  std::string text;
  // 1800 copies are 8 more than the cap of 1792. Each occurrence takes a placeholder of its own,
  // so one repeated term can use them all up.
  for (int i = 0; i < 1800; ++i) text += "Kvisla ";
  const std::vector<PhraseRule> phrases = {rule("Kvisla")};
  const ProtectedForms capped = protect_written_forms(text, phrases, {});
  EXPECT_EQ(capped.forms.size(), kMaxProtectedForms);
  EXPECT_EQ(kMaxProtectedForms, 1792u);
  std::string expected;
  for (char32_t i = 0; i < 1792; ++i) {
    // Placeholders are numbered in text order from U+E100, which puts the last one at U+E7FF.
    base::unicode::append_utf8(expected, 0xE100 + i);
    expected += ' ';
  }
  for (int i = 0; i < 8; ++i) expected += "Kvisla ";
  EXPECT_EQ(capped.text, expected);

  // Invalid UTF-8 cannot be compiled; the other terms are still protected, endings included.
  const std::vector<PhraseRule> mixed = {rule("Kv\xFFisla"), rule("Vimse")};
  // The hex escape ends before the "i", which is no hex digit, so the string holds the lone byte
  // FF.
  const ProtectedForms p = protect_written_forms("Kv\xFFisla og Vimses", mixed, {});
  EXPECT_EQ(p.forms, std::vector<std::string>{"Vimses"});
  EXPECT_EQ(p.text, "Kv\xFFisla og \uE100");

  // A text that already holds a placeholder character gets no protection.
  const ProtectedForms none = protect_written_forms("Vimse \uE105", mixed, {});
  EXPECT_TRUE(none.forms.empty());
  EXPECT_EQ(none.text, "Vimse \uE105");
}

// An address is put together without spaces and in lower case, as with "Ola.Nord". It needs a
// known ending: with "xyz" not even the at sign is written.
TEST(CloudPass, AtSignsAndAddresses) {
  EXPECT_EQ(cloud("krøllalfa.", options_for(4)), "@");
  EXPECT_EQ(cloud("Send til post krøllalfa firma punktum no i dag", options_for(4)), "Send til post@firma.no i dag");
  EXPECT_EQ(cloud("Skriv Ola.Nord alfakrøll Firma prikk com", options_for(4)), "Skriv ola.nord@firma.com");
  EXPECT_EQ(cloud("Hei. Krøllalfa Team", options_for(4)), "Hei. @Team");
  EXPECT_EQ(cloud("post krøllalfa firma punktum xyz", options_for(4)), "post krøllalfa firma punktum xyz");
}

// Mode 0 replaces guillemets, curly quotes, both kinds of no-break space and the ellipsis
// character with plain ones; mode 4 leaves them alone.
TEST(CloudPass, LayoutModeZeroWritesPlainCharacters) {
  const std::string_view text = "Han sa «ja» og \u2018nei\u2019 til 1\u00a0000 kr\u202fi\u2026";
  EXPECT_EQ(cloud(text, options_for(0)), "Han sa \"ja\" og 'nei' til 1 000 kr i...");
  EXPECT_EQ(cloud(text, options_for(4)), text);
}

// The break at the end is read from the source, since the finished text no longer shows it. Mode 0
// leaves it out.
TEST(CloudPass, EdgeStepOnlyWithASource) {
  EXPECT_EQ(cloud("Hei", options_for(4), "hei ny linje"), "Hei\n");
  EXPECT_EQ(cloud("Hei", options_for(0), "hei ny linje"), "Hei");
  EXPECT_EQ(cloud("Hei", options_for(4)), "Hei");
}

// A name heard as "chat jipiti" gets its listed spelling, and a name already right is not changed
// again. The ordinary word "tydelig" also becomes the listed "Tydeli" in this sentence.
TEST(CloudPass, WordListOfTheDictionarySnapshot) {
  const SeededDictionary dictionary = seed_default_dictionary(std::vector{ord("ChatGPT"), ord("Tydeli")});
  const PipelineOptions o = options_for(4, 2);
  EXPECT_EQ(apply_symbol_commands("Jeg spurte chat jipiti om det.", std::nullopt, dictionary, o),
            "Jeg spurte ChatGPT om det.");
  EXPECT_EQ(apply_symbol_commands("Jeg spurte ChatGPT om det.", std::nullopt, dictionary, o),
            "Jeg spurte ChatGPT om det.");
  EXPECT_EQ(apply_symbol_commands("vi bruker tydelig daglig.", std::nullopt, dictionary, o),
            "vi bruker Tydeli daglig.");
}

}  // namespace
}  // namespace kvisl_text
