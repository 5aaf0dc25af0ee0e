// The ranking of meeting passages: the tokens, the windows, the passages cut from minutes, notes
// and transcript, the scores, and the limits and the recency fallback of the selection.
#include <gtest/gtest.h>

#include <cmath>

#include "4_product/mote/chat/passages.hpp"

namespace kvisl::mote::chat {
namespace {

using Tokens = std::vector<std::string>;
// The age of a meeting is measured from this fixed moment, which the cases pass in, so no score
// depends on the clock.
constexpr std::int64_t kNow = 1'750'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

SokMote meeting_of(std::string tittel, std::int64_t startet, std::vector<std::string> referat = {},
                   std::string notater = "", std::vector<std::string> transkript = {}) {
  SokMote m;
  m.id = "m-" + tittel;
  m.tittel = std::move(tittel);
  m.startet = startet;
  m.referat = std::move(referat);
  m.notater = std::move(notater);
  m.transkript = std::move(transkript);
  return m;
}

std::vector<std::size_t> meetings_of(const std::vector<SokTreff>& hits) {
  std::vector<std::size_t> out;
  for (const auto& h : hits) out.push_back(h.mote);
  return out;
}

// Case is folded outside ASCII too, and dashes and slashes part words. A lone digit counts, a lone
// letter doesn't. Repeats stay, since the score counts them. An ending comes off only when enough
// is left: ukens loses just its s, as dropping ens would leave uk.
TEST(SearchTokens, StopWordsStemsAndShortWords) {
  struct Case {
    const char* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"Hva ble besluttet om budsjettet i går?", {"beslutt", "budsjett"}},
      {"oppgavene oppgaver oppgave", {"oppgav", "oppgav", "oppgav"}},
      {"tilgjengeligheten", {"tilgjengelig"}},
      {"hetenes", {"het"}},
      {"ukens", {"uken"}},
      {"prosess kurs", {"prosess", "kurs"}},
      {"kollegas", {"kolleg"}},
      {"A4 5 x", {"a4", "5"}},
      {"å, Å! si SI møtene", {}},
      {"ØKONOMIEN—budsjett/plan", {"økonomi", "budsjett", "plan"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(search_tokens(c.text), c.tokens) << c.text;
}

TEST(WindowLines, BytesJoinsAndOverlap) {
  const std::string l300(300, 'a'), l800(800, 'b'), l100(100, 'c');
  // 300 + 1 + 301 = 602 bytes fit in 700, and a third line would make 904, so the window closes.
  // The next one starts one line back, with the line that ended the first.
  const auto three = window_lines({l300, l300 + "2", l300 + "3"}, 700, 1);
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0], l300 + "\n" + l300 + "2");
  EXPECT_EQ(three[1], l300 + "2\n" + l300 + "3");
  // A line over the limit is a window of its own, and the next window starts after it.
  EXPECT_EQ(window_lines({l800, l100, l100}, 700, 1), (Tokens{l800, l100 + "\n" + l100}));
  EXPECT_EQ(window_lines({l800, l100, l100}, 1200, 0), (Tokens{l800 + "\n" + l100 + "\n" + l100}));
  // Exactly at the limit still fits: 349 + 1 + 350 = 700.
  EXPECT_EQ(window_lines({std::string(349, 'a'), std::string(350, 'b')}, 700, 1).size(), 1u);
  // One byte more, 350 + 1 + 350 = 701, parts the lines. The overlap must give way here: going one
  // line back from a window of one line would start the same window again.
  EXPECT_EQ(window_lines({std::string(350, 'a'), std::string(350, 'b')}, 700, 1).size(), 2u);
  EXPECT_TRUE(window_lines({}, 700, 1).empty());
}

TEST(TeamSectionLines, PointsWithOwnersAndDeadlines) {
  std::vector<std::string> lines;
  team_section_lines(lines, "Beslutninger", {});
  EXPECT_TRUE(lines.empty());
  team_section_lines(lines, "Oppgaver",
                     {{"Sende budsjett", "Ada", "fredag"}, {"Ringe", "", "mandag"}, {"Lese", "Per", ""}, {"Tenke", "", ""}});
  EXPECT_EQ(lines, (Tokens{"## Oppgaver", "- Sende budsjett (Ada, fredag)", "- Ringe (mandag)", "- Lese (Per)",
                           "- Tenke", ""}));
}

// A lone passage that holds the word gives ln(1 + 0.5 / 1.5) = ln(4/3) for rarity, as in BM25; its
// length is the mean, so one occurrence counts as 1. A meeting of this moment gets the full 1 +
// 0.25 for age, about 0.36 in all.
TEST(RankMeetingPassages, TheScoreOfOnePassage) {
  auto hits = rank_meeting_passages({meeting_of("Plan", kNow, {}, "", {"budsjett"})}, "budsjettet", kNow);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].tekst, "budsjett");
  EXPECT_EQ(hits[0].kilde, BitKilde::FraTranskript);
  EXPECT_DOUBLE_EQ(hits[0].poeng, std::log(4.0 / 3.0) * 1.25);
  // The title names the question's word: 1 + 0.8; a meeting 45 days old decays by 1/e.
  SokMote titled = meeting_of("Budsjett", kNow - 45 * kDay, {}, "", {"budsjett"});
  hits = rank_meeting_passages({titled}, "budsjettet", kNow);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_DOUBLE_EQ(hits[0].poeng, std::log(4.0 / 3.0) * 1.8 * (1 + 0.25 * std::exp(-1.0)));
  // A name counts as the title does; a start in the future counts as now.
  SokMote named = meeting_of("Plan", kNow + 10 * kDay, {}, "", {"budsjett"});
  // The two names together raise the factor to 1.8 and no higher. If a future start counted as a
  // negative age, the age factor would be 1 + 0.25 × e^(10/45), about 1.31, instead of 1.25.
  named.navn = {"Budsjettgruppa", "budsjetter"};
  hits = rank_meeting_passages({named}, "budsjettet", kNow);
  EXPECT_DOUBLE_EQ(hits.at(0).poeng, std::log(4.0 / 3.0) * 1.8 * 1.25);
}

