/*
 * Checks the rules that keep, drop, retype, empty or flag the points of the minutes, on hand-made
 * points and without a model or server. A test builds a Punkt with exact_point, sets what the case
 * varies, such as owner, deadline or decision window, and passes it to a guard with a literal text
 * as context. The answer, be it a verdict, a yes or no, a list of flags or a replacement text, is
 * compared with a literal. Larger groups of cases lie in tables that a loop runs through. Tests
 * share no state: participant lists and windows are built where they are needed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "2_tools/referat/guards.hpp"

namespace {

using namespace kvisl::referat;
using Texts = std::vector<std::string>;

// The quote counts as found word for word, so its status gives no guard a reason to drop the
// point. Owner, deadline and decision window keep their defaults, and a test that needs them sets
// them afterwards.
Punkt exact_point(Typ type, std::string tekst, std::string sitat, std::optional<std::size_t> segment = std::nullopt) {
  Punkt p;
  p.type = type;
  p.tekst = std::move(tekst);
  p.sitat = std::move(sitat);
  p.sitat_status = QuoteStatus::eksakt;
  p.source_segment = segment;
  return p;
}

// The parse result is dereferenced without a check, so the text passed in must be valid JSON.
base::json::Value parse_json(std::string_view text) { return *base::json::parse(text); }

TEST(Guards, DecisionWindowsAndWindowDecisions) {
  // A decision being stated and a vote being announced both open a window. The last sentence
  // shares «Vi går» with the second, so it is «votering» that makes the difference.
  EXPECT_TRUE(d1_opens_decision_window("Da er det enstemmig vedtatt"));
  EXPECT_TRUE(d1_opens_decision_window("Vi går til votering"));
  EXPECT_FALSE(d1_opens_decision_window("Vi går videre"));

  // The relative clause is taken out before the marker is looked for, in the quote and context 1.
  EXPECT_EQ(d2_window_decision(exact_point(Typ::beslutning, "Budsjettet står", "Det som allerede er vedtatt, står fast"),
                               "Det som allerede er vedtatt, står fast"),
            Verdict::dropped);
  // With an empty context the marker has to come from the quote itself.
  EXPECT_EQ(d2_window_decision(exact_point(Typ::beslutning, "Forslaget vedtatt", "Forslaget ble enstemmig vedtatt"), ""),
            Verdict::kept);
  // The other way round: the quote has no marker and the context supplies it. The text «x» has no
  // part in it.
  EXPECT_EQ(d2_window_decision(exact_point(Typ::beslutning, "x", "Vi diskuterte"), "Da er forslaget vedtatt."), Verdict::kept);
  // A quote found nowhere is dropped however convincing.
  Punkt unfound = exact_point(Typ::beslutning, "Forslaget vedtatt", "Forslaget ble enstemmig vedtatt");
  // This is the point that was kept above, and its context now holds the quoted sentence as well.
  // The status alone turns the verdict.
  unfound.sitat_status = QuoteStatus::ikke_funnet;
  EXPECT_EQ(d2_window_decision(unfound, "Forslaget ble enstemmig vedtatt"), Verdict::dropped);
}

TEST(Guards, BlockDecisions) {
  // Both ends of a window belong to it, and window_of reaches one segment further on each side.
  // Here {0, 2} takes segments 0 to 3 and {10, 14} takes 9 to 15, which leaves 4 to 8 outside.
  const std::vector<DecisionWindow> windows{{0, 2}, {10, 14}};
  EXPECT_EQ(window_of(3, windows), (DecisionWindow{0, 2}));     // last + 1
  EXPECT_EQ(window_of(4, windows), std::nullopt);               // last + 2
  EXPECT_EQ(window_of(9, windows), (DecisionWindow{10, 14}));   // first - 1
  EXPECT_EQ(window_of(8, windows), std::nullopt);
  // Segment numbers are unsigned, so a lower bound computed as first - 1 would wrap round for a
  // window that starts at 0. Segment 0 must still land in its window.
  EXPECT_EQ(window_of(0, windows), (DecisionWindow{0, 2}));
  // A point that was never tied to a segment belongs to no window, whatever windows there are.
  EXPECT_EQ(window_of(std::nullopt, windows), std::nullopt);

  const char* decided = "Forslaget ble enstemmig vedtatt i kveld";
  // This quote shares «forslaget», «ble» and «vedtatt» with the one above, three of its five
  // words, so the two can be taken for the same decision. The window is set by hand because a kept
  // decision is compared with new ones of its own window.
  Punkt earlier = exact_point(Typ::beslutning, "Vedtatt", "forslaget ble vedtatt uten debatt", 12);
  earlier.decision_window = DecisionWindow{10, 14};
  const std::vector<Punkt> kept{earlier};
  // Segment 15 is last + 1 of {10, 14}, the window the kept decision belongs to, so this is a
  // repeat. With nothing kept, the same point stays, as the next check shows.
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", decided, 15), windows, kept, ""), Verdict::dropped);
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", decided, 15), windows, {}, ""), Verdict::kept);
  // One segment further on the point is outside both windows. It is retyped rather than dropped,
  // so what was said is not lost, and a point without a segment is treated alike.
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", decided, 16), windows, {}, ""), Verdict::retyped);
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", decided), windows, {}, ""), Verdict::retyped);
  // The same segment is a repeat whatever the quote; another window's decisions are not compared.
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", "Saken ble godkjent", 12), windows, kept, ""),
            Verdict::dropped);
  // Segment 1 is in {0, 2} while the kept decision is in {10, 14}. The quotes are as alike as
  // before, but the windows differ.
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", decided, 1), windows, kept, ""), Verdict::kept);
  // In a window but no decision statement.
  EXPECT_EQ(d3_block_decision(exact_point(Typ::beslutning, "V", "Vi snakket om saken", 1), windows, kept, ""),
            Verdict::retyped);
}

TEST(Guards, BlockTasks) {
  // The quote weighs more than the text: the first three rows share a text and differ in verdict.
  // «bes» keeps the task and «Bes» does not, so that cue is matched with its case. «jeg sender»
  // commits a speaker, while «tilbudet må sendes» names nobody who will do it and is retyped.
  // Sharing a screen is business of the meeting itself and is dropped.
  const struct {
    const char* tekst;
    const char* sitat;
    Verdict verdict;
  } cases[] = {
      {"Rådmannen har fått i oppdrag å utrede saken", "Rådmannen har fått i oppdrag å utrede saken", Verdict::retyped},
      {"Rådmannen har fått i oppdrag å utrede saken", "Rådmannen bes utrede saken", Verdict::kept},
      {"Rådmannen har fått i oppdrag å utrede saken", "Rådmannen Bes utrede saken", Verdict::retyped},
      {"Dele skjermen", "vi kan dele skjermen nå", Verdict::dropped},
      {"Sende tilbudet", "jeg sender tilbudet i morgen", Verdict::kept},
      {"Tilbudet er vedtatt", "tilbudet", Verdict::kept},  // a decision marker in quote and text
      {"Sende tilbudet", "tilbudet må sendes", Verdict::retyped},
  };
  // Several rows have the same text, so the quote is printed to tell them apart.
  for (const auto& c : cases) EXPECT_EQ(block_task(exact_point(Typ::oppgave, c.tekst, c.sitat)), c.verdict) << c.sitat;
}

TEST(Guards, OwnerOfAMainPoint) {
  const std::vector<ParticipantEntry> entries{participant_entry({"Kari Nordmann", "Rådmann"})};
  // The text «Saken» names nobody, so the outcome rests on the owner and the quote alone.
  const auto emptied = [&](std::string hvem, std::string sitat) {
    Punkt p = exact_point(Typ::poeng, "Saken", std::move(sitat));
    p.hvem = std::move(hvem);
    return h1_owner_emptied(p, entries);
  };
  // A general title is no owner even when the quote holds that very word. A capital letter or an
  // empty quote makes no difference, as the next line shows.
  EXPECT_TRUE(emptied("kommunestyremedlem", "Kari kommunestyremedlem sa det"));
  EXPECT_TRUE(emptied("Medlem", ""));
  // Kari is a participant, but the quote speaks of somebody else.
  EXPECT_TRUE(emptied("Kari", "Per sa det"));
  EXPECT_FALSE(emptied("Kari", "Kari sa det"));
  // The role bears her out as well as the name does, also in its definite form: «rådmannen»
  // against the listed «Rådmann».
  EXPECT_FALSE(emptied("Kari", "rådmannen sa det"));
  EXPECT_FALSE(emptied("Ukjent Person", "Per sa det"));  // names no participant
  // Where there is no owner there is nothing to empty, so the answer is false.
  EXPECT_FALSE(emptied("", ""));
}

TEST(Guards, CorrectionFlags) {
  // Per has no role, so nothing but his name can bear him out.
  const std::vector<ParticipantEntry> entries{participant_entry({"Kari Nordmann", "Rådmann"}),
                                              participant_entry({"Per Hansen", ""})};
  // Errors come in a fixed order, uncovered names ahead of «førsteperson». Words for one
  // participant share an error, as in «kari rådmannen», while two participants get one each, Kari
  // ahead of Per although the text has Per first. A name said twice is reported once. An owner the
  // context lacks sets empty_owner and adds no error.
  const struct {
    const char* tekst;
    const char* hvem;
    const char* context;
    bool empty_owner;
    Texts errors;
  } cases[] = {
      {"Vi skal sende saken", "", "", false, {"førsteperson"}},
      {"Kari og rådmannen sender saken", "", "Per snakket", false, {"navn uten dekning: kari rådmannen"}},
      {"Kari sender saken", "", "kari sa ja", false, {}},
      {"Saken sendes", "Per", "ingen navn", true, {}},
      {"Per og vi sender, Kari ser på", "Per", "", true,
       {"navn uten dekning: kari", "navn uten dekning: per", "førsteperson"}},
      {"Per Per sender", "", "", false, {"navn uten dekning: per"}},
  };
  for (const auto& c : cases) {
    // The quote is left empty, so names can be covered by the context alone.
    Punkt p = exact_point(Typ::poeng, c.tekst, "");
    p.hvem = c.hvem;
    const CorrectionFlags f = c1_correction_flags(p, entries, c.context);
    EXPECT_EQ(f.empty_owner, c.empty_owner) << c.tekst;
    EXPECT_EQ(f.errors, c.errors) << c.tekst;
    // An emptied owner by itself does not flag the point: «Saken sendes» has empty_owner set and
    // no errors, and flagged() is false.
    EXPECT_EQ(f.flagged(), !c.errors.empty());
  }
}

TEST(Guards, CorrectionAnswer) {
  const Texts texts{"Første punkt", "Andre punkt", "Tredje punkt"};
  const std::vector<bool> flagged{true, false, true};
  const auto corrections = c2_corrections(texts, flagged, parse_json(R"({"punkter": [
      {"nr": 1, "tekst": "Nytt første"},
      {"nr": 2, "tekst": "Ikke flagget"},
      {"nr": 3, "tekst": ""},
      {"nr": 3, "tekst": "   "},
      {"nr": 3, "tekst": "\u200b"},
      {"nr": 3, "tekst": "."},
      {"nr": 3.0, "tekst": "Tall med brøk"},
      {"nr": -3, "tekst": "Negativt"},
      {"nr": 4, "tekst": "Utenfor"},
      "ikke et objekt",
      {"nr": 3, "tekst": "Setning en. Setning to. Setning tre."},
      {"nr": 1, "tekst": "Sist vinner"}
  ]})"));
  // The result has one slot per text, and an empty slot means the old text stays. Number 1 was
  // answered twice and the later answer won.
  EXPECT_EQ(corrections, (std::vector<std::optional<std::string>>{"Sist vinner", std::nullopt, std::nullopt}));
  // Prose may replace prose.
  EXPECT_EQ(c2_corrections({"En. To. Tre."}, {true}, parse_json(R"({"punkter": [{"nr": 1, "tekst": "A. B. C."}]})")),
            (std::vector<std::optional<std::string>>{"A. B. C."}));
  // «punkter» as an object, or a list at the top level, counts as no corrections: three empty
  // slots and no failure.
  EXPECT_EQ(c2_corrections(texts, flagged, parse_json(R"({"punkter": {}})")), std::vector<std::optional<std::string>>(3));
  EXPECT_EQ(c2_corrections(texts, flagged, parse_json("[]")), std::vector<std::optional<std::string>>(3));

  // A rewrite meets the checks of a first answer; a refused one leaves the point as it was, and an
  // earlier rewrite of the same point stands.
  const auto only_second = [](std::size_t, const std::string& next) { return next != "Refusert"; };
  // The last answer wins among the accepted ones only. Point 3 is accepted and then refused, so
  // «Godtatt» stands, while point 1 has a single, refused answer and its slot stays empty.
  EXPECT_EQ(c2_corrections(texts, flagged, parse_json(R"({"punkter": [
      {"nr": 1, "tekst": "Refusert"}, {"nr": 3, "tekst": "Godtatt"}, {"nr": 3, "tekst": "Refusert"}]})"), only_second),
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "Godtatt"}));
}

TEST(Guards, RewritesMeetTheFlagChecks) {
  const std::vector<ParticipantEntry> entries{participant_entry({"Karin Nilsen", "økonomisjef"})};
  const struct {
    const char* rewrite;
    const char* context;
    bool stands;
  } cases[] = {
      {"Resten av arbeidet fordeles senere.", "", true},
      {"Jeg tar meg av resten.", "", false},                        // first person
      {"Karin Nilsen tar resten.", "hun snakket om noe annet", false},  // a name the context does not bear out
      {"Karin Nilsen tar resten.", "karin nilsen tar resten", true},
  };
  for (const auto& c : cases) {
    // An empty quote leaves nothing to deny, so the checks on names and first person decide alone.
    // The last two rows have the same rewrite, and the context makes the difference, in small
    // letters too.
    const Punkt p = exact_point(Typ::poeng, "Kari Nilsen tar resten.", "");
    EXPECT_EQ(c2_rewrite_stands(p, c.rewrite, entries, c.context), c.stands) << c.rewrite;
  }

  // Nor may it deny what the quote says, or affirm what it denies, where the old text did not.
  const char* quote = "kommunen får ikke statlig tilskudd i år";
  // A rewrite is measured against the text it replaces. Losing the «ikke» that the old text shared
  // with the quote is refused, but the same rewrite passes where the old text already lacked it.
  const struct {
    const char* old_text;
    const char* rewrite;
    bool stands;
  } denials[] = {
      {"Jeg mener kommunen ikke får statlig tilskudd i år.", "Kommunen får ikke statlig tilskudd i år.", true},
      {"Jeg mener kommunen ikke får statlig tilskudd i år.", "Kommunen får statlig tilskudd i år.", false},
      {"Jeg mener kommunen får tilskudd.", "Kommunen får ikke statlig tilskudd i år.", true},  // mends it
      {"Jeg mener kommunen får tilskudd.", "Kommunen får statlig tilskudd i år.", true},  // no worse
  };
  for (const auto& c : denials) {
    const Punkt p = exact_point(Typ::poeng, c.old_text, quote);
    EXPECT_EQ(c2_rewrite_stands(p, c.rewrite, entries, ""), c.stands) << c.old_text << " -> " << c.rewrite;
  }
  // The same mismatch in a point's own text gives a flag that names the denying word.
  EXPECT_EQ(f5_negation_flags("Kommunen får statlig tilskudd i år", quote), (Texts{"sjekk nektingen: ikke"}));
}

TEST(Guards, ReportedSpeech) {
  const std::vector<ParticipantEntry> entries{participant_entry({"Kari Nordmann", "Rådmann"})};
  // The speaker is stripped off only when the context does not name him. An empty result means the
  // text is left as it is, which is what happens below once «rådmannen» is in the context.
  EXPECT_EQ(c3_without_reported_speech("Rådmannen mener at skolen må pusses opp", entries, "ingen dekning"),
            "Skolen må pusses opp");
  EXPECT_EQ(c3_without_reported_speech("Rådmannen mener at skolen må pusses opp", entries, "rådmannen snakket"),
            std::nullopt);
  // The frame goes without «at» too, and the new first letter is raised beyond ASCII: «ø» becomes
  // «Ø».
  EXPECT_EQ(c3_without_reported_speech("Kari sa østfløyen er tett", entries, ""), "Østfløyen er tett");
  EXPECT_EQ(c3_without_reported_speech("Skolen, sier Kari, er tett", entries, ""), std::nullopt);  // «,» before it
  EXPECT_EQ(c3_without_reported_speech("Per mener at skolen er tett", entries, ""), std::nullopt);  // no participant
  EXPECT_EQ(c3_without_reported_speech("Kari sa .", entries, ""), std::nullopt);  // nothing left to say
}

TEST(Guards, OwnerDeadlineAndNumberEvidence) {
  // The words are in small letters, while the owner «Kari» is written with a capital and still
  // matches. A known name needs no context.
  const WordSet known{"kari", "nordmann", "rådmann"};
  EXPECT_FALSE(f2_owner_emptied("Kari", known, ""));
  // One word of the owner is enough: «Olsen» in the context bears out «Per Olsen».
  EXPECT_FALSE(f2_owner_emptied("Per Olsen", known, "Olsen tar det"));
  EXPECT_TRUE(f2_owner_emptied("Per Olsen", known, "Kari tar det"));
  EXPECT_TRUE(f2_owner_emptied("--", known, "--"));  // no words at all
  EXPECT_FALSE(f2_owner_emptied("", known, ""));

  // A single shared word carries the whole deadline, here «fredag», and it may come from the quote
  // or, as in the next line, from the context.
  EXPECT_FALSE(f3_deadline_emptied("fredag 12. mars", "innen fredag", ""));
  EXPECT_FALSE(f3_deadline_emptied("Fredag", "", "vi sier fredag"));
  EXPECT_TRUE(f3_deadline_emptied("neste uke", "snart", "etter hvert"));
  EXPECT_FALSE(f3_deadline_emptied("", "", ""));

  // «3,5» is read as one number with its decimal comma. The 12 is in neither text, and the flag
  // goes away once the context has it.
  EXPECT_EQ(f4_number_flags("Kostnaden er 3,5 millioner og 12 stillinger", "3,5 millioner", ""),
            (Texts{"sjekk tallet: 12"}));
  EXPECT_EQ(f4_number_flags("Kostnaden er 3,5 millioner og 12 stillinger", "3,5 millioner", "12 stillinger"), Texts{});

  // A named participant the quote and its context do not bear out, as a number is.
  Navneliste names;
  names.deltakere = {{"Kari Nordmann", "leder"}, {"Liv Berg", "rådgiver"}};
  const std::vector<ParticipantEntry> entries = participant_entries(names);
  // The type has a name because a second table further down uses it too.
  struct Case {
    const char* tekst;
    const char* sitat;
    const char* hvem;
    const char* context1;
    Texts flags;
  };
  // Unlike in c1_correction_flags there is a flag for each word, written as the text has it:
  // «Karis» stays «Karis», and «Kari Nordmann» gives two. A surname added to a first name in the
  // quote is no new claim, so «Liv Berg» passes against «Liv».
  const Case cases[] = {
      {"Kari sender rapporten innen fredag", "Liv sender rapporten innen fredag", "", "", {"sjekk navnet: Kari"}},
      {"Kari sender rapporten innen fredag", "jeg sender rapporten", "", "sier Kari", {}},
      {"Liv Berg sender rapporten", "Liv sender rapporten innen fredag", "", "", {}},
      {"Kari Nordmann sender rapporten", "Liv sender den", "", "", {"sjekk navnet: Kari", "sjekk navnet: Nordmann"}},
      {"Per sender rapporten", "Liv sender rapporten", "", "", {}},  // no participant
      // A genitive names the participant as the name does.
      {"Karis forslag ble vedtatt", "Livs forslag ble vedtatt", "", "", {"sjekk navnet: Karis"}},
      {"Livs forslag ble vedtatt", "Livs forslag ble vedtatt", "", "", {}},
      // The same people with their roles swapped.
      {"Kari ga ordet til Liv", "Liv ga ordet til Kari", "", "", {"sjekk navnet: Kari", "sjekk navnet: Liv"}},
      {"Liv ga ordet til Kari", "Liv ga ordet til Kari", "", "", {}},
      // An owner other than the quote's.
      {"Sende rapporten innen fredag", "Liv sender rapporten", "Kari", "", {"sjekk navnet: Kari"}},
      {"Sende rapporten innen fredag", "Liv sender rapporten", "Liv", "", {}},
  };
  for (const Case& c : cases) {
    Punkt p = exact_point(Typ::oppgave, c.tekst, c.sitat, 0);
    p.hvem = c.hvem;
    EXPECT_EQ(f6_name_flags(p, c.context1, entries), c.flags) << c.tekst << " / " << c.sitat;
  }

  // Two people with one first name: whole names compared, genitives too.
  Navneliste two;
  two.deltakere = {{"Marit Sandvik", ""}, {"Marit Solberg", ""}, {"Liv Berg", ""}};
  const std::vector<ParticipantEntry> maritt = participant_entries(two);
  // With two Marits the first name proves nothing, so a wrong surname flags the whole name,
  // «Marit» included, although the quote has that word.
  const Case whole[] = {
      {"Marit Sandvik sender tilbudet", "Marit Solberg sender tilbudet", "", "", {"sjekk navnet: Marit", "sjekk navnet: Sandvik"}},
      {"Sende tilbudet", "Marit Sandvik sender tilbudet", "Marit Solberg", "", {"sjekk navnet: Marit", "sjekk navnet: Solberg"}},
      {"Marit Solbergs team leverer", "Marit Sandviks team leverer", "", "", {"sjekk navnet: Marit", "sjekk navnet: Solbergs"}},
      {"Marit Solberg sender tilbudet", "Marit Solberg sender tilbudet", "", "", {}},
      // One first name alone may be either of them.
      {"Marit sender tilbudet", "Marit Solberg sender tilbudet", "", "", {}},
      {"Marit Sandvik sender tilbudet", "Marit sender tilbudet", "", "", {}},
      // A listed name that is also a word counts only where it is written as a name.
      {"Vi må ta vare på liv og helse", "vi må ta vare på helsa", "", "", {}},
      {"Liv tar vare på helsa", "vi må ta vare på liv og helse", "", "", {"sjekk navnet: Liv"}},
  };
  for (const Case& c : whole) {
    Punkt p = exact_point(Typ::oppgave, c.tekst, c.sitat, 0);
    p.hvem = c.hvem;
    EXPECT_EQ(f6_name_flags(p, c.context1, maritt), c.flags) << c.tekst << " / " << c.sitat << " / " << c.hvem;
  }
  // The lower-case «liv» is the common word, and c1_correction_flags must not take it for Liv Berg
  // either.
  Punkt health = exact_point(Typ::oppgave, "Ta vare på liv og helse", "ta vare på helsa", 0);
  EXPECT_FALSE(c1_correction_flags(health, maritt, "ta vare på helsa").flagged());
}

TEST(Guards, RepeatedTasks) {
  // Quotes stay empty, so tasks differ by text, segment, owner and deadline only.
  const auto task = [](std::string tekst, std::optional<std::size_t> segment, std::string hvem = "",
                       std::string frist = "") {
    Punkt p = exact_point(Typ::oppgave, std::move(tekst), "", segment);
    p.hvem = std::move(hvem);
    p.frist = std::move(frist);
    return p;
  };
  const char* same = "Sende tilbudet om skolebussen til kommunen";
  // The second list marks the tasks to drop, place by place. Two tasks with like texts are a pair
  // when their segments are at most one apart. Owner decides before deadline, and deadline before
  // length, so «Per» with «fredag» beats «Kari» without one. In a full tie the later task goes.
  const struct {
    std::vector<Punkt> tasks;
    std::vector<bool> dropped;
  } cases[] = {
      // The one with an owner stays.
      {{task(same, 4), task(same, 5, "Kari")}, {true, false}},
      {{task(same, 4, "Kari"), task(same, 5)}, {false, true}},
      // Then the one with a deadline.
      {{task(same, 4, "Kari"), task(same, 5, "Per", "fredag")}, {true, false}},
      // Then b only with more words.
      {{task(same, 4), task(std::string(same) + " raskt", 4)}, {true, false}},
      {{task(same, 4), task(same, 4)}, {false, true}},
      // Two apart, or without a segment: no pair.
      {{task(same, 4), task(same, 6)}, {false, false}},
      {{task(same, std::nullopt), task(same, 4)}, {false, false}},
      // A dropped task is not compared again.
      {{task(same, 4), task(same, 5, "Kari"), task(same, 5)}, {true, false, true}},
      {{task(same, 4), task("Bestille kaffe til møtet", 4)}, {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(r1_repeated_tasks(c.tasks), c.dropped);
}

TEST(Guards, MainPointsRepeatingItems) {
  Punkt decision = exact_point(Typ::beslutning, "Budsjettet for skolen vedtatt med endringer", "styret vedtok", 10);
  Punkt task = exact_point(Typ::oppgave, "sender tilbudet til kommunen", "ingen like ord", 20);
  task.hvem = "Kari";
  const std::vector<Punkt> items{decision, task};
  // The default quote shares no word with the items' quotes, so these points can match by text and
  // segment alone.
  const auto main = [](std::string tekst, std::optional<std::size_t> segment, std::string sitat = "x y z") {
    return exact_point(Typ::poeng, std::move(tekst), std::move(sitat), segment);
  };
  // The decision is at segment 10: 11 is near enough, 12 is not, and a point without a segment is
  // near nothing.
  EXPECT_TRUE(r2_repeats_item(main("Budsjettet for skolen med endringer", 11), items));
  EXPECT_FALSE(r2_repeats_item(main("Budsjettet for skolen med endringer", 12), items));
  EXPECT_FALSE(r2_repeats_item(main("Budsjettet for skolen med endringer", std::nullopt), items));
  // The task's owner counts among its words: without it two stems of three are shared.
  EXPECT_TRUE(r2_repeats_item(main("Kari sender tilbudet", 21), items));
  // The items list holds a copy made earlier, so clearing the owner here affects only the list
  // built in the next call.
  task.hvem.clear();
  EXPECT_FALSE(r2_repeats_item(main("Kari sender tilbudet", 21), {decision, task}));
  // Failing that, the same point as a task at any distance, by quote or text.
  EXPECT_TRUE(r2_repeats_item(main("Helt annet", std::nullopt, "ingen like ord"), items));
  // At 21 the point is next to the task and far from the decision at 10, so the decision's quote
  // does not count.
  EXPECT_FALSE(r2_repeats_item(main("Helt annet", 21, "styret vedtok"), items));  // a decision's quote
}

TEST(Guards, OpenQuestionsAndWeakSections) {
  EXPECT_TRUE(q1_open_question(exact_point(Typ::poeng, "Finansieringen", "det er ikke avklart ennå")));
  // An opening «Om», meaning whether, is enough without a quote. In the next line «avklart»
  // without a denial marks a settled matter.
  EXPECT_TRUE(q1_open_question(exact_point(Typ::poeng, "Om vi skal bygge", "")));
  EXPECT_FALSE(q1_open_question(exact_point(Typ::poeng, "Skolen bygges", "det er avklart")));

  EXPECT_TRUE(s1_number_or_date("Frist på fredag"));
  EXPECT_TRUE(s1_number_or_date("12 elever"));
  // «Tobias» starts with «to», Norwegian for two, and must not count as a number for it.
  EXPECT_FALSE(s1_number_or_date("Tobias kommer"));
  EXPECT_TRUE(s1_mid_sentence_name("Saken ble sendt til Kari"));
  EXPECT_TRUE(s1_mid_sentence_name("Etter møtet, Åse tok over"));
  // «Kari» and «NAV» each open a sentence, where a capital says nothing about a name.
  EXPECT_FALSE(s1_mid_sentence_name("Kari sendte saken. NAV svarte"));
}

}  // namespace
