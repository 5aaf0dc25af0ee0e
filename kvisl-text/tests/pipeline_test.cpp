// The normaliser's driver: early exits, levels, the l3 fall-back, counts, signals and the stage
// sequence each level and kind runs.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "builtin_pattern.hpp"
#include "commands.hpp"
#include "base/clock.hpp"
#include "base/testing/sanitizer_bounds.hpp"
#include "dict_fixture.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"

namespace kvisl_text {
namespace {

using testing::seeded;

// Levels are counted from zero here, while test names and failure messages count from one:
// options_at(2) is the run called level three or l3. Fields other than level and kind keep their
// defaults, so a test that needs small numbers as words or message layout sets them on the
// returned copy.
PipelineOptions options_at(std::uint8_t level, std::uint8_t kind = 4) {
  PipelineOptions o;
  o.level = level;
  o.kind_code = kind;
  return o;
}

// Calls run_text_pipeline directly and returns the stage numbers in the order the callback reports
// them. The signals and counts are thrown away. The level is passed apart from o.level, so a
// caller must give the same value in both places for the trace to match a real run.
std::vector<std::uint32_t> stages_of(std::string_view text, const PipelineOptions& o, std::uint8_t level,
                                     std::span<const PauseMark> pauses = {}) {
  std::vector<std::uint32_t> seen;
  std::vector<PipelineSignal> signals;
  PipelineCounts counts;
  run_text_pipeline(seeded(), text, pauses, o, level, signals, counts, false,
                    [&](std::uint32_t s) { seen.push_back(s); });
  return seen;
}

// Looks for the stage anywhere in the trace, so it proves that a stage ran but not where or how
// often. StageSequencePerLevelAndKind compares whole vectors for that.
bool has(const std::vector<std::uint32_t>& v, std::uint32_t s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(ProcessText, BlankInputsGiveEmptyTextNoSignalsZeroCounts) {
  // The escapes are UTF-8 for the no-break space (C2 A0) and the narrow no-break space (E2 80 AF),
  // so blank means Unicode white space and not just ASCII.
  for (const char* blank : {"", "   ", "\xC2\xA0\xC2\xA0", " \xE2\x80\xAF ", "\t\n"}) {
    const auto out = process_text_with_options(seeded(), blank, {}, options_at(2));
    EXPECT_EQ(out.text, "") << blank;
    EXPECT_TRUE(out.signals.empty());
    // Comparing with a value-initialised PipelineCounts covers every field that its equality looks
    // at, not just line breaks.
    EXPECT_EQ(out.counts, PipelineCounts{});
  }
  // The spoken breaks at the edges still run on the empty result: a lone "ny linje" is a break.
  for (std::uint8_t level : {0, 1, 2}) {
    const auto out = process_text_with_options(seeded(), "ny linje", {}, options_at(level));
    EXPECT_EQ(out.text, "\n") << int(level);
    EXPECT_EQ(out.counts.line_breaks, 1u) << int(level);
  }
}

TEST(ProcessText, LineBreaksCountOnlyWhatTheSymbolsAdded) {
  // The first text has one newline of its own and the second has two, so one was added. A break
  // the speaker already had in the raw text must not be counted.
  EXPECT_EQ(added_line_breaks("a\nb ny linje c", "a\nb\nc"), 1u);
  EXPECT_EQ(added_line_breaks("a\n\nb", "a\n\nb"), 0u);
  // Two newlines became none. The result stays at 0 and does not go below it when the cleanup
  // joins lines.
  EXPECT_EQ(added_line_breaks("a\nb\nc", "a b"), 0u);
}

TEST(ProcessText, AConnectiveAloneIsDroppedAtLevelThreeOnly) {
  // The same two words go through both levels, so the empty result comes from the level and not
  // from the input being treated as blank.
  EXPECT_EQ(process_text_with_options(seeded(), "og så", {}, options_at(2)).text, "");
  EXPECT_EQ(process_text_with_options(seeded(), "og så", {}, options_at(1)).text, "Og så.");
}

TEST(ProcessText, TheLevelThreeCheckFallsBackWhenAModalWordIsLost) {
  // The opener step takes "Ok da," with its modal particle "da" and counts no correction: the
  // check sees the loss and the level l2 text is used, after the signals of the l3 run.
  const std::string raw = "Ok da, vi går på kino i kveld";
  const auto l3 = process_text_with_options(seeded(), raw, {}, options_at(2));
  const auto l2 = process_text_with_options(seeded(), raw, {}, options_at(1));
  // The l2 run is the reference: after a fall-back the user must get exactly its text and its
  // counts, with nothing left over from the rejected l3 attempt.
  EXPECT_EQ(l3.text, l2.text);
  EXPECT_EQ(l3.counts, l2.counts);
  // The whole vector is compared, so a second signal, or a repeated LevelFallback, fails the test
  // too.
  EXPECT_EQ(l3.signals, std::vector{PipelineSignal::LevelFallback});
  // Stage 43 is the acceptance check. Seeing it in the trace ties the fall-back to that check;
  // CorrectionsAreNeverRejected asserts the opposite for a corrected text.
  EXPECT_TRUE(has(stages_of(raw, options_at(2), 2), 43));
}

// Ordinary bokmål from newspapers and e-mails keeps every word at every level: the words of the
// output, case and punctuation aside, are the words of the input.
std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  // Static, so the pattern is compiled on the first call only. OrdinarySentencesKeepEveryWord
  // calls this twice for every sentence, level and kind.
  static const base::Regex word = base::Regex::must(R"([\p{L}\p{N}]+)");
  // Matches are kept in text order with repeats, so a moved, doubled or lost word shows up.
  // Hyphens split words: "e-posten" gives "e" and "posten", and a changed hyphen alone goes
  // unnoticed.
  for (const base::Match& m : word.find_iter(text)) words.push_back(base::unicode::to_lower(m.text));
  return words;
}

// Each row's text at every level, with small numbers written as words.
TEST(ProcessText, SpokenFormsThePatternsOnceMissed) {
  // The right-hand side holds for all three levels, so a row belongs here only if cleanup above
  // the first level leaves its words alone.
  const std::pair<const char*, const char*> rows[] = {
      {"hun satte punktum for diskusjonen", "Hun satte punktum for diskusjonen."},
      {"vi møtes klokka fjorten null null", "Vi møtes kl. 14.00."},
      {"bussen går klokka åtte null fem", "Bussen går kl. 08.05."},
      // A clock hour in digits stays digits after the clock's word in any form.
      {"vi møtes kl 9 i morgen", "Vi møtes kl 9 i morgen."},
      {"Klokka 9 passer fint", "Kl. 9 passer fint."},
      {"kl 8 er for tidlig", "Kl 8 er for tidlig."},
  };
  for (const auto& [raw, written] : rows)
    for (std::uint8_t level : {0, 1, 2}) {
      PipelineOptions o = options_at(level);
      // With this on, a plain 9 could be written as a word. The last three rows need the clock
      // word in front of the digit to prevent that.
      o.small_numbers_as_words = 1;
      EXPECT_EQ(process_text_with_options(seeded(), raw, {}, o).text, written) << raw << " (l" << level + 1 << ")";
    }
}

// The empty line after a greeting line stays on the dictation path where the cloud path keeps it:
// a body that does not go on from the greeting starts its own paragraph, whether the greeting has
// its comma or not and however many empty lines follow it.
TEST(ProcessText, TheParagraphAfterAGreetingLineStaysAsOnTheCloudPath) {
  // The rows vary one thing at a time: the greeting word, the missing comma, and three empty lines
  // in place of one.
  for (const char* raw : {"Hei,\n\nRapporten er sendt", "Hallo,\n\nRapporten er sendt", "Hei\n\nRapporten er sendt",
                          "Hei,\n\n\n\nRapporten er sendt"})
    for (std::uint8_t kind : {1, 2, 3, 4})
      for (std::uint8_t level : {0, 1, 2}) {
        PipelineOptions o = options_at(level, kind);
        // The cloud path is run on the same raw text with the same options, so both results answer
        // for the same settings.
        const std::string cloud = apply_symbol_commands(raw, std::nullopt, seeded(), o);
        const std::string dictated = process_text_with_options(seeded(), raw, {}, o).text;
        SCOPED_TRACE(std::string(raw) + " kind " + std::to_string(kind) + " l" + std::to_string(level + 1));
        // The cloud text is checked first, so the test fails if the behaviour it is modelled on
        // changes. Searching for two newlines before the body also matches a longer run of them,
        // so the row with four passes whether or not they are reduced to two.
        EXPECT_NE(cloud.find("\n\nRapporten er sendt"), std::string::npos) << cloud;
        EXPECT_NE(dictated.find("\n\nRapporten er sendt"), std::string::npos) << dictated;
      }
  // Where the greeting rule joins, the dictation is one line as before.
  EXPECT_EQ(process_text_with_options(seeded(), "Hei Lars,\n\nTakk for sist", {}, options_at(1)).text.find('\n'),
            std::string::npos);
}

// Inputs built to make patterns backtrack: each stays far from the time a quadratic search takes
// (over a minute for the first two before their patterns were bounded). Processor time, so a busy
// machine that preempts the test does not count.
TEST(ProcessText, HostileInputsStayFast) {
  // Appends whole pieces until the size is reached, so the result can run over: "sitat " is 6
  // bytes, and 13,334 copies make 80,004. An empty piece would loop for ever.
  auto repeated = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  // Five inputs repeat a single piece; the fourth puts a closing quote command ahead of thousands
  // of opening ones.
  const std::string inputs[] = {
      repeated("sitat ", 80'000),           repeated("a-", 80'000),
      repeated("start parentes ", 80'000),  "slutt sitat " + repeated("sitat ", 80'000),
      repeated("ikke sant ", 80'000),       repeated("Ja. ", 80'000),
  };
  for (const std::string& input : inputs) {
    // This clock covers the calling thread alone. If the pipeline ever moved work to another
    // thread, that time would be missed and the limit would prove nothing.
    const auto started = base::thread_cpu_time();
    process_text_with_options(seeded(), input, {}, options_at(2));
    const auto took = base::thread_cpu_time() - started;
    // The limit is stretched by the sanitizer factor, because instrumented builds run slower. The
    // message shows only the first 20 bytes, since the whole input would swamp the log.
    EXPECT_LT(took, std::chrono::seconds(3) * base::testing::kSanitizerSlowdown) << input.substr(0, 20);
  }
}

TEST(ProcessText, OrdinarySentencesKeepEveryWord) {
  // Several rows place a short word before a longer one that begins with it: "be bestemor", "må
  // månedlig", "den denne", "Det dette". They look like a broken-off word started again, yet both
  // words are meant and must stay.
  const char* const sentences[] = {
      "Vi har mye å gjøre denne uken.",
      "Jeg liker ikke denne jakken.",
      "Vi må løse dette problemet nå.",
      "Vi må be bestemor om hjelp.",
      "Vi må månedlig sende rapporten.",
      "Regjeringen la fram statsbudsjettet i går, og opposisjonen var skuffet.",
      "Takk for tilbakemeldingen, jeg skal se på saken i morgen.",
      "Kan du sende meg referatet fra møtet før lunsj?",
      "Strømprisen har steget kraftig i vinter.",
      "Kommunen vurderer å bygge en ny skole.",
      "Hun sa at hun ikke hadde tid til å svare på e-posten.",
      "Vi ser fram til å høre fra deg snart.",
      "Politiet ber folk om å holde seg innendørs i kveld.",
      "Jeg har lagt ved fakturaen som du ba om.",
      "Det var en god kamp, men laget tapte likevel.",
      "Styret skal behandle forslaget på neste møte.",
      "Beklager at jeg ikke svarte tidligere, det har vært travelt.",
      "Mange foreldre er bekymret for skoleveien.",
      "Vennligst bekreft at du har mottatt dokumentene.",
      "Forskerne mener at resultatene er oppsiktsvekkende.",
      "Vi trenger flere frivillige til dugnaden.",
      "Jeg kommer litt senere fordi bussen er forsinket.",
      "Avtalen ble signert etter lange forhandlinger.",
      "Kan vi flytte samtalen til neste uke?",
      "Butikken holder stengt på grunn av oppussing.",
      "Det er viktig at alle ansatte deltar på kurset.",
      "Han har jobbet i bedriften i mange år.",
      "Vi beklager ulempene dette medfører for våre kunder.",
      "Jeg lurer på om du har mulighet til å hjelpe meg.",
      "Været blir bedre utover ettermiddagen.",
      "Ordføreren lover å rydde opp i saken.",
      "Rapporten viser at ledigheten har gått ned.",
      "Dette er første gang hun vinner en medalje.",
      "Send meg gjerne et forslag til tidspunkt.",
      "Vi må dessverre avlyse arrangementet.",
      "Jeg setter stor pris på hjelpen din.",
      "Det ble lite søvn i natt på grunn av bråket.",
      "Selskapet har ansatt en ny daglig leder.",
      "Har du fått sett på kontrakten ennå?",
      "Jeg er enig med deg i at vi bør vente.",
      "Ungdommene samlet inn penger til et godt formål.",
      "Vi skal bli ferdige med prosjektet før sommeren.",
      "Alle elevene fikk være med på turen.",
      "Hvis du har spørsmål, er det bare å ta kontakt.",
      "Det er ikke sikkert at vi rekker det.",
      "De nye reglene gjelder fra neste år.",
      "Disse sakene må vi ta opp med ledelsen.",
      "Dette spørsmålet kommer vi tilbake til.",
      "Jeg sender den denne uken.",
      "Det dette prosjektet trenger er penger.",
      "Han gjorde det dette året også.",
  };
  for (const char* sentence : sentences) {
    for (std::uint8_t level : {0, 1, 2}) {
      for (std::uint8_t kind : {1, 4}) {
        PipelineOptions o = options_at(level, kind);
        // Layout and style are switched on so that those optional steps get a chance to drop or
        // add a word as well.
        o.message_layout = 1;
        o.style = 1;
        const auto out = process_text_with_options(seeded(), sentence, {}, o);
        EXPECT_EQ(lower_words(out.text), lower_words(sentence)) << sentence << " -> " << out.text << " (l" << level + 1
                                                          << ", kind " << int(kind) << ")";
      }
    }
  }
}

// Level value 3 is accepted and must act as 2. Text, signals and counts are all compared, since
// equal text alone could hide a different route, such as a fall-back in one run only.
TEST(ProcessText, LevelFourRunsAsLevelThree) {
  for (const char* raw : {"eh jeg tror vi må ta det på mandag", "hei ola takk for sist hilsen kari",
                          "vi kan jo ikke gjøre det nå"}) {
    const auto l3 = process_text_with_options(seeded(), raw, {}, options_at(2));
    const auto l4 = process_text_with_options(seeded(), raw, {}, options_at(3));
    EXPECT_EQ(l3.text, l4.text) << raw;
    EXPECT_EQ(l3.signals, l4.signals);
    EXPECT_EQ(l3.counts, l4.counts);
  }
}

TEST(ProcessText, PunctuationOnlyAfterCleanupIsEmptyAboveLevelOne) {
  EXPECT_EQ(process_text_with_options(seeded(), "... ?", {}, options_at(2)).text, "");
  EXPECT_EQ(process_text_with_options(seeded(), "... ?", {}, options_at(1)).text, "");
  // The lowest level gets another input, and the test asks only that something is left, not what
  // it looks like.
  EXPECT_NE(process_text_with_options(seeded(), "- ?", {}, options_at(0)).text, "");
}

TEST(ProcessText, KindZeroClearsSmallNumbersAsWords) {
  PipelineOptions o = options_at(2, 0);
  o.small_numbers_as_words = 1;
  // The flag is set in the options, yet stage 31 does not run for kind 0. The trace comes straight
  // from run_text_pipeline, so the kind is taken into account there too.
  EXPECT_FALSE(has(stages_of("jeg har 3 katter", o, 2), 31));
  std::vector<std::uint32_t> seen;
  PipelineOptions doc = options_at(2, 3);
  doc.small_numbers_as_words = 1;
  // Same text, level and flag with kind 3: stage 31 now runs, which shows that the kind made the
  // difference above.
  EXPECT_TRUE(has(stages_of("jeg har 3 katter", doc, 2), 31));
  EXPECT_EQ(process_text(seeded(), "jeg har 3 katter", {}, o).text, "Jeg har 3 katter.");
}

// The two settings are separate: skriftform 1 leaves out stages 14 and 16, while bokmalsform 1
// leaves out 16 only.
TEST(ProcessText, NynorskAndSpokenBokmalSkipTheirStages) {
  PipelineOptions nn = options_at(1);
  nn.skriftform = 1;
  const auto nn_stages = stages_of("æ trur itj det", nn, 1);
  EXPECT_FALSE(has(nn_stages, 14));
  EXPECT_FALSE(has(nn_stages, 16));
  PipelineOptions spoken = options_at(1);
  spoken.bokmalsform = 1;
  const auto spoken_stages = stages_of("æ trur itj det", spoken, 1);
  EXPECT_TRUE(has(spoken_stages, 14));
  EXPECT_FALSE(has(spoken_stages, 16));
  // "Jeg tror ikke det" is 17 bytes, all ASCII, so the cut cannot split a character. It leaves out
  // whatever closes the sentence, which this test does not care about.
  EXPECT_EQ(process_text(seeded(), "æ trur itj det", {}, spoken).text.substr(0, 17), "Jeg tror ikke det");
}

TEST(ProcessText, LongPausesMarkOnlyAtLevelThreeAndNeverSurvive) {
  const std::string raw = "vi må bestille nye stoler til kontoret i morgen apropos ferien skal vi til hellas";
  for (std::uint32_t ms : {1199u, 1200u}) {
    for (std::uint8_t level : {1, 2}) {
      // Counted in characters, 47 falls right after "morgen", just before "apropos" turns to a new
      // topic.
      const PauseMark pause[] = {{47, ms}};
      const auto stages = stages_of(raw, options_at(level), level, pause);
      // Stage 1 depends on the level and not on the pause length, so the expectation is the same
      // for 1199 and 1200 ms. StageSequencePerLevelAndKind shows it running even without pauses.
      EXPECT_EQ(has(stages, 1), level == 2);
      const auto out = process_text_with_options(seeded(), raw, pause, options_at(level));
      // These bytes are U+E000, a private-use character that marks a pause inside the pipeline. It
      // has no visible meaning to a reader, so one left in the output would be a stray symbol.
      EXPECT_EQ(out.text.find("\xEE\x80\x80"), std::string::npos) << ms << " " << int(level);
    }
  }
  // An e-mail's first paragraph is not laid out by topic: its marks go all the same.
  const std::string mail = raw + " nytt avsnitt det blir fint nytt avsnitt vi ses";
  const PauseMark pause[] = {{47, 1500}};
  const auto out = process_text_with_options(seeded(), mail, pause, options_at(2, 1));
  EXPECT_EQ(out.text.find("\xEE\x80\x80"), std::string::npos) << out.text;
}

TEST(ProcessText, SignalsInOrder) {
  const auto out = process_text_with_options(seeded(), "skriv det mer formelt", {}, options_at(1));
  // Order matters in this comparison: the signal about the raw text's form comes before the style
  // request. The second input has a capital and a full stop, and gives the style signal alone.
  EXPECT_EQ(out.signals, (std::vector{PipelineSignal::UnpunctuatedLowercase, PipelineSignal::StyleFormell}));
  const auto shorter = process_text_with_options(seeded(), "Hei. Kan du gjør teksten kortere", {}, options_at(1));
  EXPECT_EQ(shorter.signals, std::vector{PipelineSignal::StyleNoytral});
}

TEST(ProcessText, CorrectionsAreNeverRejected) {
  // A correction rewrites the sentence; the acceptance check is skipped.
  const auto out =
      process_text_with_options(seeded(), "Vi møtes klokka tre, nei vent, vi møtes klokka fire. Det kan jo gå.", {}, options_at(2));
  // A fatal assertion, because the checks below say nothing about corrections unless one was
  // really applied.
  ASSERT_NE(std::find(out.signals.begin(), out.signals.end(), PipelineSignal::CorrectionsApplied), out.signals.end())
      << out.text;
  EXPECT_EQ(std::find(out.signals.begin(), out.signals.end(), PipelineSignal::LevelFallback), out.signals.end());
  EXPECT_GE(out.counts.restarts_fixed, 1u);
  EXPECT_FALSE(has(stages_of("Vi møtes klokka tre, nei vent, vi møtes klokka fire. Det kan jo gå.", options_at(2), 2), 43));
}

TEST(ProcessText, RawControlCharactersAndInvalidBytesAreNeutralised) {
  // The space after each escape ends it. Without the space, "\x01der" would read "d" and "e" as
  // further hex digits.
  const std::string raw = std::string("hei\x01 der\x02 ") + "\xEE\x80\x80" + " du \xFF ok";
  const auto out = process_text_with_options(seeded(), raw, {}, options_at(2));
  for (const char* bad : {"\x01", "\x02", "\xEE\x80\x80"}) EXPECT_EQ(out.text.find(bad), std::string::npos);
  // The byte FF can never occur in UTF-8. It becomes U+FFFD (EF BF BD), so the damage stays
  // visible, whereas the control characters and the forged pause mark are gone from the output.
  EXPECT_NE(out.text.find("\xEF\xBF\xBD"), std::string::npos) << out.text;
}

TEST(ProcessText, CountsFillersAndLineBreaks) {
  const auto out = process_text_with_options(seeded(), "eh jeg tror ehm det ny linje går bra", {}, options_at(1, 3));
  // Only a lower bound for the fillers, while the single "ny linje" must give exactly one break.
  EXPECT_GE(out.counts.fillers_removed, 1u) << out.text;
  EXPECT_EQ(out.counts.line_breaks, 1u) << out.text;
}

// One expected trace. The level is used both in the options and as the run's own level, and the
// stages must match in full and in order.
struct StageCase {
  std::uint8_t level;
  std::uint8_t kind;
  std::vector<std::uint32_t> stages;
};

TEST(RunTextPipeline, StageSequencePerLevelAndKind) {
  // A text with a filler and no marks, at each level and for each kind; message layout off.
  const std::vector<StageCase> cases = {
      {0, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 39, 40, 41, 42}},
      {1, 4, {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 40, 41, 42}},
      {2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 37, 38, 40, 41, 42, 43}},
      {2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 38, 40, 41, 42, 43}},
  };
  for (const StageCase& c : cases) {
    const PipelineOptions o = options_at(c.level, c.kind);
    // A new, dropped or moved stage fails here, and the rows must then be updated together. Stages
    // 1, 17, 21, 32, 38 and 43 appear only in the two level three rows, and 37 only for kind 1
    // while message layout is off.
    EXPECT_EQ(stages_of("jeg eh tror det går bra", o, c.level), c.stages) << int(c.level) << " " << int(c.kind);
  }
  // Message layout for documents adds the letter layout and the sign-off block; a meeting run
  // skips the spoken symbols and the snippets.
  PipelineOptions letters = options_at(1, 3);
  letters.message_layout = 1;
  const auto with_layout = stages_of("takk for sist hilsen kari", letters, 1);
  EXPECT_TRUE(has(with_layout, 35) && has(with_layout, 37));
  std::vector<std::uint32_t> meeting;
  std::vector<PipelineSignal> signals;
  PipelineCounts counts;
  // The last flag marks a meeting run; stages_of passes false there, so this call is written out.
  run_text_pipeline(seeded(), "det går bra", {}, options_at(1), 1, signals, counts, true,
                    [&](std::uint32_t s) { meeting.push_back(s); });
  EXPECT_FALSE(has(meeting, 8) || has(meeting, 9));
  // Stage 10 shows that the run went on past the two skipped stages and did not simply stop early.
  EXPECT_TRUE(has(meeting, 10));
  // An empty text stops after the white space.
  EXPECT_EQ(stages_of("  ", options_at(2), 2), (std::vector<std::uint32_t>{1, 2}));
}

TEST(ProcessText, SecondRunBuildsNoSlot) {
  // The first run builds whichever pattern slots this text needs. It mixes a filler, a weekday, a
  // date, a clock time and an abbreviation to reach many of them.
  process_text(seeded(), "eh jeg tror vi møtes på mandag 17.5 klokka ni tretti f eks", {}, options_at(2, 1));
  std::vector<std::uint32_t> builds;
  // Slots are shared by the whole process, so earlier tests may have built some already. Comparing
  // counts before and after the second run keeps the result independent of test order.
  for (const BuiltinSlotBase* slot : builtin_slots()) builds.push_back(slot->builds());
  process_text(seeded(), "eh jeg tror vi møtes på mandag 17.5 klokka ni tretti f eks", {}, options_at(2, 1));
  std::vector<std::uint32_t> after;
  for (const BuiltinSlotBase* slot : builtin_slots()) after.push_back(slot->builds());
  // Compared slot by slot, which works because both loops walk builtin_slots() in the same order.
  // A higher count means a pattern was compiled again for identical input.
  EXPECT_EQ(builds, after);
}

}  // namespace
}  // namespace kvisl_text
