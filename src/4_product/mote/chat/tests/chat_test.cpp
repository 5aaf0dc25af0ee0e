// The meeting chat against the cloud fake: the question and the turns that go out, the body on the
// wire, the one retry after a refused token, the failure codes, the answer and its sources, and
// the wait for the team folders; and its context: which meetings it holds and how each is filled.
#include <chrono>
#include <limits>

#include "fake_cloud.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/chat/mod.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote::chat {
namespace {

using namespace mote::testing;

// 2025-03-05 12:00 UTC: the same date in every zone within twelve hours of UTC.
constexpr std::int64_t kMarch5 = 1'741'176'000'000;

// Each case gets a fake cloud with the account signed in, and reads back the requests the fake
// received and the chat's log lines. A meeting from `own` has the word budsjettet in its default
// transcript, so a question with that word finds an excerpt and reaches the cloud.
class MeetingChat : public MeetingsApp {
 protected:
  void SetUp() override {
    MeetingsApp::SetUp();
    sign_in_to_cloud_at(cloud_.base_url());
    base::log::add_sink(log_);
  }
  void TearDown() override {
    base::log::remove_sink(log_);
    // One case installs a refresh that sleeps for an hour; left in place, it would hold up the
    // questions of later cases.
    set_team_refresh({});
    cloud_.stop();
    vimse::settings_store().wait_for_backup();
    // The account outlives the case; a later suite of the process expects nobody signed in.
    sign_out_if_signed_in_by_test();
    MeetingsApp::TearDown();
  }
  // A meeting of the signed-in account with a transcript, notes and participants.
  fs::path own(const std::string& id, const std::string& status = R"({"steg":"ferdig"})",
               const std::string& transcript = "[S0001 ~00:00] Vi vedtok budsjettet for neste år.\n",
               std::int64_t startet = kMarch5) {
    // The participants are one free text: split at commas and line breaks, trimmed, and with empty
    // parts dropped, it gives Ada Berg, Per and Kari, as the context case checks.
    const fs::path dir = write_meeting(id, status, startet, R"(,"deltakere":"Ada Berg, Per\n  Kari  ,,")");
    spit(dir / "transkript.txt", transcript);
    spit(dir / "notater.txt", "Husk budsjettmøtet.");
    EXPECT_TRUE(write_owner_marker(dir, "user-1"));
    return dir;
  }
  // Runs the whole question on the shared runtime and blocks until it ends. A task that dies gives
  // "task failed", which matches none of the failure codes the cases expect.
  base::Result<ChatSvar, std::string> ask(const std::string& question, std::vector<ChatTur> turns = {}) {
    auto joined = base::shared_runtime().spawn(meeting_chat(*app_, question, std::move(turns))).wait();
    if (!joined) return base::err(std::string("task failed"));
    return std::move(*joined);
  }
  base::Result<ChatKontekst, std::string> context(const std::string& question) {
    return gather_chat_context(*app_, question);
  }
  void answer(std::vector<fakes::CloudReply> replies) { cloud_.script(std::string(kChatPath), std::move(replies)); }
  std::vector<fakes::CloudRequest> sent() { return cloud_.received(std::string(kChatPath)); }
  base::json::Value sent_body(std::size_t i) { return base::json::parse(sent().at(i).request.body).value(); }

  fakes::FakeCloud cloud_;
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>(std::string(kChatLogTarget));
};

TEST_F(MeetingChat, TheBodyOnTheWire) {
  SokMote m;
  m.id = "m1";
  m.tittel = std::string(150, 'a') + std::string(100, 'b');
  m.dato = "5. mars 2025";
  // The hit's 0 is an index into the list of meetings, which supplies the date, the id and the
  // title; the score and the kind of passage stay out of the body. The turn is trimmed, and the
  // title is cut to 200 characters: all 150 a's and 50 of the 100 b's.
  const std::string body = build_chat_body("Hva ble besluttet?", {{"bruker", " Hei "}}, {m},
                                           {{"Referat, Kort:\nBudsjett", 0, 2.5, BitKilde::FraReferat}});
  EXPECT_EQ(body, R"({"historikk":[{"rolle":"bruker","tekst":"Hei"}],"sporsmal":"Hva ble besluttet?",)"
                  R"("utdrag":[{"dato":"5. mars 2025","mote_id":"m1","tekst":"Referat, Kort:\nBudsjett","tittel":")" +
                      std::string(150, 'a') + std::string(50, 'b') + R"("}]})");
  EXPECT_EQ(build_chat_body("?", {}, {}, {}), R"({"historikk":[],"sporsmal":"?","utdrag":[]})");
}

