// The remote route through an in-process call: the user message and budget, the guard, the
// filters of open questions and repeated points, the summary, the grouping and the record.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixture_call.hpp"
#include "4_product/referat_sky/prompt.hpp"
#include "4_product/referat_sky/remote_minutes.hpp"
#include "2_tools/referat/stems.hpp"
#include "segments.hpp"

namespace kvisl::referat::sky {
namespace {

using testing::FixtureCall;
using testing::segments_of;
using Code = RemoteMinutesError::Code;

// The answer's JSON text from its four lists (JSON arrays' insides) and its two texts.
std::string answer(std::string_view decisions, std::string_view tasks, std::string_view points,
                   std::string_view questions, std::string_view summary = "Møtet handlet om budsjettet.",
                   std::string_view tldr = "Budsjettet ble lagt fram.") {
  // The square brackets are added here, so an empty argument gives an empty list and several items
  // need commas between them, which joined() supplies. The two texts are escaped here and are
  // passed as plain text. All six keys must be present, or the run ends in skjema before the
  // filter under test is reached.
  return fmt::format(R"({{"beslutninger": [{}], "oppgaver": [{}], "hovedpunkter": [{}], "apne_sporsmal": [{}],
                         "sammendrag": {}, "tldr": {}}})",
                     decisions, tasks, points, questions, base::json::quote(summary), base::json::quote(tldr));
}
std::string point(std::string_view tekst, std::string_view line, std::string_view tema = "") {
  // An empty line gives an empty list of citations, not a list holding one empty text.
  return fmt::format(R"({{"tekst": {}, "linjer": [{}], "tema": {}, "under": []}})", base::json::quote(tekst),
                     line.empty() ? "" : base::json::quote(line), base::json::quote(tema));
}
std::string task(std::string_view tekst, std::string_view hvem, std::string_view line) {
  // The deadline is left empty; the test that needs one writes its JSON out by hand.
  return fmt::format(R"({{"tekst": {}, "hvem": {}, "frist": "", "linjer": [{}]}})", base::json::quote(tekst),
                     base::json::quote(hvem), base::json::quote(line));
}
std::string question(std::string_view tekst, std::string_view line) {
  return fmt::format(R"({{"tekst": {}, "linjer": [{}]}})", base::json::quote(tekst), base::json::quote(line));
}
std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

// A segment with a tag of its own.
TranscriptSegment tagged(std::string sid, std::string time, std::string text) {
  // The second field is the line with its tag, in the form line_seconds reads; the third is the
  // bare text, which later serves as the quote.
  return TranscriptSegment{sid, fmt::format("[{} ~{}] {}", sid, time, text), text};
}

// The runs here share this one name list, so their results differ only through the answer and the
// segments.
const Navneliste kNames{"Styremøte", {{"Kari Nordmann", "leder"}}, {}, {}, {}, {}};

