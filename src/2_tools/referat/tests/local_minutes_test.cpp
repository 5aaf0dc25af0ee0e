/*
 * Runs the making of minutes with a local model against a scripted server, first step by step and
 * then as a whole. by_system ties a reply to a phrase in a step's system text, so one script can
 * serve the block, decision, correction, theme and summary calls of a run. The tests then look at
 * the finished Referat or sections, at the counters in Logg and at the request bodies the server
 * recorded. Servers are made per case, which keeps replies and recorded bodies apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/grouping.hpp"
#include "2_tools/referat/local_minutes.hpp"
#include "2_tools/referat/local_prompts.hpp"
#include "2_tools/referat/tests/local_server.hpp"
#include "base/testing/test_files.hpp"
#include "base/unicode.hpp"

namespace {

using namespace kvisl::referat;
using kvisl::referat::testing::content_reply;
using kvisl::referat::testing::LocalServer;
using nlohmann::json;
using Indices = std::vector<std::size_t>;

// Texts each system text holds, so the fake can tell the steps apart.
constexpr const char* kBlockMark = "Lag tre lister";
// The marks must stay phrases of the real prompts. The first test looks each one up in its prompt,
// so rewording a prompt shows there and not just as a missing reply further down.
constexpr const char* kDecisionMark = "Finn beslutningene";
constexpr const char* kCorrectionMark = "Du retter punkter";
constexpr const char* kThemeMark = "etter sak";
constexpr const char* kSummaryMark = "Kort fortalt";

// Builds segments by writing transcript lines and parsing them back, so they have the same form as
// those read from a transcript. Numbers start at 1 and the times are 20 seconds apart. The index
// in the returned list is therefore one less than the number in the line.
std::vector<TranscriptSegment> segments_of(const std::vector<std::string>& texts) {
  std::vector<TranscriptSegment> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string line = segment_line(i + 1, 20.0 * static_cast<double>(i), texts[i]);
    out.push_back(*parse_transcript_line(line));
  }
  return out;
}

// Gives exactly n words with single spaces between them and none at the ends, so that word limits
// can be worked out by hand.
std::string word_run(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? " ord" : "ord");
  return out;
}

// Turns pairs of mark and reply into the server's script. An empty list makes a script with no
// reply for any step, used where no call is expected.
json by_system(std::vector<std::pair<const char*, json>> replies) {
  json list = json::array();
  for (auto& [mark, reply] : replies) list.push_back({{"contains", mark}, {"reply", std::move(reply)}});
  return json{{"replies_by_system", list}};
}

// Without a quote given, the point has an empty one, and its quote status stays at the default.
Punkt main_point(std::string tekst, std::size_t segment, std::string sitat = "") {
  Punkt p;
  p.type = Typ::poeng;
  p.tekst = std::move(tekst);
  p.sitat = std::move(sitat);
  p.source_segment = segment;
  return p;
}

// Folds title and number of bullets into one string, such as «Pris 3», so a single comparison
// covers order, titles and sizes.
std::vector<std::string> titles(const std::vector<Seksjon>& sections) {
  std::vector<std::string> out;
  for (const Seksjon& s : sections) out.push_back(s.tittel + " " + std::to_string(s.punkter.size()));
  return out;
}

TEST(LocalPrompts, SchemasParseAtTheirLengthsAndEverySystemTextEndsAsAsked) {
  // The lengths pin the schemas: adding or removing a single character, a space too, fails here.
  // They are counted in characters and not in bytes.
  const std::pair<std::string_view, std::size_t> schemas[] = {
      {kDecisionItemSchema, 160}, {kTaskItemSchema, 198},           {block_prompt().schema, 745},
      {decision_prompt().schema, 270}, {correction_prompt().schema, 219}, {theme_prompt().schema, 300},
      {summary_prompt().schema, 96},
  };
  for (const auto& [schema, length] : schemas) {
    EXPECT_TRUE(base::json::parse(schema)) << schema;
    EXPECT_EQ(base::unicode::char_count(schema), length) << schema;
  }
  // The maximum of four holds for the main points only.
  const std::string_view block = block_prompt().schema;
  // Equal first and last positions rule out a second «maxItems», and its place after the «poeng»
  // key ties it to that list.
  EXPECT_EQ(block.find("maxItems"), block.rfind("maxItems"));
  EXPECT_GT(block.find("maxItems"), block.find("\"poeng\""));

  const std::pair<const LocalPrompt*, std::vector<const char*>> prompts[] = {
      {&block_prompt(), {"«beslutninger»", "«oppgaver»", "«poeng»", "«vedtatt»", "«vi er enige om»", "«bør»", "«må»",
                         "«tekst»", "«sitat»", "«hvem»", "«frist»", "navneliste fra innkallingen", "uten S-nummer",
                         kBlockMark}},
      {&decision_prompt(), {"«vedtatt»", "«enstemmig»", "«avstemning»", "«enige»", "utdrag", "«vårt forslag»",
                            kDecisionMark}},
      {&correction_prompt(), {"«tekst»", "«feil»", "«førsteperson»", "«navn uten dekning: X»", kCorrectionMark}},
      {&theme_prompt(), {"«Sagt i møtet»", "«punkter»", "«nr»", "«tema»", "«apne_sporsmal»", kThemeMark}},
      {&summary_prompt(), {"«Kort fortalt»", "«Beslutninger»", "«Beslutninger: ingen»", "«Oppgaver: ingen»", kSummaryMark}},
  };
  for (const auto& [p, quoted] : prompts) {
    EXPECT_TRUE(p->system.ends_with("Svar bare med JSON.")) << p->system;
    // A straight quotation mark would need escaping in the request body.
    EXPECT_EQ(p->system.find('"'), std::string_view::npos) << "guillemets only";
    for (const char* q : quoted) EXPECT_NE(p->system.find(q), std::string_view::npos) << q;
  }
  EXPECT_EQ(block_prompt().max_tokens, 3000u);
  EXPECT_EQ(decision_prompt().max_tokens, 800u);
  EXPECT_EQ(correction_prompt().max_tokens, 2000u);
  EXPECT_EQ(theme_prompt().max_tokens, 2000u);
  EXPECT_EQ(summary_prompt().max_tokens, 600u);
}

TEST(LocalMinutesSteps, BlocksCarryTwoSegmentsAndWindowsJoinWhenTheyTouch) {
  // With 100 words in a segment, the word limit of a block can be read as a number of segments.
  const auto of_100 = [](std::size_t n) { return segments_of(std::vector<std::string>(n, word_run(100))); };
  const auto range = [](std::size_t a, std::size_t b) {
    Indices out;
    for (std::size_t i = a; i <= b; ++i) out.push_back(i);
    return out;
  };
  // A full block has 14 segments, here 1400 words. The next one starts two before the end of the
  // last, at 13 + 1 - 2 = 12, and so runs from 12 to 25. The third starts at 24 and takes the six
  // that remain.
  EXPECT_EQ(minutes_blocks(of_100(30)), (std::vector<Indices>{range(0, 13), range(12, 25), range(24, 29)}));
  // After the second block only its two carried segments are left: nothing more is sent.
  EXPECT_EQ(minutes_blocks(of_100(26)), (std::vector<Indices>{range(0, 13), range(12, 25)}));
  // No segments give no block, not one empty block, so nothing would be sent.
  EXPECT_EQ(minutes_blocks({}), std::vector<Indices>{});
  EXPECT_EQ(minutes_blocks(of_100(3)), std::vector<Indices>{range(0, 2)});

  // Puts a decision phrase at the given indices and plain talk elsewhere, so the windows come from
  // those places alone.
  const auto with_cues = [](std::size_t n, Indices at) {
    std::vector<std::string> texts(n, "vanlig prat om saken");
    for (std::size_t i : at) texts[i] = "forslaget ble vedtatt";
    return segments_of(texts);
  };
  // A cue takes two segments on each side: 3 gives 1 to 5 and 8 gives 6 to 10. No segment lies
  // between 5 and 6, so they become one window.
  EXPECT_EQ(decision_windows(with_cues(20, {3, 8})), (std::vector<DecisionWindow>{{1, 10}}));
  // Moving the second cue to 9 gives 7 to 11. Segment 6 is then left between them, and the windows
  // stay apart.
  EXPECT_EQ(decision_windows(with_cues(20, {3, 9})), (std::vector<DecisionWindow>{{1, 5}, {7, 11}}));
  // Windows are cut at the ends of the meeting: 0 has nothing before it, and 19 is the last of the
  // twenty.
  EXPECT_EQ(decision_windows(with_cues(20, {0, 19})), (std::vector<DecisionWindow>{{0, 2}, {17, 19}}));

  const auto segs = segments_of({"en", "to", "tre"});
  // The indices may skip segments. Lines are joined by a newline, with none after the last.
  EXPECT_EQ(segment_lines_text(segs, {0, 2}), segs[0].line + "\n" + segs[2].line);
}

TEST(LocalMinutesGrouping, ThemesMattersLonePointsSmallTalkAndTooManySections) {
  const std::vector<Punkt> six = {
      main_point("Prosjektet får en ny nettside for de ansatte.", 1),
      main_point("Nettsiden skal ha et søk i alle dokumenter.", 2),
      main_point("Leverandøren har levert en første skisse av sidene.", 3),
      main_point("Prisen for arbeidet er høyere enn ventet.", 4),
      main_point("Budsjettet for prosjektet må vurderes på nytt.", 5),
      main_point("Fremdriften avhenger av når pengene kommer.", 6),
  };
  {
    // No point gets a theme from «punkter», so the matters of «saker» start at 1 and 4.
    LocalServer server(by_system({{kThemeMark, content_reply({{"punkter", {{{"nr", 1}, {"tema", "Vi må"}}}},
                                                                {"apne_sporsmal", json::array()},
                                                                {"saker", {{{"forste", 1}, {"tittel", "Ny nettside"}},
                                                                           {{"forste", 4}, {"tittel", "Pris"}},
                                                                           {{"forste", 2}, {"tittel", "Bakover"}}}}})}}));
    Logg log;
    const MatterGroups g = group_points_by_matter(server.context(), "", six, log, RunTimer(server.clock));
    // «Vi må» is not accepted as a theme. The third matter starts at 2, behind the one at 4, and
    // is passed over. Points 1 to 3 then fall under the first title and 4 to 6 under the second.
    EXPECT_EQ(titles(g.sections), (std::vector<std::string>{"Ny nettside 3", "Pris 3"}));
    EXPECT_EQ(log.kall, 1u);
  }
  {
    // Themes A, A, B, A, A: the lone B joins its neighbours, in meeting order.
    const json themes = {{"punkter", {{{"nr", 1}, {"tema", "Nettside"}}, {{"nr", 3}, {"tema", "Pris"}},
                                      {{"nr", 4}, {"tema", "nettside"}}, {{"nr", 7}, {"tema", "Utenfor"}}}},
                         {"apne_sporsmal", {6, 0, 9}}};
    // Points without a theme follow the one before them, so 2 goes with 1 and 5 with 4. «nettside»
    // and «Nettside» are the same theme. Number 7 is beyond the six points, and 0 and 9 name no
    // point, so all three are ignored.
    LocalServer server(by_system({{kThemeMark, content_reply(themes)}}));
    Logg log;
    // The points are handed over backwards. Numbers in the request must follow the meeting and not
    // this order, or the themes in the answer would land on the wrong points.
    std::vector<Punkt> shuffled = {six[5], six[4], six[3], six[2], six[1], six[0]};
    const MatterGroups g = group_points_by_matter(server.context(), "", shuffled, log, RunTimer(server.clock));
    // Five of the six are left here, since the last one becomes an open question. The title keeps
    // the spelling of its first use.
    ASSERT_EQ(titles(g.sections), std::vector<std::string>{"Nettside 5"});
    // The lone point about the price sits third, between its neighbours, and not at the end of the
    // section it joined.
    EXPECT_EQ(g.sections[0].punkter[2].tekst, six[2].tekst);
    // Point 6 was named an open question and says something hangs: it leaves its section.
    ASSERT_EQ(g.open_questions.size(), 1u);
    EXPECT_EQ(g.open_questions[0].tekst, six[5].tekst);
    const auto bodies = server.chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The body is JSON, so the newline is looked for as a backslash and an n. The first point
    // comes first although it was last in the input.
    EXPECT_NE(bodies[0].find("Punkter i møtets rekkefølge:\\n1. Prosjektet får"), std::string::npos) << bodies[0];
  }
  {
    // A section of small talk only goes, counted per bullet; a greeting that opens the first
    // section goes too.
    const std::vector<Punkt> talk = {
        main_point("God morgen alle sammen", 1), main_point("Skolen skal pusses opp", 2),
        main_point("Agendaen ble gjennomgått", 3), main_point("Vi tar en pause", 4),
    };
    // Points without a number follow the one before, so the greeting and the school make up
    // «Skole», and the agenda and the pause make up «Orden».
    const json themes = {{"punkter", {{{"nr", 1}, {"tema", "Skole"}}, {{"nr", 3}, {"tema", "Orden"}}}},
                         {"apne_sporsmal", json::array()}};
    LocalServer server(by_system({{kThemeMark, content_reply(themes)}}));
    Logg log;
    const MatterGroups g = group_points_by_matter(server.context(), "", talk, log, RunTimer(server.clock));
    EXPECT_EQ(titles(g.sections), std::vector<std::string>{"Skole 1"});
    // The greeting counts one and the two bullets of «Orden» count two. The count is of bullets,
    // not of sections.
    EXPECT_EQ(log.prat, 3u);
  }
  {
    // Eleven sections: the first with the fewest bullets is merged until ten are left.
    std::vector<Punkt> many;
    json punkter = json::array();
    const char* names[] = {"Alfa", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota", "Kappa", "Lambda"};
    for (std::size_t i = 0; i < 12; ++i) {
      many.push_back(main_point("Saken nummer " + std::to_string(i + 1) + " gjelder skolen", i + 1));
      // Twelve points share eleven names: the index stops at 10, so the last two both get
      // «Lambda». That leaves ten sections with one bullet and one with two.
      punkter.push_back({{"nr", i + 1}, {"tema", names[std::min<std::size_t>(i, 10)]}});
    }
    LocalServer server(by_system({{kThemeMark, content_reply({{"punkter", punkter}, {"apne_sporsmal", json::array()}})}}));
    Logg log;
    const MatterGroups g = group_points_by_matter(server.context(), "", many, log, RunTimer(server.clock));
    EXPECT_EQ(g.sections.size(), 10u);
    EXPECT_EQ(log.tema_flettet, 1u);
    // Alfa is the first of those with one bullet. The section that receives it keeps its own
    // title.
    EXPECT_EQ(g.sections[0].tittel, "Beta") << "Alfa went into its only neighbour";
    EXPECT_EQ(g.sections[0].punkter.size(), 2u);
  }
  {
    // Two main points: no call, no section.
    LocalServer server(by_system({}));
    Logg log;
    const MatterGroups g =
        group_points_by_matter(server.context(), "", {six[0], six[1]}, log, RunTimer(server.clock));
    EXPECT_TRUE(g.sections.empty());
    // Without a call the counter stays at zero, so a step that is skipped can be told from one
    // that failed.
    EXPECT_EQ(log.kall, 0u);
  }
}

TEST(LocalMinutesSummary, AsksOnlyWithPointsAndChecksWhatComesBack) {
  Punkt decision;
  decision.type = Typ::beslutning;
  decision.tekst = "Utvalget vedtok planen.";
  decision.sitat = "planen ble vedtatt";
  Punkt task;
  task.type = Typ::oppgave;
  task.tekst = "Sender planen til rådet.";
  task.hvem = "Kari";
  // The number 3 here is the evidence the summary's numbers are held against below.
  const Punkt point = main_point("Planen koster 3 millioner kroner.", 1, "planen koster 3 millioner");
  {
    // A reply lies ready, so an empty summary shows that the call was not made and not that the
    // answer was missing.
    LocalServer server(by_system({{kSummaryMark, content_reply({{"sammendrag", "Ingen ting."}})}}));
    Logg log;
    std::vector<Seksjon> sections;
    EXPECT_EQ(write_local_summary(server.context(), "NAVN", {}, sections, {}, log, RunTimer(server.clock)), "");
    EXPECT_EQ(log.kall, 0u);
  }
  {
    // Only a main point: both lists read «ingen», after an empty line; the summary's number 5 is
    // not in the evidence and its sentence goes.
    LocalServer server(by_system(
        {{kSummaryMark, content_reply({{"sammendrag", "Møtet drøftet planen. Den koster 5 millioner."}})}}));
    Logg log;
    std::vector<Seksjon> sections;
    const std::string summary =
        write_local_summary(server.context(), "NAVN", {point}, sections, {}, log, RunTimer(server.clock));
    // Only the sentence with the unsupported number goes. The one before it stays as written.
    EXPECT_EQ(summary, "Møtet drøftet planen.");
    const auto bodies = server.chat_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The expected text includes the quotation marks at both ends, so this is the whole user
    // message: the names first, then the matters and the two lists. The literals are raw because
    // the newlines are escapes in the body.
    EXPECT_NE(bodies[0].find(R"("NAVN\n\nSaker:\nHovedpunkter:\n- Planen koster 3 millioner kroner.\n\n)"
                             R"(Beslutninger: ingen\n\nOppgaver: ingen")"),
              std::string::npos)
        << bodies[0];
  }
  {
    // A failed call counts, leaves the summary empty, and the review and checks still run.
    LocalServer server(by_system({{kSummaryMark, {{"status", 500}}}}));
    Logg log;
    std::vector<Seksjon> sections = {{"Plan", {point_to_line(point, false)}}};
    EXPECT_EQ(write_local_summary(server.context(), "", {decision, task, point}, sections, {}, log, RunTimer(server.clock)),
              "");
    // A failed call is counted twice over, among the calls and among the failures, so kall is the
    // total and not the number of successes.
    EXPECT_EQ(log.kall, 1u);
    EXPECT_EQ(log.kall_feil, 1u);
    // Lists with content carry their count in the heading, and a task is written with its owner in
    // front.
    EXPECT_NE(server.chat_bodies()[0].find(R"(Beslutninger (1):\n- Utvalget vedtok planen.\n\nOppgaver (1):\n- Kari: Sender)"),
              std::string::npos);
  }
}

// Full names matter here: tasks and main points in the scripts name these two as owners, and the
// checks on names go by this list.
Navneliste meeting_names() {
  Navneliste n;
  n.mote = "Driftsutvalget";
  n.deltakere = {{"Kari Nordmann", "leder"}, {"Ola Hansen", "rådgiver"}};
  return n;
}

// The quotes in meeting_script are word for word from these lines, apart from a capital or two.
// Changing a line here can leave a quote unfound, and with that change the counts and the stored
// minutes of the full run.
std::vector<TranscriptSegment> meeting_segments() {
  return segments_of({
      "God morgen alle sammen, velkommen til møtet i driftsutvalget.",
      "Første sak er det nye intranettet for de ansatte i kommunen.",
      "Kari Nordmann forteller at leverandøren har levert et tilbud på 400 000 kroner.",
      "Vi må se på om prisen holder seg innenfor budsjettet for neste år.",
      "Da går vi til avstemning om forslaget fra administrasjonen.",
      "Forslaget om nytt intranett ble enstemmig vedtatt av utvalget.",
      "Jeg skal sende tilbudet til alle medlemmene innen fredag, sier Kari.",
      "Neste sak er fremdriften for prosjektet med ny skolebygning.",
      "Ola Hansen sier at byggearbeidene er forsinket med tre uker.",
      "Det er fortsatt uavklart om kommunen får statlig tilskudd til bygget.",
      "Ola tar på seg å innhente et nytt tilbud fra entreprenøren.",
      "Takk for i dag, vi sees neste gang.",
  });
}

// Without a deadline argument the «frist» key is left out altogether, while an empty string writes
// the key with no text. Decisions and main points have no such key in these scripts.
json item(const char* tekst, const char* hvem, const char* sitat, const char* frist = nullptr) {
  json i = {{"tekst", tekst}, {"hvem", hvem}, {"sitat", sitat}};
  if (frist != nullptr) i["frist"] = frist;
  return i;
}

json meeting_script() {
  // The same vote is given by the block and by the decision window. The full run relies on that to
  // show the block's copy being removed.
  const json vote = item("Utvalget vedtok forslaget om nytt intranett enstemmig.", "utvalget",
                         "Forslaget om nytt intranett ble enstemmig vedtatt av utvalget");
  const json block = {
      {"beslutninger", {vote}},
      {"oppgaver", {item("Kari Nordmann sender tilbudet til alle medlemmene innen fredag.", "Kari Nordmann",
                         "Jeg skal sende tilbudet til alle medlemmene innen fredag", "fredag"),
                    item("Ola Hansen innhenter et nytt tilbud fra entreprenøren.", "Ola Hansen",
                         "Ola tar på seg å innhente et nytt tilbud fra entreprenøren", "")}},
      {"poeng", {item("Leverandøren har levert et tilbud på 400 000 kroner.", "",
                      "leverandøren har levert et tilbud på 400 000 kroner"),
                 item("Vi må se på prisen.", "", "Vi må se på om prisen holder seg innenfor budsjettet"),
                 item("Byggearbeidene er forsinket med tre uker.", "Ola Hansen",
                      "byggearbeidene er forsinket med tre uker"),
                 item("Det er uavklart om kommunen får statlig tilskudd til bygget.", "",
                      "Det er fortsatt uavklart om kommunen får statlig tilskudd til bygget")}},
  };
  // These numbers count the main points alone, in meeting order: 2 is the price and 4 the
  // unsettled grant. The correction below counts across more than those, so there the price has
  // number 5.
  const json themes = {{"punkter", {{{"nr", 1}, {"tema", "Nytt intranett"}}, {{"nr", 2}, {"tema", "Nytt intranett"}},
                                    {{"nr", 3}, {"tema", "Ny skolebygning"}}, {{"nr", 4}, {"tema", "Ny skolebygning"}}}},
                       {"apne_sporsmal", {4}}};
  return by_system({
      {kBlockMark, content_reply(block)},
      {kDecisionMark, content_reply({{"beslutninger", {vote}}})},
      {kCorrectionMark, content_reply({{"punkter", {{{"nr", 5}, {"tekst", "Prisen må holdes innenfor budsjettet."}}}}})},
      {kThemeMark, content_reply(themes)},
      {kSummaryMark, content_reply({{"sammendrag", "Møtet behandlet nytt intranett og ny skolebygning. Utvalget vedtok "
                                                   "forslaget om nytt intranett enstemmig."}})},
  });
}

// The path is built from the source directory given at build time, so the test does not depend on
// where it is run from.
std::string read_fixture(const char* name) {
  return base::testing::slurp(std::string(KV_SOURCE_DIR) + "/src/2_tools/referat/tests/fixtures/" + name);
}

TEST(LocalMinutes, AScriptedMeetingRunsEveryStepAndCountsWhatTheRulesDid) {
  LocalServer server(meeting_script());
  // One run is enough for the rest of the test: counters, stored minutes and recorded requests are
  // all read from it.
  const Referat r = make_minutes(server.context(), meeting_segments(), meeting_names());

  Logg expected;
  expected.blokker = 1;
  // Counted from zero, the cues are at 4 and 5. Their windows, 2 to 6 and 3 to 7, overlap and
  // become 2 to 7, hence one window and one call.
  expected.vedtak_vinduer = 1;   // segments 5 and 6 open touching windows
  expected.map_punkter = 7;      // one decision, two tasks, four main points
  expected.fjernet = 1;          // the block's decision repeats the window's
  expected.omtypet = 1;          // «Ola tar på seg» is no commitment cue: the task became a point
  // The block's four main points and the task that was retyped to a point.
  expected.poeng_inn = 5;
  expected.poeng_ut = 5;
  expected.til_oppgave = 1;      // ... and the promotion made it a task again, Ola named as doer
  expected.hvem_tomt = 1;        // the delay's owner: the quote does not name Ola
  expected.omskrevet = 1;        // «Vi må se på prisen» was in first person
  expected.kall = 5;             // block, window, correction, themes, summary
  expected.tema = 2;
  expected.apne = 1;             // the grant that is still unsettled
  EXPECT_EQ(r.logg.blokker, expected.blokker);
  EXPECT_EQ(r.logg.vedtak_vinduer, expected.vedtak_vinduer);
  EXPECT_EQ(r.logg.map_punkter, expected.map_punkter);
  EXPECT_EQ(r.logg.fjernet, expected.fjernet);
  EXPECT_EQ(r.logg.omtypet, expected.omtypet);
  EXPECT_EQ(r.logg.poeng_inn, expected.poeng_inn);
  EXPECT_EQ(r.logg.poeng_ut, expected.poeng_ut);
  EXPECT_EQ(r.logg.hvem_tomt, expected.hvem_tomt);
  EXPECT_EQ(r.logg.omskrevet, expected.omskrevet);
  EXPECT_EQ(r.logg.kall, expected.kall);
  // This counter and four others further down are not set in expected, so they are compared with
  // the defaults of Logg.
  EXPECT_EQ(r.logg.kall_feil, expected.kall_feil);
  EXPECT_EQ(r.logg.til_oppgave, expected.til_oppgave);
  EXPECT_EQ(r.logg.dobbel, expected.dobbel);
  EXPECT_EQ(r.logg.prat, expected.prat);
  EXPECT_EQ(r.logg.tema_flettet, expected.tema_flettet);
  EXPECT_EQ(r.logg.paastand, expected.paastand);
  EXPECT_EQ(r.logg.tema, expected.tema);
  EXPECT_EQ(r.logg.apne, expected.apne);
  // The mapping is a part of the run, so its time can't exceed the total. The times themselves are
  // not compared here.
  EXPECT_LE(r.logg.map_s, r.logg.total_s);
  // Compares the whole result as text. A deliberate change to a rule, the order of points or the
  // JSON form means renewing the stored file as well as the counts above.
  EXPECT_EQ(minutes_json(r), read_fixture("local_referat.json"));

  // Every request carries its step's system text and schema.
  const std::pair<const LocalPrompt*, const char*> steps[] = {
      {&block_prompt(), "Transkripsjon (del 1 av 1)"}, {&decision_prompt(), "Utdrag:"},
      {&correction_prompt(), "Punkter:\\n[\\n{\\n\\\"nr\\\": 5"}, {&theme_prompt(), "Punkter i møtets rekkefølge"},
      {&summary_prompt(), "Saker:"},
  };
  const auto bodies = server.chat_bodies();
  // The steps are listed in the order of the calls. The sizes must agree before the loop, which
  // indexes steps by the number of bodies.
  ASSERT_EQ(bodies.size(), std::size(steps));
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The system text is in the body as a JSON string, so it is escaped the same way before it is
    // searched for.
    EXPECT_NE(bodies[i].find(base::json::quote(steps[i].first->system)), std::string::npos) << i;
    // The three closing braces end json_schema, response_format and the body itself. Finding them
    // right after the schema shows that the schema comes last and is sent unchanged.
    EXPECT_NE(bodies[i].find(std::string("\"schema\": ") + std::string(steps[i].first->schema) + "}}}"), std::string::npos) << i;
    EXPECT_NE(bodies[i].find(steps[i].second), std::string::npos) << bodies[i];
  }
}

// A task the block gives twice from neighbouring segments stays once, the one with its deadline;
// a main point beside it that only says the task again goes.
TEST(LocalMinutes, ATaskGivenTwiceAndAPointRepeatingItStayOnce) {
  // The two tasks quote the first and second segments and the main point quotes the third, so they
  // are all neighbours. The texts of the tasks differ only by the deadline.
  const json block = {
      {"beslutninger", json::array()},
      {"oppgaver", {item("Kari Nordmann sender tilbudet til alle medlemmene.", "Kari Nordmann",
                         "Jeg skal sende tilbudet til alle medlemmene"),
                    item("Kari Nordmann sender tilbudet til alle medlemmene innen fredag.", "Kari Nordmann",
                         "jeg skal sende tilbudet til medlemmene innen fredag", "fredag")}},
      {"poeng", {item("Tilbudet sendes medlemmene.", "", "Tilbudet sendes medlemmene på e-post")}},
  };
  json script = by_system({{kBlockMark, content_reply(block)}});
  // The other steps get an empty object. They find no list in it and change nothing, but the calls
  // don't fail, so the outcome is due to the rules on repeats.
  script["default_reply"] = content_reply(json::object());
  LocalServer server(script);
  const Referat r = make_minutes(server.context(),
                                 segments_of({"Jeg skal sende tilbudet til alle medlemmene, sier Kari Nordmann.",
                                              "Ja, jeg skal sende tilbudet til medlemmene innen fredag.",
                                              "Tilbudet sendes medlemmene på e-post."}),
                                 meeting_names());
  // One for the repeated task and one for the main point that says it again.
  EXPECT_EQ(r.logg.dobbel, 2u) << minutes_json(r);
  ASSERT_EQ(r.oppgaver.size(), 1u) << minutes_json(r);
  EXPECT_EQ(r.oppgaver[0].frist, "fredag");
  EXPECT_TRUE(r.poeng.empty()) << minutes_json(r);
}

TEST(LocalMinutes, ARewriteMeetsTheChecksOfAFirstAnswer) {
  // The correction answers the first-person point with another first-person text, a blank one, or
  // one that denies what its quote says: the point keeps the text it had.
  for (const char* rewrite : {"Vi ser på prisen senere.", "   ", "\u200b", "Prisen holder seg ikke innenfor budsjettet."}) {
    // The script is built afresh in each round, since the correction reply is overwritten below
    // through a reference into it.
    json script = meeting_script();
    for (json& r : script["replies_by_system"])
      if (r["contains"] == kCorrectionMark) r["reply"] = content_reply({{"punkter", {{{"nr", 5}, {"tekst", rewrite}}}}});
    LocalServer server(script);
    const Referat r = make_minutes(server.context(), meeting_segments(), meeting_names());
    // A refused rewrite is not counted as one.
    EXPECT_EQ(r.logg.omskrevet, 0u) << rewrite;
    std::vector<std::string> texts;
    for (const Punkt& p : r.poeng) texts.push_back(p.tekst);
    // The text is looked for anywhere among the main points, since its place in the list is not
    // what is tested here.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Vi må se på prisen."), texts.end()) << minutes_json(r);
  }
}

TEST(LocalMinutes, APointThatDeniesOrNamesOtherwiseThanItsQuoteIsFlagged) {
  // The first text drops the «ikke» of its quote. The second agrees with its quote and shows that
  // flags are not handed out freely. The third has Kari where the quote has Ola, while its owner,
  // Ola Hansen, fits the quote.
  const json block = {{"beslutninger", json::array()}, {"oppgaver", json::array()},
                      {"poeng", {item("Kommunen får statlig tilskudd i år.", "", "Kommunen får ikke statlig tilskudd i år"),
                                 item("Byggearbeidene er forsinket med tre uker.", "",
                                      "byggearbeidene er forsinket med tre uker"),
                                 item("Kari presenterte budsjettet for styret.", "Ola Hansen",
                                      "Ola presenterte budsjettet for styret")}}};
  LocalServer server(by_system({{kBlockMark, content_reply(block)},
                                {kDecisionMark, content_reply({{"beslutninger", json::array()}})},
                                {kSummaryMark, content_reply({{"sammendrag", "Møtet drøftet bygget."}})}}));
  const Referat r = make_minutes(server.context(),
                                 segments_of({"Kommunen får ikke statlig tilskudd i år, sier rådmannen.",
                                              "Byggearbeidene er forsinket med tre uker.",
                                              "Ola presenterte budsjettet for styret."}),
                                 meeting_names());
  // A flag marks a point for a closer look and does not remove it: all three are still there, in
  // the order they were given.
  ASSERT_EQ(r.poeng.size(), 3u) << minutes_json(r);
  // The quote itself was found word for word, so the flag comes from comparing text and quote and
  // not from a missing quote.
  EXPECT_EQ(r.poeng[0].sitat_status, QuoteStatus::eksakt);
  EXPECT_EQ(r.poeng[0].flagg, std::vector<std::string>{"sjekk nektingen: ikke"});
  EXPECT_TRUE(r.poeng[1].flagg.empty());
  EXPECT_EQ(r.poeng[2].flagg, std::vector<std::string>{"sjekk navnet: Kari"}) << minutes_json(r);
}

TEST(LocalMinutes, RunsThatGetNothingStillEndWithARecord) {
  {
    LocalServer server(by_system({}));
    const Referat r = make_minutes(server.context(), {}, {});
    // An empty transcript has no blocks, so there is nothing to send, yet layout and engine are
    // still filled in for whoever reads the record.
    EXPECT_EQ(r.logg.kall, 0u);
    EXPECT_EQ(r.logg.blokker, 0u);
    EXPECT_EQ(r.oppsett, kCurrentLayout);
    EXPECT_EQ(r.motor, Motor::lokal);
  }
  {
    // Every call fails; then a meeting cancelled before the run: every call stops at once.
    LocalServer server(json{{"default_reply", {{"status", 500}}}});
    // The first two steps don't depend on earlier answers and are tried in spite of the failures.
    // The later ones need points and are left out.
    const Referat failed = make_minutes(server.context(), meeting_segments(), meeting_names());
    EXPECT_EQ(failed.logg.kall, 2u) << "the block and the window; no point to correct, group or summarise";
    EXPECT_EQ(failed.logg.kall, failed.logg.kall_feil);
    const Referat stopped = make_minutes(server.context([] { return false; }), meeting_segments(), meeting_names());
    // A stopped call counts as a failed one, so both counters stay equal here as well.
    EXPECT_EQ(stopped.logg.kall, stopped.logg.kall_feil);
    EXPECT_TRUE(stopped.poeng.empty() && stopped.beslutninger.empty() && stopped.oppgaver.empty());
  }
  {
    // Answers of the wrong shapes are skipped without counting as failures: elements that are no
    // objects, items without a text or without a quote give no point, blank (no letter or digit)
    // or otherwise.
    const char* quote = "leverandøren har levert et tilbud på 400 000 kroner";
    // The quote is a real one from the meeting. Items that carry it can therefore only be rejected
    // for their text, and those with a real text only for their quote.
    json script = by_system({
        {kBlockMark,
         content_reply({{"beslutninger", "nei"},
                        {"oppgaver", {1, "x", nullptr, item("", "Kari Nordmann", quote), item("  ", "", quote),
                                      item("\u200b", "Kari Nordmann", quote), item(".", "", quote)}},
                        {"poeng", {{{"tekst", 5}}, {{"tekst", "Tilbudet er levert."}}, item("Tilbudet er levert.", "", ""),
                                   item("Tilbudet er levert.", "", " . "), 42, "tekst", nullptr}}})},
        {kDecisionMark, content_reply({{"beslutninger", {7, item("", "utvalget", "ble enstemmig vedtatt av utvalget")}}})},
    });
    script["default_reply"] = content_reply(json::object());
    LocalServer server(script);
    const Referat r = make_minutes(server.context(), meeting_segments(), meeting_names());
    // The server answered and the JSON could be read, so an unusable shape is an empty answer and
    // not a failed call.
    EXPECT_EQ(r.logg.kall_feil, 0u);
    EXPECT_GE(r.logg.kall, 2u);
    // Such items are left out before the points are counted, so they show neither here nor among
    // the removed ones.
    EXPECT_EQ(r.logg.map_punkter, 0u);
    EXPECT_EQ(r.logg.fjernet, 0u);
    EXPECT_TRUE(r.beslutninger.empty() && r.oppgaver.empty() && r.poeng.empty()) << minutes_json(r);
  }
  {
    // Two main points: no theme call, and the one «Hovedpunkter» section of the finishing.
    const json block = {{"beslutninger", json::array()}, {"oppgaver", json::array()},
                        {"poeng", {item("Leverandøren har levert et tilbud på 400 000 kroner.", "",
                                        "leverandøren har levert et tilbud på 400 000 kroner"),
                                   item("Byggearbeidene er forsinket med tre uker.", "",
                                        "byggearbeidene er forsinket med tre uker")}}};
    LocalServer server(by_system({{kBlockMark, content_reply(block)},
                                  {kDecisionMark, content_reply({{"beslutninger", json::array()}})},
                                  {kSummaryMark, content_reply({{"sammendrag", "Møtet drøftet tilbudet."}})}}));
    const Referat r = make_minutes(server.context(), meeting_segments(), meeting_names());
    // The block, the window and the summary. Nothing was flagged, so there is no correction
    // either.
    EXPECT_EQ(r.logg.kall, 3u);
    ASSERT_EQ(r.seksjoner.size(), 1u);
    EXPECT_EQ(r.seksjoner[0].tittel, "Hovedpunkter");
    EXPECT_EQ(r.sammendrag, "Møtet drøftet tilbudet.");
  }
}

}  // namespace