TEST_F(MeetingChat, TheTurnsThatAreSent) {
  std::vector<ChatTur> turns;
  for (int i = 0; i < 8; ++i) turns.push_back({i % 2 ? "assistent" : "bruker", "tur " + std::to_string(i)});
  // Both inserts go in at place 7, so the list ends tur 6, blank, unknown role, tur 7, long turn.
  // These two must be dropped before the last six are taken: the other way round, only tur 5, tur
  // 6, tur 7 and the long one would be left.
  turns.insert(turns.begin() + 7, {"system", "ukjent rolle"});
  turns.insert(turns.begin() + 7, {"bruker", "   "});
  turns.push_back({"assistent", std::string(3000, 'x')});
  const auto body = base::json::parse(build_chat_body("?", turns, {}, {})).value();
  std::vector<std::string> texts;
  for (const auto& t : body.find("historikk")->as_array()) texts.push_back(t.find("tekst")->as_string());
  // The long turn is cut to 2,000 characters, not dropped.
  EXPECT_EQ(texts, (std::vector<std::string>{"tur 3", "tur 4", "tur 5", "tur 6", "tur 7", std::string(2000, 'x')}));
}

TEST_F(MeetingChat, AnAnswerWithItsSources) {
  own("20250305-120000-0001");
  own("20250305-120000-0002");
  // The reply names one source twice, one that was never sent, and a field the chat doesn't know.
  // The known ids must come out once each in the order of the reply, so 0002 stands before 0001.
  answer({fakes::CloudReply::json(
      200, R"( {"svar":"  Budsjettet ble vedtatt. ","ekstra":1,"kilder":["20250305-120000-0002","ukjent",)"
           R"("20250305-120000-0002","20250305-120000-0001"]} )")});
  auto got = ask("  Hva ble vedtatt om budsjettet?  ", {{"bruker", "Hei"}, {"assistent", "Hallo"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->svar, "Budsjettet ble vedtatt.");
  EXPECT_EQ(got->kilder, (std::vector<ChatKilde>{{"20250305-120000-0002", "Møte 20250305-120000-0002", "2025-03-05"},
                                                 {"20250305-120000-0001", "Møte 20250305-120000-0001", "2025-03-05"}}));
  ASSERT_EQ(sent().size(), 1u);
  const auto request = sent().at(0);
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_FALSE(request.header("x-kvisla-mote"));
  const auto body = sent_body(0);
  EXPECT_EQ(body.find("sporsmal")->as_string(), "Hva ble vedtatt om budsjettet?");
  EXPECT_EQ(body.find("historikk")->size(), 2u);
  const auto& excerpts = body.find("utdrag")->as_array();
  ASSERT_FALSE(excerpts.empty());
  EXPECT_EQ(excerpts[0].find("dato")->as_string(), "5. mars 2025");
  const auto lines = log_->take();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.rfind("INFO Meeting chat: ", 0) == 0 && l.find(" excerpts from 2 meetings, ") != std::string::npos;
                         }),
            lines.end());
}

// The answer may also come as an array, read by position: the text first, then the sources.
// Sources that are missing in either form count as none.
TEST_F(MeetingChat, AnswersWithoutSourcesOrInTheArrayForm) {
  own("20250305-120000-0001");
  const struct {
    const char* body;
    std::size_t sources;
  } cases[] = {{R"({"svar":"Ja."})", 0}, {R"(["Ja."])", 0}, {R"(["Ja.",["20250305-120000-0001"]])", 1}};
  for (const auto& c : cases) {
    cloud_.clear();
    answer({fakes::CloudReply::json(200, c.body)});
    auto got = ask("budsjettet?");
    ASSERT_TRUE(got) << c.body << ": " << got.error();
    EXPECT_EQ(got->svar, "Ja.");
    EXPECT_EQ(got->kilder.size(), c.sources) << c.body;
  }
}