TEST(RemoteMinutes, WithoutSegmentsOnlyASummaryCanCome) {
  // The two numbers are the token counts the call reports; they come back below as sky_inn_tokens
  // and sky_ut_tokens.
  FixtureCall call(answer("", "", "", "", "Møtet handlet om budsjettet. Det var kort."), 120, 30);
  auto record = make_minutes_with_cloud_llm(call, {}, kNames);
  ASSERT_TRUE(record) << remote_minutes_reason(record.error());
  ASSERT_EQ(call.seen.size(), 1u);
  // With no segments there is no meeting length, so the budget is its lower bound.
  EXPECT_EQ(call.seen[0].answer_budget, 8000u);
  EXPECT_EQ(call.seen[0].system_prompt, remote_minutes_system_prompt());
  EXPECT_EQ(call.seen[0].schema, remote_minutes_schema());
  // Name list, guard line and transcript heading still go out, with nothing after the heading.
  EXPECT_EQ(call.seen[0].user_message,
            name_list_text(kNames) + "\n\n" + std::string(kGuardLine) + "\n\nTranskripsjon:\n\n");
  EXPECT_EQ(record->sammendrag, "Møtet handlet om budsjettet. Det var kort.");
  EXPECT_EQ(record->tldr, "Budsjettet ble lagt fram.");
  EXPECT_EQ(record->kort, "Møtet handlet om budsjettet. Det var kort.");
  EXPECT_TRUE(record->beslutninger.empty() && record->oppgaver.empty() && record->poeng.empty());
  EXPECT_TRUE(record->seksjoner.empty() && record->apne.empty());
  EXPECT_EQ(record->motor, Motor::claude);
  EXPECT_EQ(record->oppsett, 2u);

  // Every local-only number stays 0.
  Logg want;
  want.kall = 1;
  want.sky_inn_tokens = 120;
  want.sky_ut_tokens = 30;
  want.prompt = std::string(short_prompt_fingerprint());
  // The elapsed time cannot be known beforehand, so it is copied over. The other fields are
  // compared as a whole, and a field that the remote route starts to fill without being listed
  // here fails the test.
  want.total_s = record->logg.total_s;
  EXPECT_EQ(record->logg, want);
  EXPECT_EQ(record->logg.prompt.size(), 12u);

  // A raw item can then cite nothing; an empty answer without a summary is refused too.
  FixtureCall with_point(answer("", "", point("Budsjettet er lagt fram", "S0001"), ""));
  // S0001 does not exist without segments, so the point is dropped: none kept against one dropped.
  EXPECT_EQ(make_minutes_with_cloud_llm(with_point, {}, kNames).error(), RemoteMinutesError::of(Code::vakt));
  // A summary of only spaces counts as empty, and with no items either there is nothing to make a
  // record of.
  FixtureCall blank(answer("", "", "", "", "  "));
  EXPECT_EQ(make_minutes_with_cloud_llm(blank, {}, kNames).error(), RemoteMinutesError::of(Code::vakt));
}

TEST(RemoteMinutes, TheRunTimeIsCountedOnTheGivenClock) {
  base::ManualClock clock;
  // Time moves only inside the call, so a total of 2.5 shows that the wait for the model is
  // counted and that no other clock is read.
  struct Slow final : RemoteMinutesCall {
    base::ManualClock* clock;
    FixtureCall inner{answer("", "", "", "", "Kort møte.")};
    RemoteMinutesResult call(const RemoteMinutesRequest& r) override {
      clock->advance(std::chrono::milliseconds(2500));
      return inner.call(r);
    }
  } slow;
  // The pointer has no initial value, so it must be set before the run.
  slow.clock = &clock;
  auto record = make_minutes_with_cloud_llm(slow, {}, kNames, clock);
  ASSERT_TRUE(record);
  EXPECT_DOUBLE_EQ(record->logg.total_s, 2.5);
}

TEST(LineSeconds, ReadsTheTagsTime) {
  // 03:41 is 3 * 60 + 41 = 221. Seconds may pass 59, so 1:75 is 135, and spaces and one plus sign
  // are accepted. 307445734561825860 * 60 + 15 is exactly the largest 64-bit value. The next rows
  // overflow one step each: :16 in the addition, the minute count one higher in the
  // multiplication, and the last row in reading the seconds. Each gives no time instead of a
  // wrapped one.
  const std::pair<std::string_view, std::optional<std::uint64_t>> rows[] = {
      {"[S0001 ~03:41] Hei", 221},
      {"[S0001 ~1:75] Hei", 135},
      {"[S0001 ~ +2 : +5 ] Hei", 125},
      {"[S0001 ~:12] Hei", std::nullopt},
      {"[S0001 ~ab:12] Hei", std::nullopt},
      {"[S0001 ~12] Hei", std::nullopt},
      {"[S0001 03:41] Hei", std::nullopt},
      {"[S0001 ~03:41 Hei", std::nullopt},
      {"[S0001 ~-1:00] Hei", std::nullopt},
      {"[S0001 ~++1:00] Hei", std::nullopt},
      {"[S0001 ~307445734561825860:15] Hei", 18446744073709551615ull},
      {"[S0001 ~307445734561825860:16] Hei", std::nullopt},
      {"[S0001 ~307445734561825861:00] Hei", std::nullopt},
      {"[S0001 ~0:18446744073709551616] Hei", std::nullopt},
  };
  for (const auto& [line, seconds] : rows) EXPECT_EQ(line_seconds(line), seconds) << line;
}