// Sections of the minutes and the notes carry a label on their first line, transcript lines don't.
// Repeated hash marks before a heading all go, and the notes lose their carriage returns. The
// order isn't checked, since the scores decide it.
TEST(RankMeetingPassages, PassagesOfMinutesNotesAndTranscript) {
  SokMote m = meeting_of("Plan", kNow,
                         {"## Kort fortalt", "Budsjettet er klart.", "", "## ## Beslutninger", "- Budsjett vedtatt", ""},
                         "  budsjett i notat  \r\n\r\n", {"Du: budsjett", "", "Andre: ja"});
  const auto hits = rank_meeting_passages({m}, "budsjett", kNow);
  std::vector<std::string> texts;
  for (const auto& h : hits) texts.push_back(h.tekst);
  EXPECT_EQ(texts.size(), 4u);
  for (const char* expected : {"Referat, Kort fortalt:\nBudsjettet er klart.", "Referat, Beslutninger:\n- Budsjett vedtatt",
                               "Notater:\nbudsjett i notat", "Du: budsjett\n\nAndre: ja"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
}

// An empty line ends a section, so the heading alone has no text and makes no passage. The first
// line after the gap then serves as the heading of the next section, here the point about the
// server.
TEST(RankMeetingPassages, ABareHeadingIsASectionOfItsOwn) {
  SokMote m = meeting_of("Plan", kNow, {"## Beslutninger", "", "- Vi kjøper server", "- Budsjett økes"});
  auto hits = rank_meeting_passages({m}, "budsjett", kNow);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].tekst, "Referat, - Vi kjøper server:\n- Budsjett økes");
  // That meeting has no summary passage, so a question of stop words finds nothing.
  EXPECT_TRUE(rank_meeting_passages({m}, "hva var det", kNow).empty());
}