// A refused status and a lost connection are logged as a warning. A reply with status 200 that
// can't be used gives feil without that line: a blank answer, a key given twice, or text after the
// JSON value.
TEST_F(MeetingChat, FailureCodes) {
  own("20250305-120000-0001");
  const struct {
    fakes::CloudReply reply;
    const char* code;
    bool logged;
  } cases[] = {
      {fakes::CloudReply::busy(503), "opptatt", true},
      {fakes::CloudReply::busy(413), "for_lang", true},
      {fakes::CloudReply::busy(500), "feil", true},
      {fakes::CloudReply::busy(401), "konto", true},  // refused again after the one retry
      {fakes::CloudReply::json(200, R"({"svar":"   ","kilder":[]})"), "feil", false},
      {fakes::CloudReply::json(200, R"({"svar":"a","svar":"b"})"), "feil", false},
      {fakes::CloudReply::json(200, R"({"svar":"a"} x)"), "feil", false},
      {fakes::CloudReply::dropped(), "nett", true},
  };
  for (const auto& c : cases) {
    cloud_.clear();
    log_->take();
    answer({c.reply});
    auto got = ask("budsjettet?");
    ASSERT_FALSE(got) << c.code;
    EXPECT_EQ(got.error(), c.code);
    const auto lines = log_->take();
    const bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("WARN Meeting chat: no answer (", 0) == 0;
    });
    EXPECT_EQ(warned, c.logged) << c.code;
  }
  EXPECT_EQ(sent().size(), 1u) << "the last case was sent once";
}

