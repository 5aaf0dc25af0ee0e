// One meeting as its page shows it, from seeded folders: the three cases of no answer, a folder
// with meta.json only, the languages, the facts line, the participants and notes, the upgraded
// minutes with their copy text and reading time, and the transcript with its speakers.
#include <cmath>
#include <ctime>

#include "4_product/mote/detail.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/tests/meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::spit;
using Lines = std::vector<std::string>;

constexpr const char* kId = "20250305-140500-ab12";
// Milliseconds. Oslo is one hour ahead of UTC on this date, so the page shows 14.05, the same
// clock time as in kId.
constexpr std::int64_t kStart = 1741179900000;  // 2025-03-05 13:05 UTC

// Keeps empty lines, and a text with n line breaks gives n + 1 entries: "a\n" becomes "a" and "".
// A stray line break at the end of a text therefore fails a comparison.
Lines split(const std::string& text) {
  Lines out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t cut = text.find('\n', from);
    out.push_back(text.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
    if (cut == std::string::npos) return out;
    from = cut + 1;
  }
}

class MeetingDetail : public testing::MeetingsApp {
 protected:
  // The expected texts hold local clock times, so the zone is fixed for the test. TZ belongs to
  // the whole process, and tzset makes the C library take up the new value; TearDown does the same
  // in reverse.
  void SetUp() override {
    MeetingsApp::SetUp();
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "Europe/Oslo", 1);
    ::tzset();
  }
  void TearDown() override {
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    MeetingsApp::TearDown();
  }
  // Writes the record anew on each call and leaves the folder's other files alone. The text in
  // more is pasted as raw JSON right after the status object, so it has to begin with a comma. The
  // default 95 seconds shows as 2 min.
  fs::path seed(double varighet_s = 95, const std::string& more = "") {
    fs::create_directories(meeting(kId));
    spit(meeting(kId) / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"Budsjett","startet":{},"varighet_s":{},"status":{{"steg":"ferdig"}}{}}})",
                     kId, kStart, varighet_s, more));
    return meeting(kId);
  }
  static void language(const std::string& lang) {
    vimse::update_app_settings([&](vimse::AppSettings& s) { s.app_language = lang; });
  }
  // Empty when TZ was not set at all, so that TearDown removes the variable instead of leaving it
  // set to an empty text.
  std::optional<std::string> old_tz_;
};

TEST_F(MeetingDetail, NoAnswerForARefusedIdOrAMissingRecord) {
  seed();
  // One id too short, one too long, one with an underscore and one that would climb out of the
  // meetings folder. A meeting is seeded first, so the refusals do not come from an empty store.
  for (const std::string& id : {std::string(9, 'a'), std::string(41, 'a'), std::string("20250305_140500"), std::string("../moter")})
    EXPECT_EQ(build_meeting_detail(data_, id), std::nullopt) << id;
  fs::create_directories(meeting("20250305-150000-0000"));
  EXPECT_EQ(build_meeting_detail(data_, "20250305-150000-0000"), std::nullopt) << "no meta.json";
  spit(meeting("20250305-150000-0000") / "meta.json", "{");
  EXPECT_EQ(build_meeting_detail(data_, "20250305-150000-0000"), std::nullopt) << "meta.json unreadable";
  EXPECT_TRUE(build_meeting_detail(data_, std::string(40, 'a')) == std::nullopt) << "valid id, no folder";
}

TEST_F(MeetingDetail, AFolderWithMetaOnly) {
  language("nb");
  // Names are split at commas and line breaks, trimmed, and dropped when blank, which leaves three
  // of the five pieces here.
  const fs::path dir = seed(95, R"(,"deltakere":"Ada,Tor\n  Eli  ,, ")");
  const auto detail = build_meeting_detail(data_, kId);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->meta, read_meeting_meta(dir).value());
  EXPECT_EQ(detail->referat, std::nullopt);
  EXPECT_EQ(detail->kopi, "");
  EXPECT_EQ(detail->notater, "");
  EXPECT_TRUE(detail->transkript.empty());
  EXPECT_TRUE(detail->talere.empty());
  // Zero stands for no minutes at all; minutes that exist but are empty count as one minute, as
  // the later tests show.
  EXPECT_EQ(detail->lesetid_min, 0u);
  EXPECT_EQ(detail->tilbakemelding, std::nullopt);
  EXPECT_EQ(split(detail->markdown),
            (Lines{"# Budsjett", "", "5. mars 2025 kl. 14.05 · 2 min", "Deltakere: Ada, Tor, Eli"}));
  // Every key is sent, the absent ones as null, in the page's order.
  const std::string json = base::json::to_string(*detail);
  EXPECT_EQ(json.rfind(R"({"meta":{"id":")", 0), 0u) << json;
  EXPECT_NE(json.find(R"(},"referat":null,"kopi":"","notater":"","transkript":[],"markdown":")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(","talere":[],"lesetid_min":0,"tilbakemelding":null})"), std::string::npos) << json;
}