TEST(AnswerBudget, GrowsWithTheMeetingBetweenItsBounds) {
  // 95:00 is 5700 seconds and gets 10700, between the bounds; 39:00 falls to the lower one and
  // 200:00 is held at the upper. The longest time lies at the very top of 64 bits, where adding
  // anything would wrap to a small number, yet the cap must come out.
  const std::pair<std::string, std::uint32_t> rows[] = {
      {"95:00", 10700}, {"200:00", 16000}, {"600:00", 16000}, {"39:00", 8000}, {"0:00", 8000},
      {"307445734561825860:15", 16000},  // the longest time there is: still the cap
      {"307445734561825861:00", 8000},   // no time at all
  };
  for (const auto& [time, budget] : rows) {
    // The second segment carries the time under test; the ten seconds of the first are too few to
    // lift the budget off its lower bound.
    const std::vector<TranscriptSegment> segments{tagged("S0001", "00:10", "Hei."), tagged("S0002", time, "Ha det.")};
    EXPECT_EQ(answer_budget(segments), budget) << time;
  }
  EXPECT_EQ(answer_budget({}), 8000u);
  FixtureCall call(answer("", "", "", "", "Kort møte."));
  ASSERT_TRUE(make_minutes_with_cloud_llm(call, {tagged("S0001", "95:00", "Hei.")}, kNames));
  EXPECT_EQ(call.seen.at(0).answer_budget, 10700u);
}

// Texts for numbered segments S0001 ...
std::vector<TranscriptSegment> numbered(std::size_t n) {
  std::vector<std::string> texts;
  // Counts from 1, so that the number in a text matches its segment: text 3 belongs to S0003.
  for (std::size_t i = 1; i <= n; ++i) texts.push_back(fmt::format("Punkt nummer {} om budsjettet.", i));
  return segments_of(texts);
}

TEST(RemoteMinutes, TheGuardCountsKeptAgainstDropped) {
  const auto segments = numbered(8);
  const auto run = [&](std::size_t kept, std::size_t dropped) {
    std::vector<std::string> points;
    // Each kept point cites a segment of its own. The id is built with three fixed zeros, so this
    // works only for single-digit numbers.
    for (std::size_t i = 0; i < kept; ++i) points.push_back(point(fmt::format("Sak {} er lagt fram", i + 1), fmt::format("S000{}", i + 1)));
    // S0001 exists and carries a kept point as well, so it is the empty wording, not the citation,
    // that gets these dropped.
    for (std::size_t i = 0; i < dropped; ++i) points.push_back(point("Vi snakket om det", "S0001"));
    FixtureCall call(answer("", "", joined(points), ""));
    return make_minutes_with_cloud_llm(call, segments, kNames);
  };
  // The guard refuses only when more is dropped than kept: 4 against 4 passes, 3 against 4 does
  // not, nor does 0 against 1.
  auto accepted = run(4, 4);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->poeng.size(), 4u);
  EXPECT_EQ(accepted->logg.fjernet, 4u);
  EXPECT_EQ(accepted->logg.sky_fjernet, 4u);
  EXPECT_EQ(run(3, 4).error(), RemoteMinutesError::of(Code::vakt));
  EXPECT_EQ(run(0, 1).error(), RemoteMinutesError::of(Code::vakt));
}