TEST_F(MeetingChat, OneRetryAfterARefusedToken) {
  own("20250305-120000-0001");
  answer({fakes::CloudReply::busy(401), fakes::CloudReply::json(200, R"({"svar":"Ja."})")});
  auto got = ask("budsjettet?");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->svar, "Ja.");
  ASSERT_EQ(sent().size(), 2u);
  // The retry repeats the same body, so the excerpts and the question can't change between the two
  // tries.
  EXPECT_EQ(sent()[0].request.body, sent()[1].request.body);
  cloud_.clear();
  // One scripted refusal answers both requests here. The second one ends the question with konto
  // instead of starting a third try.
  answer({fakes::CloudReply::busy(401)});
  got = ask("budsjettet?");
  EXPECT_EQ(got.error(), "konto");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(MeetingChat, TheQuestionIsCutToAThousandCharacters) {
  own("20250305-120000-0001");
  answer({fakes::CloudReply::json(200, R"({"svar":"Ja."})")});
  // Eleven one-byte characters, then 1,489 of two bytes each. The limit counts characters: the cut
  // text holds 11 + 989 of them in 1,989 bytes, so a limit in bytes would fail here.
  std::string question = "budsjettet ";
  while (base::unicode::char_count(question) < 1500) question += "æ";
  ASSERT_TRUE(ask(question));
  const std::string sent_question = sent_body(0).find("sporsmal")->as_string();
  EXPECT_EQ(base::unicode::char_count(sent_question), 1000u);
  EXPECT_EQ(sent_question, std::string(base::unicode::truncate_chars(question, 1000)));
  EXPECT_EQ(ask(" \n\t ").error(), "tom");
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(MeetingChat, NothingIsSentWithoutTheCloudOrAHit) {
  own("20250305-120000-0001");
  answer({fakes::CloudReply::json(200, R"({"svar":"Ja."})")});
  // The meeting has no minutes, so there is no summary that could be taken as an excerpt when the
  // words don't match.
  EXPECT_EQ(ask("sommerfesten?").error(), "ingen_treff");
  vimse::update_app_settings([](vimse::AppSettings& s) { s.kvisl.sky.paa = false; });
  EXPECT_EQ(ask("budsjettet?").error(), "krever_sky");
  EXPECT_TRUE(sent().empty());
}

TEST_F(MeetingChat, ATeamRefreshThatNeverEndsDelaysTheAnswerByFiveSeconds) {
  own("20250305-120000-0001");
  answer({fakes::CloudReply::json(200, R"({"svar":"Ja."})")});
  // The sleep is far longer than the wait, so the lower bound shows that the refresh was waited
  // for, and the upper one that it was given up.
  set_team_refresh([](shell::App&) -> base::Task<void> { co_await base::sleep_for(std::chrono::hours(1)); });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ask("budsjettet?"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(5));
  // The rest of the question takes a moment; a loaded machine may stretch it.
  EXPECT_LT(took, std::chrono::seconds(9));
}

// Left out are 0002, whose step is tar_opp, and 0003, which has no owner; 0004 counts although
// it's still in the queue. It starts one second before 0001 and comes after it, newest first. The
// shared meeting comes last although it starts later than 0004.
TEST_F(MeetingChat, TheContextHoldsTheOwnMeetingsThenTheSharedMinutes) {
  own("20250305-120000-0001");
  own("20250305-120000-0002", R"({"steg":"tar_opp"})");
  write_meeting("20250305-120000-0003", R"({"steg":"ferdig"})", kMarch5);  // no owner: not this account's
  const fs::path named = own("20250305-120000-0004", R"({"steg":"i_ko"})",
                             "[S0001 ~00:00] Vi vedtok budsjettet.\n[S0002 ~00:10] Greit.\n[S0003 ~00:20] Ja.\n",
                             kMarch5 - 1000);
  // Speakers get their names in two steps: S0002 is andre-1, and andre-1 is Lise. The key deg
  // becomes Du, and S0003 has no entry, so its line gets no name.
  spit(named / "talere.json", R"({"versjon":1,"segmenter":{"S0001":"deg","S0002":"andre-1"},"andre":1})");
  spit(named / "talernavn.json", R"({"andre-1":"Lise"})");
  referat::Referat minutes = scripted_minutes(referat::Motor::lokal);
  minutes.kort = "Budsjettet er vedtatt.";
  spit(named / "referat.json", referat::minutes_json(minutes));
  mcp::TeamCache team;
  team.user_id = "user-1";
  mcp::TeamReferat shared;
  shared.id = "team:u2:m9";
  shared.forfatter = "Ola";
  shared.tittel = "Budsjettmøte";
  shared.startet = kMarch5;
  shared.deltakere = {"Ola", "Eva"};
  shared.oppgaver = {{"Sende budsjett", "Ola", ""}};
  team.referater.push_back(shared);
  mcp::write_team_cache(data_, team);

  auto got = context("budsjettet?");
  ASSERT_TRUE(got) << got.error();
  std::vector<std::string> ids;
  for (const auto& m : got->chat_moter) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"20250305-120000-0001", "20250305-120000-0004", "team:u2:m9"}));
  EXPECT_EQ(got->sky_klient.token, "tok-1");

  const SokMote& mine = got->chat_moter[1];
  EXPECT_EQ(mine.dato, "5. mars 2025");
  EXPECT_EQ(mine.startet, kMarch5 - 1000);
  // The name given to a speaker joins the participants, so a question about Lise can raise this
  // meeting too.
  EXPECT_EQ(mine.navn, (std::vector<std::string>{"Ada Berg", "Per", "Kari", "Lise"}));
  EXPECT_EQ(mine.transkript, (std::vector<std::string>{"Du: Vi vedtok budsjettet.", "Lise: Greit.", "Ja."}));
  EXPECT_EQ(mine.notater, "Husk budsjettmøtet.");
  EXPECT_EQ(mine.referat, (std::vector<std::string>{"## Kort fortalt", "Budsjettet er vedtatt.", ""}));
  EXPECT_TRUE(got->chat_moter[0].referat.empty()) << "no minutes: the rest still counts";

  const SokMote& theirs = got->chat_moter[2];
  EXPECT_EQ(theirs.navn, (std::vector<std::string>{"Ola", "Eva", "Ola"}));
  EXPECT_EQ(theirs.referat, (std::vector<std::string>{"## Oppgaver", "- Sende budsjett (Ola)", ""}));
  EXPECT_TRUE(theirs.transkript.empty());
  EXPECT_TRUE(theirs.notater.empty());
  // Hits refer to meetings by index, so the list mustn't be reordered or shortened after the
  // ranking.
  for (const SokTreff& hit : got->chat_utdrag) EXPECT_LT(hit.mote, got->chat_moter.size());
}

// The summary goes under the heading the ranking knows as a meeting's summary. Sections without
// content leave no heading, so empty minutes give no lines. A start too large for a calendar date
// gives an empty text.
TEST_F(MeetingChat, SharedMinutesWithASummary) {
  mcp::TeamReferat shared;
  shared.sammendrag = "Kort om budsjettet.";
  shared.beslutninger = {{"Vedtatt", "", "mai"}};
  EXPECT_EQ(shared_minutes(shared).referat,
            (std::vector<std::string>{"## Kort fortalt", "Kort om budsjettet.", "", "## Beslutninger", "- Vedtatt (mai)", ""}));
  EXPECT_TRUE(shared_minutes(mcp::TeamReferat{}).referat.empty());
  EXPECT_EQ(chat_meeting_date(std::numeric_limits<std::int64_t>::max()), "");
}

// An account without meetings gets the same code as a question that matches nothing.
TEST_F(MeetingChat, NoMeetingsAtAllFindNothing) { EXPECT_EQ(context("budsjettet?").error(), "ingen_treff"); }

}  // namespace
}  // namespace kvisl::mote::chat