TEST_F(MeetingDetail, TheFactsLineByLanguageLengthFolderAndParticipants) {
  spit(data_ / "moter" / "mapper.json", R"([{"id":"m_0000abcd","navn":"Salg","opprettet":1}])");
  struct Case {
    const char* language;
    double varighet_s;
    const char* more;
    // The whole markdown, not just its start: with a record alone there is nothing after the facts
    // and the participants, so the lists are compared in full.
    Lines head;
  };
  // NB, nn-NO and no give Norwegian; n, sv and the empty setting give English. Lengths round to
  // the nearest minute and vanish below half of one: 29 s shows nothing, 30 s gives 1 min, 89 s
  // still 1 and 90 s gives 2. A folder id missing from mapper.json is left out, and so is a
  // participant list made of separators alone.
  const Case cases[] = {
      {"NB", 95, R"(,"mappe":"m_0000abcd")", {"# Budsjett", "", "5. mars 2025 kl. 14.05 · 2 min · Salg"}},
      {"nn-NO", 29, "", {"# Budsjett", "", "5. mars 2025 kl. 14.05"}},
      {"no", 30, "", {"# Budsjett", "", "5. mars 2025 kl. 14.05 · 1 min"}},
      {"n", 89, "", {"# Budsjett", "", "5 March 2025, 14:05 · 1 min"}},
      {"en", 90, R"(,"mappe":"m_ffffffff")", {"# Budsjett", "", "5 March 2025, 14:05 · 2 min"}},
      {"sv", 0, R"(,"deltakere":" ,\n, ")", {"# Budsjett", "", "5 March 2025, 14:05"}},
      {"", 3600, R"(,"deltakere":"Ada")", {"# Budsjett", "", "5 March 2025, 14:05 · 60 min", "Participants: Ada"}},
      // A record from before the one-line rule: the override would turn the rest of the line.
      {"en", 0, R"(,"deltakere":"Ada\u202E Lovelace\u2028Sr\nBo\u000bEk")",
       {"# Budsjett", "", "5 March 2025, 14:05", "Participants: Ada Lovelace Sr, Bo Ek"}},
  };
  for (const Case& c : cases) {
    language(c.language);
    seed(c.varighet_s, c.more);
    const auto detail = build_meeting_detail(data_, kId);
    ASSERT_TRUE(detail) << c.language;
    EXPECT_EQ(split(detail->markdown), c.head) << c.language << " " << c.varighet_s;
  }
}

TEST_F(MeetingDetail, NotesMinutesTranscriptAndSpeakers) {
  language("nb");
  // The record names a folder, but this test writes no mapper.json, so the facts line expected
  // below ends at the length.
  const fs::path dir = seed(95, R"(,"mappe":"m_0000abcd")");
  // The notes field returns the file as it is, blanks included; the trimming belongs to the
  // markdown.
  spit(dir / "notater.txt", " \n\t\n");
  auto detail = build_meeting_detail(data_, kId);
  EXPECT_EQ(detail->notater, " \n\t\n");
  EXPECT_EQ(detail->markdown.find("Notater"), std::string::npos) << "blank notes give no block";

  spit(dir / "notater.txt", "  Husk kaffe\nog kake  \n");
  // Minutes of version 0 with only the lists.
  spit(dir / "referat.json",
       R"({"sammendrag":"Vi møttes. Vi vedtok budsjettet.","beslutninger":[{"type":"beslutning","tekst":"Budsjettet vedtas",)"
       R"("hvem":"","frist":"","sitat":"","sitat_status":"eksakt","kilde_segment":"S0001","tid":"00:00","flagg":[]}],)"
       R"("oppgaver":[],"poeng":[],"logg":{}})");
  // The second line has no time on purpose. It must stay in the transcript with an empty time,
  // which the markdown prints as "[]".
  spit(dir / "transkript.txt", "[S0001 ~00:00] Vi vedtar budsjettet.\n[S0002] Takk.\n");
  spit(dir / "talere.json", R"({"segmenter":{"S0001":"andre","S0002":"deg"}})");
  spit(dir / "talernavn.json", R"({"andre":"Kari"})");
  spit(dir / "tilbakemelding.json", R"({"verdi":"ned","grunn":"feil_navn","motor":"lokal"})");
  // Kept to show that the upgrade to layout 2, which fills kort from sammendrag, happens in memory
  // and that reading a meeting does not rewrite its file.
  const std::string stored = testing::slurp(dir / "referat.json");
  detail = build_meeting_detail(data_, kId);
  ASSERT_TRUE(detail && detail->referat);
  EXPECT_EQ(detail->referat->oppsett, 2u);
  EXPECT_EQ(detail->referat->kort, "Vi møttes. Vi vedtok budsjettet.");
  EXPECT_EQ(testing::slurp(dir / "referat.json"), stored) << "the file keeps version 0";
  // The copy text has the date without the clock time and a plain address where the markdown has a
  // link. The empty task and point lists get no heading.
  EXPECT_EQ(split(detail->kopi), (Lines{"Budsjett (5. mars 2025)", "", "Kort fortalt", "Vi møttes. Vi vedtok budsjettet.", "",
                                        "Beslutninger", "- ✓ Budsjettet vedtas", "",
                                        "KI-utkast laget av Kvisla · kvisla.brattelidan.no"}));
  EXPECT_EQ(split(detail->markdown),
            (Lines{"# Budsjett", "", "5. mars 2025 kl. 14.05 · 2 min", "", "## Notater", "Husk kaffe", "og kake", "",
                   "## Kort fortalt", "Vi møttes. Vi vedtok budsjettet.", "", "## Beslutninger", "- ✓ Budsjettet vedtas",
                   "", "## Transkripsjon", "[00:00] Vi vedtar budsjettet.", "[] Takk.", "",
                   "_KI-utkast laget av Kvisla · [kvisla.brattelidan.no](https://kvisla.brattelidan.no?kilde=referat)_"}))
      << detail->markdown;
  EXPECT_EQ(detail->transkript, (std::vector<Replikk>{{"00:00", "Vi vedtar budsjettet.", "S0001", "andre"},
                                                       {"", "Takk.", "S0002", "deg"}}));
  // The order is not that of speaking: deg comes first although andre has the first line. A
  // speaker without an entry in talernavn.json keeps an empty name.
  EXPECT_EQ(detail->talere, (std::vector<Taler>{{"deg", "", 0}, {"andre", "Kari", 1}}));
  EXPECT_EQ(detail->lesetid_min, 1u);
  ASSERT_TRUE(detail->tilbakemelding);
  EXPECT_EQ(detail->tilbakemelding->grunn, "feil_navn");

  // Current minutes with an empty layout: one minute, and a copy text of three lines.
  spit(dir / "referat.json", R"({"sammendrag":"","beslutninger":[],"oppgaver":[],"poeng":[],"logg":{},"oppsett":2})");
  detail = build_meeting_detail(data_, kId);
  EXPECT_EQ(detail->lesetid_min, 1u);
  EXPECT_EQ(split(detail->kopi), (Lines{"Budsjett (5. mars 2025)", "", "KI-utkast laget av Kvisla · kvisla.brattelidan.no"}));
  // Unreadable minutes count as none: the meeting still gets its answer, and the closing draft
  // line goes away together with the minutes.
  spit(dir / "referat.json", "{ broken");
  detail = build_meeting_detail(data_, kId);
  EXPECT_EQ(detail->referat, std::nullopt);
  EXPECT_EQ(detail->markdown.find("KI-utkast"), std::string::npos);
}

