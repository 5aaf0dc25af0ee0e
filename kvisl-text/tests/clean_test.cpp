// Hesitation sounds: the cheap test, and the passes that remove them and mend the commas.
#include "clean.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

// Feeds spoken Norwegian text to the cleanup and compares the result with the exact text expected.
// The first half runs the filler pass and then the whole clean_transcript chain through the helper
// clean, which also hands back the tally of corrections. The second half calls the value patterns
// and the single passes directly, so a broken chain row can be traced to the pass behind it.
// Passes on their own return text and no tally. A whole-chain case starts from a fresh tally, so
// the order of the rows does not matter.
TEST(FillerWords, RemovedWithTheirCommasMended) {
  // Rows differ in how many commas survive: "Jeg tror, ehm, du har rett." loses both, while "Hei,
  // ehm, du der." keeps one because the pause is still wanted there. A filler right after a number
  // stays, as in "5 ehm kroner", and so does one glued to another word, as in "x-ehm". A text that
  // is nothing but a filler becomes empty. The pass does not mend capitals: "Ehm, vi går nå."
  // comes back with a small "v".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Jeg tror, ehm, du har rett.", "Jeg tror du har rett."},
      {"Hei, ehm, du der.", "Hei, du der."},
      {"Vi skal på, ehm, møtet i dag.", "Vi skal på møtet i dag."},
      {"Bilen, ehm, motoren må fikses.", "Bilen, motoren må fikses."},
      {"Det er, ehm, det er bra.", "Det er, det er bra."},
      {"Tror, ehm, tror du det?", "Tror, tror du det?"},
      {"Hei, em, Per.", "Hei Per."},
      {"Hei, em", "Hei, em"},
      {"Jeg, ehm-ehm, vet ikke.", "Jeg vet ikke."},
      {"Ehm, vi går nå.", "vi går nå."},
      {"Ja. Ehm. Ok.", "Ja. Ok."},
      {"Jeg har ehm ikke tid.", "Jeg har ikke tid."},
      {"Det er bra, ehm. Vi går.", "Det er bra. Vi går."},
      {"Det var 5 mm tykt.", "Det var 5 mm tykt."},
      {"Det koster 5 ehm kroner.", "Det koster 5 ehm kroner."},
      {"x-ehm y", "x-ehm y"},
      {"Så ehm…", "Så…"},
      {"ehm.", ""},
      {"Hmm", ""},
      {"ehm-m", ""},
      {"eeeeeeeh", "eeeeeeeh"},
      {"Dette er hemmelig.", "Dette er hemmelig."},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed input tells which row failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_small_words(in), out) << in;
}

// The test may say yes where the pass then removes nothing: "5 m" passes here, although a measure
// such as "5 mm" is left alone by clean_small_words. It compares whole runs of letters, so "ehmer"
// does not count for the "ehm" inside it, and a long run such as "eeeeeeeh" is refused, in line
// with the table above that keeps that word.
TEST(FillerWords, TheCheapTestLooksAtShortWholeRuns) {
  EXPECT_TRUE(has_filler_word("5 m"));
  EXPECT_TRUE(has_filler_word("øhm"));
  EXPECT_TRUE(has_filler_word("ja, EE, nei"));
  EXPECT_FALSE(has_filler_word("ehmer"));
  EXPECT_FALSE(has_filler_word(""));
  EXPECT_FALSE(has_filler_word("eeeeeeeh"));
  EXPECT_FALSE(has_filler_word("hemmelig komme"));
  // The function takes a string, not one character, and holds as soon as a letter or digit occurs
  // somewhere in it: two spaces before "å" do not matter, while marks alone or an empty string
  // give false.
  EXPECT_FALSE(is_letter_or_digit_char("…!? -"));
  EXPECT_FALSE(is_letter_or_digit_char(""));
  // A superscript two counts too, so the check is wider than the decimal digits.
  EXPECT_TRUE(is_letter_or_digit_char("²"));
  EXPECT_TRUE(is_letter_or_digit_char("  å"));
}

}  // namespace
}  // namespace kvisl_text