TEST(RankMeetingPassages, TiesKeepPassageOrder) {
  const std::vector<SokMote> meetings = {meeting_of("A", kNow, {}, "", {"plan", "plan"}),
                                         meeting_of("B", kNow, {}, "", {"plan", "plan"})};
  const auto hits = rank_meeting_passages(meetings, "plan", kNow);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(meetings_of(hits), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(hits[0].poeng, hits[1].poeng);
}

// All the passages tie, and those of A come first; the limit per meeting is what keeps one long
// meeting from crowding out the others.
TEST(RankMeetingPassages, SixPerMeeting) {
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) lines.push_back("budsjett " + std::string(400, 'x'));
  const std::vector<SokMote> meetings = {meeting_of("A", kNow, {}, "", lines), meeting_of("B", kNow, {}, "", lines)};
  const auto hits = rank_meeting_passages(meetings, "budsjett", kNow);
  EXPECT_EQ(meetings_of(hits), (std::vector<std::size_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(RankMeetingPassages, TwentyFourInAll) {
  std::vector<SokMote> meetings;
  for (int i = 0; i < 5; ++i)
    meetings.push_back(meeting_of("M" + std::to_string(i), kNow, {}, "",
                                  std::vector<std::string>(6, "budsjett " + std::string(400, 'x'))));
  EXPECT_EQ(rank_meeting_passages(meetings, "budsjett", kNow).size(), 24u);
}

// A long passage is 9 bytes of label, 9 of the word and its space, and 4,000 more: 4,018. Four
// make 16,072 and a fifth would reach 20,090, over the limit; the short one brings the sum to
// 16,093. Length is scored in words and each line has two, so the passages tie and the short one
// stays last.
TEST(RankMeetingPassages, ALongPassageIsSkippedAndAShorterOneStillFits) {
  const std::string long_line = "budsjett " + std::string(4000, 'a');
  std::string notes;
  for (int i = 0; i < 5; ++i) notes += long_line + "\n";
  notes += "budsjett bbb\n";
  const auto hits = rank_meeting_passages({meeting_of("A", kNow, {}, notes)}, "budsjett", kNow);
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[4].tekst, "Notater:\nbudsjett bbb");
  std::size_t chars = 0;
  for (const auto& h : hits) chars += h.tekst.size();
  EXPECT_EQ(chars, 4 * 4018u + 21u);
}

// The list isn't in order of age: places 0 to 3 are 30, 1, 10 and 5 days old. Summaries go by
// start time, so Nyest, Tredje and Midt are the newest three, and Eldst doesn't add its summary
// though it has one.
TEST(RankMeetingPassages, FewHitsAreCutBelowTheBestAndFilledWithTheNewestSummaries) {
  const auto summary = [](const std::string& what) {
    return std::vector<std::string>{"## Kort fortalt", what, ""};
  };
  const std::vector<SokMote> meetings = {
      meeting_of("Eldst", kNow - 30 * kDay, summary("Vi planla sommerfesten."), "", {"budsjett budsjett budsjett"}),
      meeting_of("Nyest", kNow - 1 * kDay, summary("Budsjettet ble vedtatt.")),
      meeting_of("Midt", kNow - 10 * kDay, summary("Vi snakket om kontoret.")),
      meeting_of("Tredje", kNow - 5 * kDay, {"## Bare en overskrift", "", "## Kort", "Ingenting her"}),
  };
  // "i går" names recency: the ranked passages, then the newest three meetings' summaries (the
  // one already taken once; the third newest has none).
  auto hits = rank_meeting_passages(meetings, "Hva ble besluttet om budsjettet i går?", kNow);
  std::vector<std::pair<std::size_t, bool>> got;
  // A score of exactly zero marks a summary that was filled in rather than ranked.
  for (const auto& h : hits) got.emplace_back(h.mote, h.poeng == 0.0);
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, bool>>{{1, false}, {0, false}, {2, true}}));
  // Without recency the age weighs less, so the transcript comes first; two hits or fewer still
  // get the summaries.
  hits = rank_meeting_passages(meetings, "budsjettet", kNow);
  EXPECT_EQ(meetings_of(hits), (std::vector<std::size_t>{0, 1, 2}));
  // Only stop words: nothing ranks, the summaries alone.
  hits = rank_meeting_passages(meetings, "hva var det?", kNow);
  EXPECT_EQ(meetings_of(hits), (std::vector<std::size_t>{1, 2}));
  for (const auto& h : hits) EXPECT_EQ(h.poeng, 0.0);
}

// Both passages hold the word, but B's is some 22 times the mean length, which presses its score
// too far below the best one. No meeting here has a summary, so the single hit isn't filled up.
TEST(RankMeetingPassages, TheCutOffDropsWeakCandidates) {
  // One passage says the word twenty times, the other once among 3,000 words; twenty short
  // passages without it keep the mean length low.
  std::string once = "budsjett", twenty;
  for (int i = 0; i < 3000; ++i) once += " ord" + std::to_string(i);
  for (int i = 0; i < 20; ++i) twenty += "budsjett ";
  std::vector<SokMote> meetings = {meeting_of("A", kNow, {}, "", {twenty}), meeting_of("B", kNow, {}, "", {once})};
  for (int i = 0; i < 20; ++i) meetings.push_back(meeting_of("F" + std::to_string(i), kNow, {}, "", {"annet"}));
  const auto hits = rank_meeting_passages(meetings, "budsjett", kNow);
  EXPECT_EQ(meetings_of(hits), (std::vector<std::size_t>{0}));
}

// A title alone is no passage, so a meeting without minutes, notes or transcript has nothing to
// offer, even when the question names recency.
TEST(RankMeetingPassages, NoPassagesNoResult) {
  EXPECT_TRUE(rank_meeting_passages({}, "i går", kNow).empty());
  EXPECT_TRUE(rank_meeting_passages({meeting_of("Tom", kNow)}, "i går", kNow).empty());
}

}  // namespace
}  // namespace kvisl::mote::chat
