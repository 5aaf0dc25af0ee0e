/*
 * Tests how promote_points_to_tasks turns main points into tasks in place, and how it settles
 * their owner. Most cases go through promote(), which builds a three-segment transcript around the
 * quote, runs the promotion and reports the type and owner of the point it added. The last test
 * calls the steps one by one: a doer is read from the point's text, kept only if the transcript
 * bears it out, weighed against the owner from the commitment, and widened to a participant's full
 * name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/referat/promotion.hpp"

namespace {

using namespace kvisl::referat;

// Ids count from 1 but source_segment counts from 0, so source 1 is the segment with id S2.
std::vector<TranscriptSegment> simple_segments(const std::vector<std::string>& texts) {
  std::vector<TranscriptSegment> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({"S" + std::to_string(i + 1), "[S] " + texts[i], texts[i]});
  return out;
}

// Joins the texts with one space and none in front, giving the transcript that the promotion takes
// beside the segments.
std::string whole_text(const std::vector<TranscriptSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : " ") + s.text;
  return out;
}

// Sets four fields only; hvem and frist keep their defaults unless the caller fills them.
Punkt typed_point(Typ type, std::string tekst, std::string sitat, std::optional<std::size_t> segment) {
  Punkt p;
  p.type = type;
  p.tekst = std::move(tekst);
  p.sitat = std::move(sitat);
  p.source_segment = segment;
  return p;
}

// An empty hvem on a task means that no owner was found.
struct Promoted {
  bool task;
  std::string hvem;
};

// One main point on segment 1 (or the given one) of a small transcript whose segment 1 reads as
// the quote.
Promoted promote(std::string tekst, std::string sitat, const std::vector<Deltaker>& participants,
                 std::optional<std::size_t> segment = 1, std::vector<Punkt> others = {}) {
  // The quote must be copied into the segments before the next line moves it away. The point goes
  // in last, so back() finds it both before and after the run.
  const auto segments = simple_segments({"Vi går videre.", sitat, "Greit."});
  others.push_back(typed_point(Typ::poeng, std::move(tekst), std::move(sitat), segment));
  // A deadline is set beforehand so that the check below can show that promotion empties it.
  others.back().frist = "fredag";
  promote_points_to_tasks(others, segments, whole_text(segments), participants);
  const Punkt& p = others.back();
  if (p.type == Typ::oppgave) EXPECT_EQ(p.frist, "") << p.tekst;
  return {p.type == Typ::oppgave, p.hvem};
}

const std::vector<Deltaker> kKariOnly{{"Kari Nordmann", ""}};

TEST(Promotion, PromotesCommitmentsWithTheirOwner) {
  const auto task = promote("Kari sender tilbudet i morgen", "Kari sender tilbudet i morgen.", kKariOnly);
  EXPECT_TRUE(task.task);
  EXPECT_EQ(task.hvem, "Kari Nordmann");
  const auto shared = promote("Kari sender tilbudet i morgen", "Kari sender tilbudet i morgen.",
                              {{"Kari Nordmann", ""}, {"Kari Hansen", ""}});
  EXPECT_TRUE(shared.task);
  // The first name fits both participants, so it is not widened to either full name.
  EXPECT_EQ(shared.hvem, "Kari");
  // A first-person promise with support: a task without an owner.
  const auto mine = promote("Sende tilbudet", "Jeg tar det. Tilbudet sendes.", kKariOnly);
  EXPECT_TRUE(mine.task);
  EXPECT_EQ(mine.hvem, "");
}

TEST(Promotion, RefusedPointsStayAsTheyWere) {
  // In the first rows the quote is a clear commitment, so it is the point's own wording that holds
  // it back. In the last rows the quote is only «Jeg tar det.», and the text must carry the
  // action: «skal ringe» does, «skal ha» does not.
  const struct {
    const char* tekst;
    const char* sitat;
    bool task;
  } cases[] = {
      {"Kari sender tilbudet?", "Kari sender tilbudet i morgen.", false},
      {"Vi er enige om budsjettet", "Kari sender budsjettet i morgen.", false},
      {"Kari sender kanskje tilbudet", "Kari sender tilbudet i morgen.", false},
      {"Det er uavklart om Kari sender tilbudet", "Kari sender tilbudet i morgen.", false},
      {"Kari skal lese opp teksten", "Kari sender tilbudet i morgen.", false},
      {"Kari har fått i oppdrag å sende tilbudet", "Kari sender tilbudet i morgen.", false},
      {"Kari vedtok tilbudet", "Kari sender tilbudet i morgen.", false},
      {"Kari sender tilbudet som bestemt", "Kari sender tilbudet i morgen.", false},
      {"", "Kari sender tilbudet i morgen.", false},
      // The main clause in the past stays; a future passive, or a past after " at ", does not fail.
      {"Kari sendte tilbudet", "Kari sender tilbudet i morgen.", false},
      {"Kari sender fakturaen i morgen siden hun har sendt tilbudet", "Kari sender fakturaen i morgen.", false},
      {"Kari sender fakturaen i morgen siden hun sa at hun har sendt tilbudet", "Kari sender fakturaen i morgen.",
       true},
      {"Tilbudet blir sendt i morgen", "Tilbudet blir sendt i morgen.", true},
      {"Tilbudet sendes i morgen", "Tilbudet sendes i morgen.", true},
      // No commitment in the quote or line.
      {"Kari sender tilbudet", "Tilbudet er fint.", false},
      // Evidence, but neither a doer nor a «skal», and too few shared stems.
      {"Budsjettet for skolen", "Jeg tar det.", false},
      {"Kari skal ha tilbudet", "Jeg tar det.", false},
      {"Kari skal ringe rektor", "Jeg tar det.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(promote(c.tekst, c.sitat, kKariOnly).task, c.task) << c.tekst;
}

TEST(Promotion, PointsNearADecisionAreNotPromoted) {
  const auto decision = typed_point(Typ::beslutning, "Budsjettet for skolen vedtas", "", 3);
  const char* tekst = "Kari sender budsjettet for skolen i morgen";
  const char* sitat = "Kari sender budsjettet for skolen i morgen.";
  // A decision on the same subject blocks the point from the next segment as well as from its own.
  EXPECT_FALSE(promote(tekst, sitat, kKariOnly, 1, {typed_point(Typ::beslutning, "Budsjettet for skolen vedtas", "", 2)}).task);
  EXPECT_FALSE(promote(tekst, sitat, kKariOnly, 1, {typed_point(Typ::beslutning, "Budsjettet for skolen vedtas", "", 1)}).task);
  EXPECT_TRUE(promote(tekst, sitat, kKariOnly, 1, {decision}).task);  // two segments apart
  // Being close is not enough: this decision shares no word with the point.
  EXPECT_TRUE(promote(tekst, sitat, kKariOnly, 1, {typed_point(Typ::beslutning, "Kaffe i kantina", "", 1)}).task);
}

TEST(Promotion, ASourceOutsideTheSegmentsCountsAsNone) {
  // The line is then the quote and the window is empty, so the doer is not borne out by it.
  const auto p = promote("Kari sender tilbudet i morgen", "Kari sender tilbudet i morgen.", kKariOnly, 99);
  EXPECT_TRUE(p.task);
  // With source 1 the same point gets «Kari Nordmann». Here «Kari» is not among the window's
  // words, so neither the doer in the text nor the owner from the quote is accepted.
  EXPECT_EQ(p.hvem, "");
  // Nor is a decision with such a source near anything.
  EXPECT_TRUE(promote("Kari sender tilbudet i morgen", "Kari sender tilbudet i morgen.", kKariOnly, 99,
                      {typed_point(Typ::beslutning, "Kari sender tilbudet", "", 99)})
                  .task);
}

TEST(Promotion, OnlyMainPointsAreConsidered) {
  auto segments = simple_segments({"Kari sender tilbudet i morgen."});
  // The first entry has the wording and quote that promote a main point above, so only its type
  // keeps it out.
  std::vector<Punkt> points{typed_point(Typ::oppgave, "Kari sender tilbudet i morgen", "Kari sender tilbudet i morgen.", 0),
                            typed_point(Typ::beslutning, "Kari sender tilbudet i morgen", "x", 5)};
  const auto before = points;
  promote_points_to_tasks(points, segments, whole_text(segments), kKariOnly);
  EXPECT_EQ(points, before);
}

TEST(Promotion, Parts) {
  EXPECT_EQ(named_doer("Kari sender tilbudet"), "Kari");
  EXPECT_EQ(named_doer("Vi avtalt at Per Olsen følger opp"), "Per Olsen");
  EXPECT_EQ(named_doer("Han sa at Åse skal ringe"), "Åse");
  // The doer_clause pattern takes any word after «skal», so it does not itself turn away «skal ha»
  // or the passive «skal sendes».
  EXPECT_EQ(named_doer("Kari skal ha møte"), std::nullopt);
  EXPECT_EQ(named_doer("Kari skal sendes"), std::nullopt);
  EXPECT_EQ(named_doer("Styret sender tilbudet"), std::nullopt);
  EXPECT_EQ(named_doer("kari sender tilbudet"), std::nullopt);
  EXPECT_EQ(named_doer(""), std::nullopt);

  // The search goes on past «skal ha» to «skal sende»; one action is enough.
  EXPECT_TRUE(has_skal_action("Vi skal ha og skal sende"));
  EXPECT_TRUE(has_skal_action("Vi SKAL Ringe"));
  EXPECT_FALSE(has_skal_action("Det skal bli bra og skal Koste lite"));
  EXPECT_FALSE(has_skal_action(""));

  // The window holds single words in lower case. A doer is kept when every word of it is there and
  // it is used as a name: a comma before «Per» is enough for «Per Olsen», but standing first in a
  // sentence is not.
  const std::vector<std::string> window{"takk", "per", "olsen", "kari"};
  EXPECT_EQ(keep_named_doer("Per Olsen", "Vi sa takk, Per og gikk", kKariOnly, window), "Per Olsen");
  EXPECT_EQ(keep_named_doer("Per Olsen", "Per Olsen er her", kKariOnly, window), std::nullopt);  // no name use
  EXPECT_EQ(keep_named_doer("Kari Li", "", kKariOnly, window), std::nullopt);                     // «li» not in it
  EXPECT_EQ(keep_named_doer("Kari", "", kKariOnly, {}), std::nullopt);
  EXPECT_EQ(keep_named_doer(std::nullopt, "", kKariOnly, window), std::nullopt);

  EXPECT_EQ(choose_owner("Per", "Kari", window), "Per");
  EXPECT_EQ(choose_owner(std::nullopt, "Kari", window), "Kari");
  EXPECT_EQ(choose_owner(std::nullopt, "Kari", {"per"}), std::nullopt);
  // The evidence owner is looked up as one whole string, so a full name fails even when both its
  // words are present.
  EXPECT_EQ(choose_owner(std::nullopt, "Kari Nordmann", {"kari", "nordmann"}), std::nullopt);
  EXPECT_EQ(choose_owner(std::nullopt, "", window), std::nullopt);
  EXPECT_EQ(choose_owner(std::nullopt, std::nullopt, window), std::nullopt);

  const std::vector<Deltaker> two{{"Kari Nordmann", ""}, {"Kari Hansen", ""}};
  EXPECT_EQ(expand_to_participant("Kari", kKariOnly), "Kari Nordmann");
  // Case is ignored in the comparison, but the result has the participant's spelling. A name that
  // fits several participants, or none, comes back unchanged.
  EXPECT_EQ(expand_to_participant("kari nordmann", two), "Kari Nordmann");
  EXPECT_EQ(expand_to_participant("Kari", two), "Kari");
  EXPECT_EQ(expand_to_participant("Per", two), "Per");
  // An empty owner must therefore not be expanded: the first-person promise above has this same
  // single participant and still ends without an owner.
  EXPECT_EQ(expand_to_participant("", kKariOnly), "Kari Nordmann");  // no words match every participant
}

}  // namespace