TEST(RemoteMinutes, OpenQuestionsAreKeptOnlyWhenSomethingIsLeftOpen) {
  const auto segments = segments_of({"Vi må se på innholdet.", "Hvem eier siden?", "Det tar vi neste gang."});
  // The first question says in its own words that something is not settled. The second states a
  // fact and goes, even though the line it cites asks a question.
  FixtureCall call(answer("", "", "",
                          joined({question("Hvem som skal eie innholdet, er ikke avklart", "S0001"),
                                  question("Siden har en eier", "S0002"),
                                  question("Fordelingen av arbeidet", "S0003")})));
  auto record = make_minutes_with_cloud_llm(call, segments, kNames);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->apne.size(), 1u);
  EXPECT_EQ(record->apne[0].tekst, "Hvem som skal eie innholdet, er ikke avklart");
  EXPECT_EQ(record->logg.apne, 1u);
  // «tar vi neste gang» is not one of the phrases («senere», «en annen gang», «på neste møte»); the
  // removals are not counted.
  EXPECT_EQ(record->logg.fjernet, 0u);
}

TEST(RemoteMinutes, AMainPointRepeatingATaskNextToItGoes) {
  const std::string task_text = "Sende budsjettforslaget til kommunestyret innen fredag";
  const std::string point_text = "Budsjettforslaget sendes kommunestyret innen fredag";
  // Checked first, so that in the loop below only the distance between the cited lines can decide
  // whether the point goes.
  ASSERT_TRUE(near_duplicate_text(point_text, " " + task_text));
  // Fifteen equal lines give each cited segment the same support for both texts, and make S0011 to
  // S0015 exist.
  std::vector<std::string> texts(15, "Vi snakket om budsjettforslaget til kommunestyret fredag.");
  const auto segments = segments_of(texts);
  // One segment apart (either way) or on the same one: a repeat; two apart: a point of its own.
  for (const auto& [line, removed] : {std::pair{"S0012", 1u}, std::pair{"S0014", 1u}, std::pair{"S0013", 1u},
                                      std::pair{"S0011", 0u}, std::pair{"S0015", 0u}}) {
    FixtureCall call(answer("", task(task_text, "", "S0013"), point(point_text, line), ""));
    auto record = make_minutes_with_cloud_llm(call, segments, kNames);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->logg.dobbel, removed) << line;
    EXPECT_EQ(record->poeng.size(), 1u - removed) << line;
    // It is the point that gives way; the task stays in every case.
    EXPECT_EQ(record->oppgaver.size(), 1u);
  }
}

TEST(RemoteMinutes, TheTldrIsItsFirstSentenceOrTheSummarys) {
  const auto segments = segments_of({"Budsjettet ble lagt fram."});
  FixtureCall two(answer("", "", "", "", "Møtet handlet om budsjettet. Det var kort.",
                         "Budsjettet ble lagt fram. Alle var fornøyde."));
  EXPECT_EQ(make_minutes_with_cloud_llm(two, segments, kNames)->tldr, "Budsjettet ble lagt fram.");
  // The only sentence of this tldr is removed in the cleanup, so the first sentence of the summary
  // takes its place.
  FixtureCall emptied(answer("", "", "", "", "Møtet handlet om budsjettet. Det var kort.", "Vi ble fornøyde."));
  EXPECT_EQ(make_minutes_with_cloud_llm(emptied, segments, kNames)->tldr, "Møtet handlet om budsjettet.");
}

