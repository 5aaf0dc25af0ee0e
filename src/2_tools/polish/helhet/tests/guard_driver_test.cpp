// The guard driver: the passes in order, the swaps the hearing vouches for, the conjunction
// full-stop repair, the hearing's form for the model, and the boundary that turns any fault into
// a failure.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/hearing_check.hpp"

namespace kvisl::helhet {
namespace {

// Keeps the built index alive next to the calls that use it, so one instance can serve a whole
// table of cases. With no term groups given, the index is built from an empty list, and what the
// driver then refuses comes from its own rules and not from a customer term.
struct Guards {
  BuiltTermIndex built;
  explicit Guards(const std::vector<TermGroup>& groups = {}) : built(build_term_index(groups)) {}
  // Passes the index and its protected terms on to the driver with no deadline. An empty optional
  // means the run failed; a refused change is still a result, with the dictated words put back in
  // the text. `differs` tells the driver whether the hearing says something other than the
  // dictation, and it defaults to true so that a hearing given here counts.
  std::optional<GuardResult> run(std::string_view dictated, std::string_view answer, std::string_view hearing,
                                 bool differs = true) const {
    return guard_model_text(dictated, answer, built.index, built.protected_terms, hearing, differs);
  }
};

// A hearing that holds the model's words is needed but not enough. Negations, numbers and words of
// a term go back to the dictation even when the hearing agrees with the model, and so does a run
// of words that is too long.
TEST(GuardModelText, TheHearingVouchesForShortSwapsOnly) {
  const Guards plain;
  const Guards terms(std::vector<TermGroup>{{"Fjordbyen", {}}});
  struct Case {
    const char* name;
    // A reference, so the table shares the two instances above; both must be declared before it
    // and outlive it.
    const Guards& guards;
    const char* dictated;
    const char* answer;
    const char* hearing;
    const char* text;
    // Counts vouched runs, not words: four words swapped side by side give 1, and so do three
    // words added at the end.
    std::uint64_t heard;
  };
  // The limits show in the paired cases. "ser bilene rundt huset" to "hører fugler over taket" is
  // four words for four and stands; with "alle" and "mange" added it is five for five and the
  // dictated text returns. For pure additions the limit is lower: "til oss igjen" is three words
  // and stands, "til oss igjen nå" is four and goes.
  const Case cases[] = {
      {"a swap the hearing holds with its neighbour", plain, "Jeg har lagt med tilbudet.", "Jeg har lagt ved tilbudet.",
       "jeg har lagt ved tilbudet", "Jeg har lagt ved tilbudet.", 1},
      {"a hearing that does not hold it", plain, "Jeg har lagt med tilbudet.", "Jeg har lagt ved tilbudet.",
       "jeg har lagt med tilbudet", "Jeg har lagt med tilbudet.", 0},
      {"a negation", plain, "Jeg kan ikke komme i dag.", "Jeg kan nok komme i dag.", "jeg kan nok komme i dag",
       "Jeg kan ikke komme i dag.", 0},
      {"a number", plain, "Vi var 12 stykker der.", "Vi var 13 stykker der.", "vi var 13 stykker der",
       "Vi var 12 stykker der.", 0},
      {"a word of a term", terms, "Vi bor i Fjordbyen nå.", "Vi bor i Fjordby nå.", "vi bor i fjordby nå",
       "Vi bor i Fjordbyen nå.", 0},
      {"four swapped words", plain, "Vi ser bilene rundt huset nå.", "Vi hører fugler over taket nå.",
       "vi hører fugler over taket nå", "Vi hører fugler over taket nå.", 1},
      {"five swapped words", plain, "Vi ser alle bilene rundt huset nå.", "Vi hører mange fugler over taket nå.",
       "vi hører mange fugler over taket nå", "Vi ser alle bilene rundt huset nå.", 0},
      {"three added words", plain, "Vi dro hjem.", "Vi dro hjem til oss igjen.", "vi dro hjem til oss igjen",
       "Vi dro hjem til oss igjen.", 1},
      {"four added words", plain, "Vi dro hjem.", "Vi dro hjem til oss igjen nå.", "vi dro hjem til oss igjen nå",
       "Vi dro hjem.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<GuardResult> r = c.guards.run(c.dictated, c.answer, c.hearing);
    // A fatal check, since the lines below read through the optional and must not do so after a
    // failed run.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->heard, c.heard);
    if (c.text) EXPECT_EQ(r->text, c.text);
  }
}

// Covers the question mark turned into a full stop, dropped, turned into a comma in mid-text, and
// moved to another sentence. `differs` is false throughout, so no hearing can argue for the
// model's mark.
TEST(GuardModelText, AQuestionStaysAQuestion) {
  const Guards guards;
  for (const char* answer : {"Kommer du i morgen.", "Kommer du i morgen"}) {
    std::optional<GuardResult> r = guards.run("Kommer du i morgen?", answer, "kommer du i morgen", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "Kommer du i morgen?") << answer;
  }
  // With the comma refused, the capital in "Jeg" must return too; a restored question mark
  // followed by "jeg" would be a text neither side wrote.
  std::optional<GuardResult> r = guards.run("Kommer du? Jeg venter her.", "Kommer du, jeg venter her.", "", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Kommer du? Jeg venter her.");
  // The question mark moved to the next sentence: both come back as dictated.
  r = guards.run("Kan du ringe meg? Jeg er på kontoret.", "Kan du ringe meg. Jeg er på kontoret?", "", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Kan du ringe meg? Jeg er på kontoret.");
}

// A swap between words that sound or look alike can change who, where or when, so without support
// it goes back. Direction matters as well: with the hearing equal to the dictation, "å" to "og" is
// refused while "og" to "å" stands, because the second mends the grammar.
TEST(GuardModelText, SoundAlikeSwapsStandOnlyWhereTheHearingBacksThem) {
  const Guards guards;
  struct Case {
    const char* name;
    const char* dictated;
    const char* answer;
    const char* hearing;  // equal to the dictation when it says the same
    const char* text;
  };
  const Case cases[] = {
      {"a place name", "Vi drar til Bergen i morgen tidlig.", "Vi drar til Bærum i morgen tidlig.",
       "Vi drar til Bergen i morgen tidlig.", "Vi drar til Bergen i morgen tidlig."},
      {"a person's name", "Jeg ringte Kari i går kveld.", "Jeg ringte Karin i går kveld.", "jeg ringte kari i går kveld",
       "Jeg ringte Kari i går kveld."},
      {"a weekday", "Møtet er på tirsdag neste uke.", "Møtet er på torsdag neste uke.",
       "Møtet er på tirsdag neste uke.", "Møtet er på tirsdag neste uke."},
      {"a verb form", "Hun kommer hjem i dag.", "Hun kom hjem i dag.", "Hun kommer hjem i dag.",
       "Hun kommer hjem i dag."},
      {"the infinitive marker", "Jeg prøver å rydde i dag.", "Jeg prøver og rydde i dag.", "Jeg prøver å rydde i dag.",
       "Jeg prøver å rydde i dag."},
      {"a word the hearing heard as dictated", "Vi har et meeting nå.", "Vi har et møte nå.", "vi har et meeting nå",
       "Vi har et meeting nå."},
      {"a weekday the hearing backs", "Møtet er på tirsdag neste uke.", "Møtet er på torsdag neste uke.",
       "møtet er på torsdag neste uke", "Møtet er på torsdag neste uke."},
      // The hearing heard a third word: it neither backs nor contradicts the swap.
      {"a name starting a sentence", "Kari ringte i går.", "Karin ringte i går.", "karine ringte i går",
       "Kari ringte i går."},
      {"a name starting a later sentence", "Det var sent. Kristian kom.", "Det var sent. Christian kom.",
       "det var sent kristen kom", "Det var sent. Kristian kom."},
      {"a place starting a sentence", "Bergen er fin.", "Bærum er fin.", "berum er fin", "Bergen er fin."},
      {"an irregular verb form", "Du kan komme.", "Du kunne komme.", "du kanne komme", "Du kan komme."},
      {"a name the hearing backs", "Jeg ringte Kari i går kveld.", "Jeg ringte Karin i går kveld.",
       "jeg ringte karin i går kveld", "Jeg ringte Karin i går kveld."},
      {"an a-ending form is a written norm, not a hearing", "Hun kasta ballen i dag.", "Hun kastet ballen i dag.",
       "Hun kasta ballen i dag.", "Hun kastet ballen i dag."},
      {"the infinitive marker for a heard og", "Jeg prøvde og ringe deg i dag.", "Jeg prøvde å ringe deg i dag.",
       "Jeg prøvde og ringe deg i dag.", "Jeg prøvde å ringe deg i dag."},
      // No hearing backs a word turned into its opposite or another unit after a number.
      {"an opposite the hearing backs", "Jeg er enig med deg i det.", "Jeg er uenig med deg i det.",
       "jeg er uenig med deg i det", "Jeg er enig med deg i det."},
      {"an opposite without a hearing", "Han er fornøyd med det.", "Han er misfornøyd med det.",
       "Han er fornøyd med det.", "Han er fornøyd med det."},
      {"a unit the hearing backs", "Det tar 5 min å gå dit.", "Det tar 5 mil å gå dit.", "det tar 5 mil å gå dit",
       "Det tar 5 min å gå dit."},
      {"a dropped unit the hearing backs", "Vi trenger 3 kg mel.", "Vi trenger 3 mel.", "vi trenger 3 mel",
       "Vi trenger 3 kg mel."},
      {"a negation's second part the hearing backs", "Han vil verken spise eller drikke.",
       "Han vil verken spise og drikke.", "han vil verken spise og drikke", "Han vil verken spise eller drikke."},
      {"a place that is also a word, starting a sentence", "Hamar er en fin by.", "Hammer er en fin by.",
       "Hamar er en fin by.", "Hamar er en fin by."},
      {"a first name that is also a word, starting a sentence", "Liv sendte rapporten i går.",
       "Siv sendte rapporten i går.", "lif sendte rapporten i går", "Liv sendte rapporten i går."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The string view makes this a comparison of characters and not of pointers. It is exact about
    // case and marks: "jeg ringte kari i går kveld" counts as different from its dictation though
    // the words are the same, so that case goes through the hearing's checks and must still keep
    // "Kari".
    const bool differs = std::string_view(c.hearing) != c.dictated;
    std::optional<GuardResult> r = guards.run(c.dictated, c.answer, c.hearing, differs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.text);
  }
}

// Fixes of the written norm, marks and capitals that a reader wants: each stands with no hearing.
TEST(GuardModelText, BenignFixesStand) {
  // The counterweight to the refusals above: a guard that simply returned the dictation would pass
  // many of those cases and fail all of these.
  const Guards guards;
  const struct {
    const char* dictated;
    const char* answer;
  } cases[] = {
      // A word that is a name as well as a common word, starting a sentence, in its moderate form.
      {"Sola skinte hele dagen.", "Solen skinte hele dagen."},
      {"Helga var fin.", "Helgen var fin."},
      {"Stranda var full av folk.", "Stranden var full av folk."},
      {"Vekta viste feil i dag.", "Vekten viste feil i dag."},
      // A noun's two written forms are no change of inflection, a short one as well.
      {"Hele uka var travel.", "Hele uken var travel."},
      {"Boka ligger på bordet.", "Boken ligger på bordet."},
      {"Tida går fort nå.", "Tiden går fort nå."},
      {"Jenta kom hjem.", "Jenten kom hjem."},
      {"Vi gikk en tur i skogen i helga.", "Vi gikk en tur i skogen i helgen."},
      // A verb's two written forms.
      {"Hun kasta ballen i dag.", "Hun kastet ballen i dag."},
      {"Vi jobba sent i går.", "Vi jobbet sent i går."},
      // Marks and capitals.
      {"jeg kommer i morgen.", "Jeg kommer i morgen."},
      {"Vi drar i morgen", "Vi drar i morgen."},
      {"Kan du komme", "Kan du komme?"},
      {"Hvis du kommer så ringer jeg.", "Hvis du kommer, så ringer jeg."},
      {"Vi snakket med sjefen i går og han var enig.", "Vi snakket med sjefen i går, og han var enig."},
      {"Vi møtes i oslo i morgen.", "Vi møtes i Oslo i morgen."},
      {"Jeg ringte kari i går.", "Jeg ringte Kari i går."},
  };
  // Counted beside the per-case checks, which do not stop the loop, so a failing run ends by
  // telling how many of the table's fixes were lost as well as which.
  std::size_t refused = 0;
  for (const auto& c : cases) {
    // An empty hearing with `differs` false: the fix has to stand on the two texts alone.
    std::optional<GuardResult> r = guards.run(c.dictated, c.answer, "", false);
    ASSERT_TRUE(r);
    refused += r->text != c.answer;
    EXPECT_EQ(r->text, c.answer) << c.dictated;
  }
  EXPECT_EQ(refused, 0u) << "of " << std::size(cases);
}

// The hearing passed in is the dictation itself, so nothing speaks for the model. Dropping "kl."
// alone or "kl. 9" together has the same outcome: the whole dictated sentence, not a mix of the
// two.
TEST(GuardModelText, ARefusedSentenceComesBackAsDictated) {
  const Guards guards;
  const struct {
    const char* dictated;
    const char* answer;
  } cases[] = {
      // Abbreviations are words, not cut-off starts of words.
      {"Vi møtes kl. 9 i morgen.", "Vi møtes i morgen."},
      {"Vi møtes kl. 9 i morgen.", "Vi møtes 9 i morgen."},
      {"Ring tlf. 22 33 44 55 nå.", "Ring 22 33 44 55 nå."},
      {"Kjøp 4 stk. epler.", "Kjøp 4 epler."},
      {"Se pkt. 3 i avtalen.", "Se 3 i avtalen."},
      {"Ta 3 dl melk.", "Ta 3 melk."},
      // The dictated end mark, and no second mark beside it.
      {"Kan du komme før møtet?", "Kan du komme før møtet,"},
      {"Vi drar i morgen.", "Vi drar i morgen;"},
      {"Vi drar i morgen.", "Vi drar i morgen:"},
      {"Vi drar i morgen.", "Vi drar i morgen,"},
      {"Vi drar i morgen.", "Vi drar i morgen,."},
  };
  for (const auto& c : cases) {
    std::optional<GuardResult> r = guards.run(c.dictated, c.answer, c.dictated, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.dictated) << c.answer;
  }
  // The end mark the model may change.
  std::optional<GuardResult> r = guards.run("Vi drar i morgen.", "Vi drar i morgen!", "Vi drar i morgen.", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "Vi drar i morgen!");
}

// Marks are judged one by one, apart from the words around them, and a hearing can tip the
// balance. "Vi kom sent. Møtet var over." joined by a comma is undone when there is no hearing,
// yet stands when the hearing wrote the comma too.
TEST(GuardModelText, MarksAreJudgedAsWordsAre) {
  const Guards guards;
  const struct {
    const char* dictated;
    const char* answer;
    const char* hearing;
    // Can differ from both inputs. For "f.o. M. uke 12." the capital is taken back but the model's
    // space stays, which gives "f.o. m. uke 12.".
    const char* out;
  } cases[] = {
      // End marks inside a dictated sentence, a sentence end taken away, an abbreviation's dot
      // dropped: the dictation's marks stand, and the capitals the model gave the words after them go.
      {"Ingen av oss visste hvor nøklene var.", "Ingen av oss visste? Hvor! Nøklene? Var.", "",
       "Ingen av oss visste hvor nøklene var."},
      {"Vi må levere før kl. 16 i dag.", "Vi må levere før kl! 16 i dag.", "", "Vi må levere før kl. 16 i dag."},
      {"Hun løp 12 km i dag.", "Hun. løp 12 km i dag.", "", "Hun løp 12 km i dag."},
      {"Vi kom sent. Møtet var over.", "Vi kom sent, møtet var over.", "", "Vi kom sent. Møtet var over."},
      {"Vi møtes kl. 9 i dag.", "Vi møtes kl 9 i dag.", "", "Vi møtes kl. 9 i dag."},
      // Capitals nobody wrote.
      {"Ring meg vedr. parkeringen.", "Ring meg vedr. Parkeringen.", "", "Ring meg vedr. parkeringen."},
      {"Vi stenger f.o.m. uke 12.", "Vi stenger f.O.m. uke 12.", "", "Vi stenger f.o.m. uke 12."},
      {"Vi stenger f.o.m. uke 12.", "Vi stenger f.o. M. uke 12.", "", "Vi stenger f.o. m. uke 12."},
      // Commas and a sentence end's kind stay the model's; so does a sentence end the hearing
      // wrote too, and the sentence start's capital after it.
      {"Vi kom sent og møtet var over.", "Vi kom sent, og møtet var over!", "", "Vi kom sent, og møtet var over!"},
      {"Vi kom sent møtet var over.", "Vi kom sent. Møtet var over.", "vi kom sent. møtet var over",
       "Vi kom sent. Møtet var over."},
      {"Vi kom sent. Møtet var over.", "Vi kom sent, møtet var over.", "vi kom sent, møtet var over",
       "Vi kom sent, møtet var over."},
  };
  for (const auto& c : cases) {
    // An empty hearing in the table means none was made, so it must not be announced as a
    // different one.
    std::optional<GuardResult> r = guards.run(c.dictated, c.answer, c.hearing, *c.hearing != '\0');
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.out) << c.answer;
  }
}

// The hearing's text and the flag must both be there before a swap can be vouched for. The second
// pair below holds "ved" and would back the swap by its words, but the flag is false; the third
// has the flag and no words.
TEST(GuardModelText, WithoutADifferentHearingOnlyThePassAndTheRepairRun) {
  const Guards guards;
  // No hearing, a hearing the request found equal to the dictation, or an empty one: pass 1 and
  // the repair only.
  const std::pair<std::string_view, bool> hearings[] = {{"", false}, {"jeg har lagt ved tilbudet", false}, {"", true}};
  for (const auto& [hearing, differs] : hearings) {
    std::optional<GuardResult> r = guards.run("Jeg har lagt med tilbudet.", "Jeg har lagt ved tilbudet.", hearing, differs);
    ASSERT_TRUE(r);
    // Compares the whole result, so the counts are pinned along with the text and a further step
    // that left a trace in them would fail here.
    EXPECT_EQ(*r, (GuardResult{"Jeg har lagt med tilbudet.", 1, 0, 0, 0, 0}));
  }
  // The full stop after a conjunction that the recogniser wrote (one the model puts there is an end
  // mark inside a dictated sentence, refused before the repair).
  std::optional<GuardResult> repaired =
      guards.run("Vi rydder i dag og. Så maler vi.", "Vi rydder i dag og. Så maler vi.", "", false);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->text, "Vi rydder i dag og så maler vi.");
  EXPECT_EQ(repaired->etter, 1u);
  // Nothing dictated means nothing may be added: "Hei." is dropped and the result is a default
  // one. The optional is still set, so empty input is a success and not a failure.
  std::optional<GuardResult> empty = guards.run("", "Hei.", "", false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, GuardResult{});
}

// Four different faults, a broken size limit, a passed deadline, a failed allocation and a guard
// fault, must look alike to the caller: an empty optional, with no exception and no message.
TEST(GuardModelText, AnyFaultInsideIsAFailureWithoutDetail) {
  const Guards guards;
  // Too many words on both sides for the alignment's table: a broken limit inside the passes.
  std::string huge;
  // Gives 130,000 words a side, and an alignment table grows with the product of the two, here
  // about 17 billion cells. The run has to give up before trying to fill it.
  for (int i = 0; i < 130'000; ++i) huge += "ord ";
  EXPECT_FALSE(guards.run(huge, huge + "slutt.", ""));
  // A deadline that passes on the way stops the passes inside.
  std::string long_text;
  // Makes 600 sentences of four words, long enough that the driver asks about the deadline more
  // than three times on the way.
  for (int i = 0; i < 600; ++i) long_text += "Ord nummer " + std::to_string(i) + " her. ";
  int asked = 0;
  // The callback answers whether the deadline has passed: false for the first three looks, true
  // from the fourth on.
  EXPECT_FALSE(guard_model_text(long_text, long_text, {}, {}, "", false, [&] { return ++asked > 3; }));
  // A count above 4 would mean that some inner step saw the deadline pass and the work went on
  // regardless.
  EXPECT_EQ(asked, 4) << "the first look after the deadline ends the run";
  // The same text with a deadline that never passes succeeds, which shows that the failure above
  // came from the deadline and not from the length.
  EXPECT_TRUE(guard_model_text(long_text, long_text, {}, {}, "", false, [] { return false; }));

  // The probe stays installed between calls, so it is replaced for the second kind of fault and
  // must be cleared before the test ends, or later runs would throw as well.
  set_guard_probe_for_tests([] { throw std::bad_alloc(); });
  EXPECT_FALSE(guards.run("Hei.", "Hei.", ""));
  set_guard_probe_for_tests([] { throw GuardFault("index 3 out of range"); });
  EXPECT_FALSE(guards.run("Hei.", "Hei.", ""));
  set_guard_probe_for_tests(nullptr);
  // The same input that failed twice now succeeds, so the probe was the cause and a fault leaves
  // nothing behind that spoils the next run.
  EXPECT_TRUE(guards.run("Hei.", "Hei.", ""));
}

// Calls the repair directly. It acts where a conjunction, a full stop and a space stand before a
// word: "at.Det" has no space, "fordi.\tNei" has a tab and "at. 12" has a number, so these stay as
// they are. Two spaces are accepted and become one, as in "og.  Øl" to "og øl".
TEST(ConjunctionPeriodPass, Cases) {
  struct Case {
    const char* text;
    // Written in lower case, yet they match a capitalised word in the text: "oslo" keeps "Oslo" as
    // it is, and "ok" makes the difference between "at Ok da" and "at ok da".
    std::vector<std::string> protected_terms;
    const char* repaired;
    std::uint64_t repairs;
  };
  // Joining the sentences lowers the next word's capital unless something shows it belongs there.
  // "NAV" and "EU" are all capitals and stay. "Bodø" alone after the stop is lowered, but with "i
  // Bodø" earlier in the same text it keeps its capital, since there it stands inside a sentence.
  const Case cases[] = {
      {"Jeg tror at. Det går fint.", {}, "Jeg tror at det går fint.", 1},
      {"Vi rydder i dag og. Så maler vi.", {}, "Vi rydder i dag og så maler vi.", 1},
      {"Vi bor i Norge og. NAV ringte.", {}, "Vi bor i Norge og NAV ringte.", 1},
      {"Vi drar hvis. Oslo vil.", {"oslo"}, "Vi drar hvis Oslo vil.", 1},
      {"Det var bra. Så gikk vi.", {}, "Det var bra. Så gikk vi.", 0},
      {"Jeg tror at.Det går", {}, "Jeg tror at.Det går", 0},
      {"Det er at. 12 kroner", {}, "Det er at. 12 kroner", 0},
      {"Hun sa at. EU sier nei.", {}, "Hun sa at EU sier nei.", 1},
      {"Hun sa at. Ok da.", {}, "Hun sa at ok da.", 1},
      {"Hun sa at. Ok da.", {"ok"}, "Hun sa at Ok da.", 1},
      {"Hun sa at. Bodø ligger nord.", {}, "Hun sa at bodø ligger nord.", 1},
      {"Vi var i Bodø. Hun sa at. Bodø ligger nord.", {}, "Vi var i Bodø. Hun sa at Bodø ligger nord.", 1},
      {"Men. Så og.  Øl", {}, "Men så og øl", 2},
      {"fordi.\tNei", {}, "fordi.\tNei", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConjunctionRepair r = conjunction_period_pass(c.text, c.protected_terms);
    EXPECT_EQ(r.text, c.repaired);
    EXPECT_EQ(r.repairs, c.repairs);
  }
}

// The kinds are a swap with unchanged words beside it, a swap of the whole text, and words purely
// added. The pairs come back in lower case without marks, the form the hearing's words are given
// in.
TEST(HearingBackedPairs, TheThreeKinds) {
  const TermIndex none;
  EXPECT_EQ(hearing_backed_pairs("Jeg har lagt med tilbudet.", "Jeg har lagt ved tilbudet.", none,
                                 {"jeg", "har", "lagt", "ved", "tilbudet"}),
            (HearingBackedPairs{{{"med"}, {"ved"}}}));
  // The whole text swapped: the hearing must be exactly the answer's words.
  EXPECT_EQ(hearing_backed_pairs("Møtes.", "Treffes.", none, {"treffes"}), (HearingBackedPairs{{{"møtes"}, {"treffes"}}}));
  // With no unchanged neighbour to hold the swap in place, one extra heard word is enough to
  // refuse it.
  EXPECT_TRUE(hearing_backed_pairs("Møtes.", "Treffes.", none, {"treffes", "nå"}).empty());
  // An addition has an empty dictated side, and all the added words form one pair.
  EXPECT_EQ(hearing_backed_pairs("Vi dro hjem.", "Vi dro hjem til oss igjen.", none,
                                 {"vi", "dro", "hjem", "til", "oss", "igjen"}),
            (HearingBackedPairs{{{}, {"til", "oss", "igjen"}}}));
  // An answer without words has nothing the hearing could back, so deletion of the whole text
  // yields no pair.
  EXPECT_TRUE(hearing_backed_pairs("Hei.", "", none, {"hei"}).empty());
}

// Sentence marks and the capitals that come with them are removed, so that the model sees what was
// heard and not a second opinion on punctuation.
TEST(NormaliseHearingText, Cases) {
  EXPECT_EQ(normalise_hearing_text("Jeg kommer. Nå drar vi"), "jeg kommer nå drar vi");
  EXPECT_EQ(normalise_hearing_text("NAV sier"), "NAV sier");
  // Marks inside a word stay, as in "e-post" and "kl.14", and the line break becomes a space.
  // "Hilsen" is lowered because it follows the exclamation mark, while "Per" and "iPhone" stand
  // inside a sentence and keep their capitals.
  EXPECT_EQ(normalise_hearing_text("Send e-post kl.14 til Per!\nHilsen iPhone"),
            "send e-post kl.14 til Per hilsen iPhone");
  // Marks standing alone vanish with the blanks around them, leaving one space. "Bergen" keeps its
  // capital after the lone full stop, whereas "Vi" after a lone colon in the next case is lowered.
  EXPECT_EQ(normalise_hearing_text("  ja ,  Oslo   . Bergen"), "ja Oslo Bergen");
  EXPECT_EQ(normalise_hearing_text("Ja : Vi"), "ja vi");
  // Marks and blanks alone leave an empty string, not a stray space that could pass for a hearing.
  EXPECT_EQ(normalise_hearing_text("...  "), "");
}

}  // namespace
}  // namespace kvisl::helhet
