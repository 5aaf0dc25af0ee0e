/*
 * Checks the regular expressions addressed by Pattern, from slot number to source text to compiled
 * form. The loops cast each number below kPatternCount to a Pattern, so a new slot is covered
 * without a new test, while the expected texts, lengths and stop kinds are written out by hand.
 * The later tests run chosen slots on Norwegian sentences and force a broken expression through
 * compile_or_stop.
 */
#include <gtest/gtest.h>

#include <string>

#include "2_tools/referat/patterns.hpp"
#include "word_lookup.hpp"
#include "base/thread.hpp"

namespace {

using namespace kvisl::referat;

TEST(Patterns, EverySlotCompiles) {
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    const auto p = static_cast<Pattern>(i);
    const std::string text = pattern_text(p);
    // Compiled here directly, so that a bad expression is reported with its slot name and the
    // compiler's error.
    const auto compiled = base::Regex::compile(text);
    EXPECT_TRUE(compiled.has_value()) << "slot " << pattern_name(p) << " does not compile: "
                                      << (compiled ? "" : compiled.error().to_string());
    // A leftover placeholder is plain letters and would compile, so only this search finds it.
    EXPECT_EQ(text.find("GJOR"), std::string::npos) << "slot " << pattern_name(p) << " keeps its placeholder";
  }
  // Every slot reaches the shared compiled form without stopping.
  for (std::size_t i = 0; i < kPatternCount; ++i) EXPECT_NO_THROW(pattern(static_cast<Pattern>(i)));
}

TEST(Patterns, SlotsAreNamedOnceAndStopAsTheirRulesSay) {
  // Starting j at i + 1 takes each pair once and never sets a slot against itself.
  for (std::size_t i = 0; i < kPatternCount; ++i)
    for (std::size_t j = i + 1; j < kPatternCount; ++j)
      EXPECT_NE(pattern_name(static_cast<Pattern>(i)), pattern_name(static_cast<Pattern>(j)));
  EXPECT_EQ(pattern_stop(Pattern::procedure_talk), PatternStop::guard);
  EXPECT_EQ(pattern_stop(Pattern::first_person), PatternStop::guard);
  EXPECT_EQ(pattern_stop(Pattern::number_in_text), PatternStop::guard);
  EXPECT_EQ(pattern_stop(Pattern::unresolved), PatternStop::guard);
  EXPECT_EQ(pattern_stop(Pattern::number_or_date_word), PatternStop::rydd);
  EXPECT_EQ(pattern_stop(Pattern::mid_sentence_name), PatternStop::rydd);
  EXPECT_EQ(pattern_stop(Pattern::hedge), PatternStop::rydd);
  EXPECT_EQ(pattern_stop(Pattern::name_verb), PatternStop::rydd);
}

TEST(Patterns, VerbAlternationsAreFilledIn) {
  EXPECT_EQ(kDoerVerbs.size(), 334u);
  // A length in bytes of the text spliced into the pattern below, not a number of verbs: editing
  // the list changes it.
  EXPECT_EQ(kCommitmentVerbs.size(), 588u);
  const std::string doer = pattern_text(Pattern::doer_clause);
  EXPECT_TRUE(doer.starts_with(R"((?:^|(?i:\bavtalt at|\bat) )(\p{Lu}[\p{L}-]+(?: \p{Lu}[\p{L}-]+)?) (skal \p{L}+|tar|sender|)"));
  EXPECT_TRUE(doer.ends_with(R"(|påtar seg|har påtatt seg)\b)"));
  EXPECT_EQ(pattern_text(Pattern::i_we_do),
            R"((?i)\b(jeg|vi) (?:også |bare |da |nå |gjerne )?()" + std::string(kCommitmentVerbs) + R"()\b)");
  EXPECT_TRUE(matches(Pattern::name_verb, "så Kari purrer på svaret"));
  // «Per Olsen» is not at the start, so the clause is reached through the lead «avtalt at ».
  EXPECT_TRUE(matches(Pattern::doer_clause, "Vi avtalt at Per Olsen følger opp"));
}

TEST(Patterns, TheCalendarWordsAreTheNormalisersList) {
  // Every weekday and month of the normaliser's lists, the nynorsk weekdays with them.
  for (std::string_view day : kvisl_text::kWeekdayNames) {
    EXPECT_TRUE(matches(Pattern::number_or_date_word, "vi sees " + std::string(day))) << day;
    EXPECT_TRUE(matches(Pattern::deadline_phrase, "ferdig til " + std::string(day))) << day;
  }
  for (std::string_view month : kvisl_text::kMonthNames)
    EXPECT_TRUE(matches(Pattern::number_or_date_word, "i " + std::string(month))) << month;
  // Same opening as the weekday cases, so there it is the weekday that matches.
  EXPECT_FALSE(matches(Pattern::number_or_date_word, "vi sees snart"));
}

TEST(Patterns, ABrokenConstantStopsWithItsKindsMessage) {
  // Returns the panic's text, or "no stop" when nothing is thrown, so a missing stop shows up as a
  // plain mismatch.
  const auto message = [](PatternStop stop) {
    try {
      detail::compile_or_stop("(unclosed", stop);
    } catch (const base::Panic& e) {
      return std::string(e.what());
    }
    return std::string("no stop");
  };
  EXPECT_EQ(message(PatternStop::rydd), "rydd regex");
  EXPECT_EQ(message(PatternStop::guard), "guard regex");
  EXPECT_NO_THROW(detail::compile_or_stop("(closed)", PatternStop::rydd));
}

// The Norwegian letters under case folding and word boundaries.
TEST(Patterns, NorwegianLettersFoldAndBound) {
  // The false rows hold a listed word inside a longer one. In «påvår» the «å» must count as a
  // letter: if it did not, a word boundary would fall before «vår» and the row would match. «ÅTTE»
  // needs both the folding of «Å» and a boundary in front of it.
  const struct {
    Pattern p;
    const char* text;
    bool match;
  } cases[] = {
      {Pattern::first_person, "VÅR plan", true},
      {Pattern::first_person, "vårt", true},
      {Pattern::first_person, "Våre tall", true},
      {Pattern::first_person, "Til våren", false},
      {Pattern::first_person, "Vinter", false},
      {Pattern::first_person, "Minnesord", false},
      {Pattern::first_person, "påvår", false},
      {Pattern::decision_marker, "ENSTEMMIG VEDTATT", true},
      {Pattern::decision_marker, "Forslaget ble ENSTEMMIG vedtatt", true},
      {Pattern::meeting_procedure, "MØTET STARTET kl. 9", true},
      {Pattern::meeting_procedure, "møtetstartet", false},
      {Pattern::small_talk, "SNØEN kom", true},
      {Pattern::small_talk, "snøene", false},
      {Pattern::deadline_phrase, "FØR HELGEN", true},
      {Pattern::number_or_date_word, "ÅTTE", true},
      {Pattern::number_or_date_word, "åttende", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.p, c.text), c.match) << pattern_name(c.p) << ": " << c.text;
}

}  // namespace