TEST(RemoteMinutes, MainPointsAreGroupedByTheirThemeInAnyCase) {
  const auto segments = numbered(3);
  // The second theme differs from the first only in case, so both points share a section, titled
  // as the first one spelled it. The third has no theme and ends up under Hovedpunkter.
  FixtureCall call(answer("", "", joined({point("Prisen er lagt fram", "S0001", "Pris og fremdrift"),
                                          point("Fremdriften er lagt fram", "S0002", "pris og FREMDRIFT"),
                                          point("Resten er lagt fram", "S0003")}),
                          ""));
  auto record = make_minutes_with_cloud_llm(call, segments, kNames);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->seksjoner.size(), 2u);
  EXPECT_EQ(record->seksjoner[0].tittel, "Pris og fremdrift");
  EXPECT_EQ(record->seksjoner[0].punkter.size(), 2u);
  EXPECT_EQ(record->seksjoner[1].tittel, "Hovedpunkter");
  EXPECT_EQ(record->seksjoner[1].punkter.size(), 1u);
  // The section for points without a theme is counted too.
  EXPECT_EQ(record->logg.tema, 2u);
}

TEST(RemoteMinutes, AnAnswerThatDoesNotFitOrAMessageTooLong) {
  const auto segments = numbered(2);
  // Either summary would do alone; it is the repeated key that makes the answer unfit, and no
  // value is picked silently.
  FixtureCall twice(R"({"beslutninger": [], "oppgaver": [], "hovedpunkter": [], "apne_sporsmal": [],
                        "sammendrag": "s", "sammendrag": "t", "tldr": "u"})");
  EXPECT_EQ(make_minutes_with_cloud_llm(twice, segments, kNames).error(), RemoteMinutesError::of(Code::skjema));
  FixtureCall no_tldr(R"({"beslutninger": [], "oppgaver": [], "hovedpunkter": [], "apne_sporsmal": [],
                          "sammendrag": "s"})");
  EXPECT_EQ(make_minutes_with_cloud_llm(no_tldr, segments, kNames).error(), RemoteMinutesError::of(Code::skjema));

  // A call's own error comes back as it came.
  FixtureCall failing(RemoteMinutesError::http_status(503));
  EXPECT_EQ(make_minutes_with_cloud_llm(failing, segments, kNames).error(), RemoteMinutesError::http_status(503));

  // 400,000 bytes go out; one more does not.
  const std::string prefix = remote_user_message({tagged("S0001", "00:00", "")}, kNames);
  // The prefix was built with the same tag and an empty text, so filling up with one-byte letters
  // reaches the limit exactly, and extra adds the one byte too many.
  for (const auto& [extra, sent] : {std::pair{std::size_t{0}, true}, std::pair{std::size_t{1}, false}}) {
    const std::string text(kMaxUserMessageBytes - prefix.size() + extra, 'a');
    const std::vector<TranscriptSegment> long_meeting{tagged("S0001", "00:00", text)};
    ASSERT_EQ(remote_user_message(long_meeting, kNames).size(), kMaxUserMessageBytes + extra);
    FixtureCall call(answer("", "", "", "", "Kort møte."));
    auto record = make_minutes_with_cloud_llm(call, long_meeting, kNames);
    // A message over the limit is stopped before the call, so no request is made at all.
    EXPECT_EQ(call.seen.size(), sent ? 1u : 0u);
    if (!sent) {
      EXPECT_EQ(record.error(), RemoteMinutesError::of(Code::for_lang));
    }
  }
}