// The transcript cleanup and its steps.
namespace kvisl_text {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// Runs the whole chain for one text. The tally is built here on each call and then assigned to the
// caller's, so whatever that one held before is overwritten and not added to.
std::string clean(std::string_view text, CleanupTally* tally_out = nullptr) {
  CleanupTally tally;
  std::string out = clean_transcript(text, tally);
  if (tally_out != nullptr) *tally_out = tally;
  return out;
}

// An opener goes at the start of a line, not just of the text, and the word after it takes over
// the capital: "Ok, så vi starter" drops both "Ok" and "så" and becomes "Vi starter". In the
// middle of a line "Altså," stays. Spelling matters as well, since "OK" is dropped and "oK" is
// not. Hedges depend on their surroundings: "typ" goes between commas but stays in "det var typ
// bra", and "på en måte" stays when a comma clause follows, where "liksom" still goes.
TEST(TranscriptCleanup, OpenersHedgesAndTagPhrases) {
  const Cases cases = {
      {"Ok, så vi starter", "Vi starter"},
      {"Ok da, vi går", "Vi går"},
      {"Okei da vi går", "Vi går"},
      {"Altså, vi kan begynne", "Vi kan begynne"},
      {"Hei.\nAltså, vi kan begynne", "Hei.\nVi kan begynne"},
      {"vi sa Altså, vi kan", "vi sa Altså, vi kan"},
      {"Okay så, det er greit", "Det er greit"},
      {"OK, vi går", "Vi går"},
      {"oK, vi går", "oK, vi går"},
      {"Så, det var det", "Det var det"},
      {"Nå, så, det er", "Nå, så, det er"},
      {"vi var, liksom, ferdige", "vi var ferdige"},
      {"jeg tror, vet du, at det går", "jeg tror, at det går"},
      {"den er, typ, hvis du vil", "den er, hvis du vil"},
      {"det var typ bra", "det var typ bra"},
      {"du må liksom gjøre det", "du må gjøre det"},
      {"Vi skulle på en måte prøve", "Vi skulle prøve"},
      {"Vi skulle på en måte prøve, men det gikk ikke", "Vi skulle på en måte prøve, men det gikk ikke"},
      {"Vi skulle liksom prøve, men det gikk ikke", "Vi skulle prøve, men det gikk ikke"},
      {"han er liksom en", "han er liksom en"},
      {"Må liksom gjøre", "Må liksom gjøre"},
      {"jeg tror liksom vi", "jeg tror vi"},
      {"Jeg tror liksom at", "Jeg tror liksom at"},
      {"bilen liksom går", "bilen liksom går"},
  };
  for (const auto& [in, out] : cases) {
    CleanupTally tally;
    EXPECT_EQ(clean(in, &tally), out) << in;
    // The text of many rows has changed, yet the tally must equal a default one: dropping an
    // opener or a hedge is not a correction by the speaker.
    EXPECT_EQ(tally, CleanupTally{}) << in;
  }
}

// Here the speaker takes something back, so the tally has to move along with the text.
TEST(TranscriptCleanup, CorrectionsAreCounted) {
  struct Case {
    std::string in, out;
    // Corrections the tally must report. A row with 0 also expects its text back unchanged.
    std::uint32_t count;
  };
  // In "200 kroner, nei, 300 kroner" the old value and the phrase go and the new value stays. An
  // "ikke" before the old value blocks this, because "ikke mandag, nei, tirsdag" can be meant as
  // said. What follows the phrase must also be of the same kind: "mandag. Nei vent, det går ikke"
  // has no new day and stays. When a whole clause is begun again, the first attempt goes and its
  // capital moves to the second, as in "Vi møtes klokka fire."
  const std::vector<Case> cases = {
      {"Send det til Per. Nei vent, skriv Kari i stedet for Per.", "Send det til Kari.", 1},
      {"vi sees mandag. Nei vent, tirsdag", "vi sees tirsdag", 1},
      {"200 kroner, nei, 300 kroner", "300 kroner", 1},
      {"ikke mandag, nei, tirsdag", "ikke mandag, nei, tirsdag", 0},
      {"Møtet er mandag. Nei vent, tirsdag, og vi starter", "Møtet er tirsdag og vi starter", 1},
      {"møtet er mandag nei vent tirsdag, og vi starter", "møtet er tirsdag, og vi starter", 1},
      {"Vi sees mandag. Nei vent, det går ikke", "Vi sees mandag. Nei vent, det går ikke", 0},
      {"Vi møtes klokka tre, nei vent, vi møtes klokka fire.", "Vi møtes klokka fire.", 1},
      {"Vi sees i morgen, eller nei, vi sees i morgen tidlig.", "Vi sees i morgen tidlig.", 1},
      // The restart window never reaches back across a full stop.
      {"Vi sees i morgen. Eller nei vent, vi sees i morgen tidlig.", "Vi sees i morgen. Eller nei vent, vi sees i morgen tidlig.", 0},
      {"tirs-- onsdag", "onsdag", 1},
      {"tirs - onsdag", "tirs - onsdag", 0},
      {"mandag-- altså tirsdag", "tirsdag", 1},
      // The repetition steps and the restart rule count one together.
      {"denne denne saken er jeg jeg jeg sikker på", "denne saken er jeg sikker på", 1},
      {"et fo forslaget", "et forslaget", 1},
      {"De dere kan", "Dere kan", 1},
      // Correct words are neither dropped nor counted.
      {"Vi har mye å gjøre denne uken.", "Vi har mye å gjøre denne uken.", 0},
      {"Vi må be bestemor om hjelp.", "Vi må be bestemor om hjelp.", 0},
      {"Vi må månedlig sende rapporten.", "Vi må månedlig sende rapporten.", 0},
      {"vi trenger en skru hva heter det skrutrekker", "vi trenger en skrutrekker", 1},
      // A bad dash correction and a value correction in one text.
      {"på tirs-- onsdag, og kl. 14, nei, kl. 15", "på onsdag, og kl. 15", 2},
  };
  for (const auto& c : cases) {
    CleanupTally tally;
    EXPECT_EQ(clean(c.in, &tally), c.out) << c.in;
    EXPECT_EQ(tally.count, c.count) << c.in;
    // The flag and the number must agree: changed is set exactly when something was counted, not
    // whenever the text differs.
    EXPECT_EQ(tally.changed, c.count > 0) << c.in;
  }
}

// Spelling steps of the chain, which leave the tally at its default like the openers do. They look
// at whole words and at case: "fået" and "ud" are rewritten in the second sentence pair, while
// "Fået udlånt" and the capitalised "Ekskl. moms" pass through. Empty input gives empty output.
TEST(TranscriptCleanup, LateStepsAndLines) {
  const Cases cases = {
      {"ekskl moms", "eks. moms"},
      {"X moms", "eks. moms"},
      {"Ekskl. moms", "Ekskl. moms"},
      {"Vi har fået det ud", "Vi har fått det ut"},
      {"Fået udlånt", "Fået udlånt"},
      {"Send meg en e post nå.", "Send meg en e-post nå."},
      // The sentence rules re-join a line's sentences with single spaces; the lines stay.
      {"Hei.  Du der\n\nNeste linje\n", "Hei. Du der\n\nNeste linje\n"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    CleanupTally tally;
    EXPECT_EQ(clean(in, &tally), out) << in;
    EXPECT_EQ(tally, CleanupTally{}) << in;
  }
}

// Both alternations are sorted by length, longest first, and alphabetically within a length. The
// days hold bokmål and nynorsk forms side by side, such as "mandag" and "måndag".
TEST(ValueCorrections, AlternationsAndPieces) {
  EXPECT_EQ(weekday_alternation(), "laurdag|tirsdag|torsdag|fredag|lørdag|mandag|måndag|onsdag|sundag|søndag|tysdag");
  EXPECT_EQ(month_alternation(), "september|desember|november|februar|oktober|august|januar|april|juli|juni|mars|mai");
  // The sizes pin the word tables, so an entry added or lost by accident shows up here. A
  // deliberate change to a table needs its number changed too.
  EXPECT_EQ(CORRECTION_TIME_SUFFIX.size(), 90u);
  EXPECT_EQ(CORRECTION_NUMBER_WORDS.size(), 59u);
  EXPECT_EQ(CORRECTION_UNIT_WORDS.size(), 120u);
  EXPECT_EQ(CORRECTION_PHRASES.size(), 167u);
  EXPECT_EQ(NAME_CORRECTION_PHRASES.size(), 97u);
  // The full text of one pattern is pinned because other code reads its groups by number: group 1
  // is the new value and group 2 the comma that may follow it. Each other group is non-capturing,
  // and a new capturing group before them would shift both. Longer phrases stand before the
  // shorter ones they begin with, "nei" last.
  EXPECT_EQ(value_correction_pattern_text(2),
            R"((?i)\b(?:kl\. \d{1,2}(?:[.:]\d{2})?),? (?:(?:nei,? vent, jeg mener|nei,? vent|nei,? forresten|nei, unnskyld|eller nei|eller rettere sagt|rettere sagt|mener jeg|jeg mener|unnskyld|sorry|beklager|korreksjon|nei)),? ((?:kl\. \d{1,2}(?:[.:]\d{2})?))(,)?)");
  // The next test indexes this list with the kinds 0 to 4.
  EXPECT_EQ(VALUE_CORRECTION_PATTERNS.get().size(), 5u);
}

// Tries the patterns one at a time, without the rest of the chain. What counts as a correction
// phrase depends on the kind: "altså" is enough between two weekdays but not between two clock
// times, and a bare "nei" is enough between amounts but not between two names, where "nei vent" or
// "jeg mener" is needed. The name pattern also wants capitals, so "bergen, nei vent, bodø" finds
// nothing.
TEST(ValueCorrections, EachPatternFindsItsCorrectedValue) {
  struct Case {
    std::size_t kind;
    std::string text;
    std::string value;  // "" when the pattern must not match
  };
  const std::vector<Case> cases = {
      {0, "mandag klokka 10, nei vent, tirsdag klokka 11", "tirsdag klokka 11"},
      {0, "lørdag altså søndag", "søndag"},
      {0, "Fredag, sorry, lørdag", "lørdag"},
      {1, "3. mai, nei, 4. mai", "4. mai"},
      {1, "mai, nei, juni", ""},
      {2, "kl. 14, nei, kl. 15.30", "kl. 15.30"},
      {2, "kl. 14, altså kl. 15", ""},
      {3, "1 200 kroner, nei, 1 300 kroner", "1 300 kroner"},
      {3, "1\u00a0200 kr, nei, 1\u00a0300 kr", "1\u00a0300 kr"},
      {3, "to, nei, tre", "tre"},
      {4, "Bergen, nei vent, Bodø", "Bodø"},
      {4, "bergen, nei vent, bodø", ""},
      {4, "Bergen, nei, Bodø", ""},
      {4, "Bergen, jeg mener Bodø", "Bodø"},
  };
  const auto& patterns = VALUE_CORRECTION_PATTERNS.get();
  for (const auto& c : cases) {
    const auto caps = patterns[c.kind].captures(c.text);
    if (c.value.empty()) {
      EXPECT_FALSE(caps) << c.text;
    } else {
      // ASSERT and not EXPECT, because the next line dereferences caps. A missing match therefore
      // ends the test and the rows after it are not tried.
      ASSERT_TRUE(caps) << c.text;
      EXPECT_EQ(caps->get(1)->text, c.value) << c.text;
    }
  }
}

// Each of the three passes runs alone here, so no later step repairs a capital or a comma.
TEST(RepetitionCleanup, DemonstrativesAndCommaRepeats) {
  const Cases demonstratives = {
      // A demonstrative before a definite noun is bokmål and stays.
      {"denne saken", "denne saken"},
      {"Vi har mye å gjøre denne uken.", "Vi har mye å gjøre denne uken."},
      {"Jeg liker ikke denne jakken.", "Jeg liker ikke denne jakken."},
      {"Vi må løse dette problemet nå.", "Vi må løse dette problemet nå."},
      {"disse sakene", "disse sakene"},
      {"det problemet", "det problemet"},
      {"denne dette problemet", "denne dette problemet"},
      // Said twice, or begun with a start that is no word: the first attempt goes.
      {"denne denne uken", "denne uken"},
      {"Denne denne saken", "Denne saken"},
      {"disse disse sakene", "disse sakene"},
      {"vi tar denn denne uken", "vi tar denne uken"},
      // "den" and "det" are words of their own before a demonstrative.
      {"Jeg sender den denne uken.", "Jeg sender den denne uken."},
      {"det dette prosjektet trenger er penger", "det dette prosjektet trenger er penger"},
      {"han gjorde det dette året også", "han gjorde det dette året også"},
      {"Det dette problemet", "Det dette problemet"},
      {"den denne jakken", "den denne jakken"},
      {"Er det dette problemet du mener?", "Er det dette problemet du mener?"},
      {"denne dette", "denne dette"},
  };
  for (const auto& [in, out] : demonstratives) EXPECT_EQ(drop_demonstrative_before_noun(in), out) << in;

  // The second copy is the one kept, with its own case: "Jeg, jeg tror" becomes "jeg tror". One or
  // two words can repeat across the comma, but both must match, so "jeg tror, jeg vet" stays.
  const Cases commas = {
      {"jeg, jeg", "jeg"},
      {"Jeg, jeg tror", "jeg tror"},
      {"så jeg, jeg tror", "så jeg tror"},
      {"tror jeg, jeg tror det", "tror jeg det"},
      {"vi skal, vi skal gå", "vi skal gå"},
      {"jeg skal, jeg skal", "jeg skal"},
      {"jeg tror, jeg vet", "jeg tror, jeg vet"},
      {"Å, å", "Å, å"},
      {"jeg, du", "jeg, du"},
  };
  for (const auto& [in, out] : commas) EXPECT_EQ(collapse_comma_repeats(in), out) << in;

  // For a modal restart the pronoun has to be the same, ignoring case, while the verb may change:
  // "jeg må, jeg skal gå" keeps the second try. Two different pronouns are two statements and
  // stay.
  EXPECT_EQ(collapse_modal_restart("jeg må, jeg skal gå"), "jeg skal gå");
  EXPECT_EQ(collapse_modal_restart("Vi kan, vi vil"), "vi vil");
  EXPECT_EQ(collapse_modal_restart("vi kan, de kan"), "vi kan, de kan");
}

TEST(RepetitionCleanup, RepeatedWordsAndFragments) {
  // A double "det" or "de" can be correct Norwegian and stays, but three in a row collapse to one.
  // A comma between the copies is accepted for "i, i huset" and not for "bra, bra", which may be
  // emphasis. Numbers, and copies split by a full stop or a line break, stay.
  const Cases words = {
      {"jeg jeg jeg tror", "jeg tror"}, {"Bilen bilen", "Bilen"},     {"i, i huset", "i huset"},
      {"det det er", "det det er"},     {"det det det er", "det er"}, {"2024 2024", "2024 2024"},
      {"bra. Bra", "bra. Bra"},         {"de de", "de de"},           {"de de de", "de"},
      {"bra, bra", "bra, bra"},         {"hei", "hei"},               {"ja\nja", "ja\nja"},
  };
  for (const auto& [in, out] : words) EXPECT_EQ(collapse_repeated_words(in), out) << in;

  // A fragment is a short start of the word right after it, as "fo" is of "forslaget". With no
  // next word it stays. When a capitalised "De" is dropped before "dere", the capital moves on to
  // "Dere".
  const Cases fragments = {
      {"et fo forslaget", "et forslaget"}, {"ka kan", "ka kan"},         {"p problemet", "problemet"},
      {"De dere kan", "Dere kan"},         {"vi så de dere", "vi så dere"}, {"er de dere der", "er de dere der"},
      {"P problemet", "P problemet"},      {"ca castellet", "ca castellet"}, {"fo", "fo"},
      // A word of the ordinary-word set is never a fragment.
      {"Vi må be bestemor om hjelp.", "Vi må be bestemor om hjelp."},
      {"Vi må månedlig sende rapporten.", "Vi må månedlig sende rapporten."},
      {"vi bo borte", "vi bo borte"},
  };
  for (const auto& [in, out] : fragments) EXPECT_EQ(drop_word_fragments(in), out) << in;
}

TEST(CleanupPasses, RepeatedPhrases) {
  // The repeat goes when the sentence continues after it: "Vi skal, vi skal gå nå." is shortened,
  // while "Vi skal, vi skal." has nothing following and stays. Across a full stop the first part
  // must also break off on a word that cannot end it, such as "og" or "til"; "Vi har." and "Jeg
  // kan." are left as sentences of their own.
  const Cases cases = {
      {"Jeg tror jeg tror at det går.", "Jeg tror at det går."},
      {"det er det er bra", "det er bra"},
      {"Vi skal, vi skal gå nå.", "Vi skal gå nå."},
      {"Vi skal, vi skal.", "Vi skal, vi skal."},
      {"Jeg tror at jeg tror at det", "Jeg tror at det"},
      {"ja ja ja", "ja ja ja"},
      {"12 34 12 34", "12 34 12 34"},
      {"Jeg gikk og. Og så kom han.", "Jeg gikk og så kom han."},
      {"Og. Og så.", "Og. Og så."},
      {"Han og. Han og jeg kom.", "Han og jeg kom."},
      {"Vi har. Vi har ikke tid.", "Vi har. Vi har ikke tid."},
      {"Jeg skal til. Jeg skal til byen i morgen.", "Jeg skal til byen i morgen."},
      {"Jeg kan. Jeg kan gjøre det.", "Jeg kan. Jeg kan gjøre det."},
      {"Jeg skal til. Jeg skal til", "Jeg skal til. Jeg skal til"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_repeated_phrases(in), out) << in;
}

TEST(CleanupPasses, CompoundForms) {
  // "er" after "PC" is a plural ending or a verb, and the word before decides: "to PC er" and "3
  // PC er" get the hyphen, "Denne PC er treg" does not. Ordinary nouns are joined without a
  // hyphen, three in a row if need be, as in "kundeservicemedarbeider". A capital on either part
  // blocks that join.
  const Cases cases = {
      {"i Teams møtet", "i Teams-møtet"},
      {"NAV saken", "NAV-saken"},
      {"Firma AS planen", "Firma AS planen"},
      {"pdf en", "pdf-en"},
      {"to PC er", "to PC-er"},
      {"3 PC er", "3 PC-er"},
      {"Denne PC er treg", "Denne PC er treg"},
      {"alle SMS ene", "alle SMS-ene"},
      {"Send meg en e post nå.", "Send meg en e-post nå."},
      {"E posten", "E-posten"},
      {"prosjekt leder", "prosjektleder"},
      {"hovedkontor leder", "hovedkontorleder"},
      {"kunde service medarbeider", "kundeservicemedarbeider"},
      {"Prosjekt leder", "Prosjekt leder"},
      {"Vi har et møte rom.", "Vi har et møterom."},
      {"møte Rom", "møte Rom"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(join_compound_forms(in), out) << in;
}

}  // namespace
}  // namespace kvisl_text