TEST(MeetingDetailParts, ReadingTimeDurationAndNonFiniteTimes) {
  // Builds a text of exactly n words, so the totals below can land on either side of a limit.
  const auto words = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? " ord" : "ord";
    return text;
  };
  referat::Referat r;
  r.oppsett = 2;
  EXPECT_EQ(reading_minutes(std::nullopt), 0u);
  EXPECT_EQ(reading_minutes(r), 1u);
  r.kort = words(150);
  r.tldr = words(500);  // not counted beside kort
  r.sammendrag = words(500);
  // 150 words in kort, 1 for the name and 49 for the step make 200, exactly one minute. The three
  // words of the deadline are not counted, or the total would pass the limit.
  r.neste_steg = {referat::Steg{"Tor", words(49), "fredag neste uke", "", "", ""}};
  EXPECT_EQ(reading_minutes(r), 1u) << "200 words";
  r.apne = {referat::Linje{}};
  // The line's own text is empty, so the single word under it is the 201st and starts a second
  // minute.
  r.apne[0].under = {"én"};
  EXPECT_EQ(reading_minutes(r), 2u) << "201 words";
  // Now 500 + 50 + 1 = 551 words, and a started minute counts as a whole one. The 500 words of
  // sammendrag stay out in this case too.
  r.kort.clear();
  EXPECT_EQ(reading_minutes(r), 3u) << "tldr when kort is empty: 551 words";
  r.seksjoner = {referat::Seksjon{"To ord", {referat::Linje{}}}};
  // The section title counts as well: 551 + 2 + 47 = 600, which is still three minutes because the
  // division comes out even.
  r.seksjoner[0].punkter[0].tekst = words(47);
  EXPECT_EQ(reading_minutes(r), 3u) << "600 words";

  // Long meetings stay in minutes, as 5400 s shows, and a negative or undefined length gives no
  // text instead of a wrong one.
  for (const auto& [seconds, text] : std::vector<std::pair<double, std::optional<std::string>>>{
           {29, std::nullopt}, {30, "1 min"}, {89, "1 min"}, {90, "2 min"}, {-120, std::nullopt},
           {std::nan(""), std::nullopt}, {5400, "90 min"}})
    EXPECT_EQ(duration_text(seconds), text) << seconds;

  MoteDetalj detail;
  detail.referat = referat::Referat{};
  // JSON has no way to write infinity or NaN, so both have to come out as null for the page to be
  // able to parse the answer.
  detail.referat->logg.total_s = std::numeric_limits<double>::infinity();
  detail.referat->logg.map_s = std::nan("");
  const std::string json = base::json::to_string(detail);
  EXPECT_NE(json.find(R"("map_s":null)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("total_s":null)"), std::string::npos) << json;
}

}  // namespace
}  // namespace kvisl::mote