TEST(RemoteMinutes, FillsTheRecordFromTheCleanedItemsInMeetingOrder) {
  const std::vector<TranscriptSegment> segments{
      tagged("S0001", "00:05", "Velkommen til styremøtet."),
      tagged("S0002", "01:10", "Kari, kan du sende tilbudet til leverandøren?"),
      tagged("S0003", "01:30", "Ja, det gjør jeg innen fredag."),
      tagged("S0004", "02:00", "Først var prisen 40 kroner, nå er den 45 kroner."),
      tagged("S0005", "03:00", "Da er vi enige om prisen på 45 kroner."),
  };
  // The cited line has no styret in it, so the owner is emptied below, while the decision itself
  // stays.
  const std::string decisions =
      R"({"tekst": "Prisen settes til 45 kroner", "hvem": "styret", "tidligere": "Først 40 kroner", "linjer": ["S0005"]})";
  // S0003 does not name Kari. She is borne out by the line before it, which begins by addressing
  // her.
  const std::string tasks =
      R"({"tekst": "Kari sender tilbudet til leverandøren", "hvem": "Kari", "frist": "fredag", "linjer": ["S0003"]})";
  // Given in the reverse of meeting order, S0004 before S0002, so the order checked below has to
  // come from sorting.
  const std::string points = joined({point("Prisen har vært 40 kroner", "S0004", "Pris"),
                                     point("Tilbudet går til leverandøren", "S0002", "Tilbud")});
  FixtureCall call(answer(decisions, tasks, points, "", "Styret satte prisen til 45 kroner.",
                          "Prisen ble 45 kroner."),
                   900, 100);
  auto record = make_minutes_with_cloud_llm(call, segments, kNames);
  ASSERT_TRUE(record) << remote_minutes_reason(record.error());

  ASSERT_EQ(record->beslutninger.size(), 1u);
  const Punkt& decision = record->beslutninger[0];
  EXPECT_EQ(decision.type, Typ::beslutning);
  EXPECT_EQ(decision.hvem, "");  // «styret» is nowhere near
  EXPECT_EQ(decision.sitat, "Da er vi enige om prisen på 45 kroner.");
  EXPECT_EQ(decision.sitat_status, QuoteStatus::eksakt);
  EXPECT_EQ(decision.kilde_segment, "S0005");
  EXPECT_EQ(decision.tid, "03:00");
  // A position counted from 0, so S0005 is 4.
  EXPECT_EQ(decision.source_segment, 4u);
  ASSERT_EQ(record->besluttet.size(), 1u);
  EXPECT_TRUE(record->besluttet[0].beslutning);
  // The leading «Først» is taken off, leaving just the earlier value.
  EXPECT_EQ(record->besluttet[0].tidligere, "40 kroner");

  ASSERT_EQ(record->oppgaver.size(), 1u);
  EXPECT_EQ(record->oppgaver[0].hvem, "Kari");
  EXPECT_EQ(record->oppgaver[0].frist, "fredag");
  EXPECT_EQ(record->oppgaver[0].tekst, "Kari sender tilbudet til leverandøren");
  ASSERT_EQ(record->neste_steg.size(), 1u);
  // The next step shows the owner in a field of its own, so the name is cut from the text and the
  // next word capitalised; the task above keeps its full wording.
  EXPECT_EQ(record->neste_steg[0],
            (Steg{"Kari", "Sender tilbudet til leverandøren", "fredag", "S0003", "01:30", "Ja, det gjør jeg innen fredag."}));

  // Main points in meeting order; sections in the order their first point came.
  ASSERT_EQ(record->poeng.size(), 2u);
  EXPECT_EQ(record->poeng[0].kilde_segment, "S0002");
  EXPECT_EQ(record->poeng[1].kilde_segment, "S0004");
  ASSERT_EQ(record->seksjoner.size(), 2u);
  EXPECT_EQ(record->seksjoner[0].tittel, "Tilbud");
  EXPECT_EQ(record->seksjoner[1].tittel, "Pris");
  EXPECT_FALSE(record->seksjoner[1].punkter[0].beslutning);

  EXPECT_EQ(record->sammendrag, "Styret satte prisen til 45 kroner.");
  EXPECT_EQ(record->tldr, "Prisen ble 45 kroner.");
  EXPECT_EQ(record->logg.sky_inn_tokens, 900u);
  EXPECT_EQ(record->logg.sky_ut_tokens, 100u);
  // Emptying the decision's owner does not count as a removal; only whole items do.
  EXPECT_EQ(record->logg.fjernet, 0u);
  EXPECT_EQ(record->logg.kall_feil, 0u);
}

}  // namespace
}  // namespace kvisl::referat::sky
