// The rows of the minutes upload: which meetings get one, the limits of each value, the start in
// UTC, the folder columns, and the fingerprint that tells an unchanged row.
#include "4_product/mcp/synk/synk_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/crypto.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The folder id in a meeting is this value behind "team:", while the row's `team_mappe_id` column
// holds it bare.
constexpr std::string_view kTeamUuid = "0b9f3c1e-1111-2222-3333-444455556666";

class SynkRowsTest : public ::testing::Test {
 protected:
  // The zone is pinned because the golden row holds local start times: `start_lokal` and the
  // notes' `start` end in "+00:00" only when local time is UTC. `tzset` makes the changed variable
  // take effect in this process.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dir_ = base::testing::scratch_test_dir("kvisl-mcp");
  }
  void TearDown() override { (void)vimse::testing::remove_scratch_data(dir_); }

  // A meeting without an owner gets "u1", the account `rows` builds for; a test that wants a
  // foreign meeting sets `eier` itself. The ASSERT leaves only this helper, so after a failed
  // write the test body still runs on and fails on its row counts too.
  void meeting(fixture::Meeting m) {
    if (!m.eier) m.eier = "u1";
    ASSERT_TRUE(fixture::write_meeting(dir_, m));
  }
  static fixture::Minutes minutes(std::string summary = "Kort") { return fixture::Minutes{.sammendrag = std::move(summary)}; }
  // Writes a cache with one folder, "Salg". `stotter` decides whether rows carry the
  // `team_mappe_id` key at all, `rolle` whether that key gets a value.
  void team(bool stotter, std::optional<std::string> rolle) {
    TeamCache cache;
    cache.user_id = "u1";
    cache.stotter = stotter;
    cache.mapper = {{"team:" + std::string(kTeamUuid), "Salg", std::move(rolle), 3}};
    write_team_cache(dir_, cache);
  }
  // Builds from the files on each call, so a test can change the team cache between two calls and
  // compare the results.
  std::vector<UploadRow> rows(bool transcripts = false) { return build_upload_rows(dir_, "u1", transcripts); }
  // An absent key and a key holding null both come back as a null Value. A test that must tell
  // them apart calls `find` on the row object. The reference points into `row`, so it must not
  // outlive it.
  static const Value& at(const UploadRow& row, std::string_view key) {
    static const Value missing;
    const Value* v = row.row_object.find(key);
    return v != nullptr ? *v : missing;
  }
  fs::path dir_;
};

TEST_F(SynkRowsTest, OnlyFinishedMeetingsWithMinutesGetARowNewestFirst) {
  meeting({.id = "mote-ferdig-a", .tittel = "A", .startet = 1000, .referat = minutes()});
  meeting({.id = "mote-ferdig-b", .tittel = "B", .startet = 2000, .referat = minutes()});
  // This meeting and the next two are newer than both expected ones, each with one reason to be
  // left out: its status, no minutes, another owner. One that slipped through would stand first in
  // the list.
  meeting({.id = "mote-skriver-1", .tittel = "C", .startet = 3000, .status = "skriver", .referat = minutes()});
  meeting({.id = "mote-uten-ref", .tittel = "D", .startet = 4000});
  meeting({.id = "mote-annen-eier", .tittel = "E", .startet = 5000, .eier = "u2", .referat = minutes()});
  std::vector<std::string> ids;
  for (const auto& row : rows()) ids.push_back(row.mote_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mote-ferdig-b", "mote-ferdig-a"}));
}

TEST_F(SynkRowsTest, ValuesAreCutInCharactersAndTheStartIsWrittenInUtc) {
  std::string participants;
  for (int i = 0; i < 250; ++i) participants += "Deltaker " + std::to_string(i) + "\n";
  std::string title;
  // 300 characters of two bytes each are 600 bytes. The cut to 200 characters leaves 400 bytes; a
  // cut counted in bytes would leave 200 bytes, or 100 characters.
  for (int i = 0; i < 300; ++i) title += "ø";
  meeting({.id = "mote-lang-tittel", .tittel = title, .startet = 1500, .deltakere = participants, .referat = minutes()});
  meeting({.id = "mote-epoken-null", .tittel = "Null", .startet = 0, .referat = minutes()});
  const auto all = rows();
  ASSERT_EQ(all.size(), 2u);
  const UploadRow& long_one = all[0];
  EXPECT_EQ(at(long_one, "deltakere").size(), 200u);
  // The first 200 of the 250 names are kept in order, numbers 0 to 199.
  EXPECT_EQ(at(long_one, "deltakere").as_array().back().as_string(), "Deltaker 199");
  EXPECT_EQ(base::unicode::char_count(at(long_one, "tittel").as_string()), 200u);
  EXPECT_EQ(at(long_one, "tittel").as_string().size(), 400u);  // two bytes a character
  EXPECT_EQ(at(long_one, "notat").find("title")->as_string(), title);  // the notes are never cut
  // Milliseconds are written only when they are not zero: 1500 gives "01.500", while a start of 0
  // gives plain "00" and is still a valid start, not a missing one.
  EXPECT_EQ(at(long_one, "startet").as_string(), "1970-01-01T00:00:01.500+00:00");
  EXPECT_EQ(at(all[1], "startet").as_string(), "1970-01-01T00:00:00+00:00");

  // Negative times must round down: -1 ms is second -1 plus 999 ms, hence 23:59:59.999 of the day
  // before. The 7 ms case checks the padding to three digits, and the last value is the first
  // millisecond of year 10000, which gives an empty text.
  const std::pair<std::int64_t, std::string_view> starts[] = {
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {1741941000000, "2025-03-14T08:30:00+00:00"},
      {1741941000007, "2025-03-14T08:30:00.007+00:00"},
      {253402300800000, ""},  // past year 9999
  };
  for (const auto& [ms, text] : starts) EXPECT_EQ(upload_start_text(ms), text) << ms;
}

TEST_F(SynkRowsTest, TheFolderColumnsFollowTheFolderListAndTheTeamCache) {
  // Only "m_0000aaaa" is in the list, so the second meeting points to a folder that no longer has
  // a name. The falling start times make the row indexes 0 to 3 follow the order of writing.
  ASSERT_TRUE(fixture::write_folders(dir_, {{"m_0000aaaa", "Styret"}}));
  const std::string team_id = "team:" + std::string(kTeamUuid);
  meeting({.id = "mote-i-mappe-1", .tittel = "A", .startet = 4000, .mappe = "m_0000aaaa", .referat = minutes()});
  meeting({.id = "mote-borte-mappe", .tittel = "B", .startet = 3000, .mappe = "m_0000bbbb", .referat = minutes()});
  meeting({.id = "mote-i-team-1", .tittel = "C", .startet = 2000, .mappe = team_id, .referat = minutes()});
  meeting({.id = "mote-uten-mappe", .tittel = "D", .startet = 1000, .referat = minutes()});

  team(true, "les");
  auto with_team = rows();
  ASSERT_EQ(with_team.size(), 4u);
  EXPECT_EQ(at(with_team[0], "mappe_navn"), Value("Styret"));
  EXPECT_EQ(at(with_team[0], "team_mappe_id"), Value());
  // The unknown folder's id is still sent; only its name becomes null.
  EXPECT_EQ(at(with_team[1], "mappe"), Value("m_0000bbbb"));
  EXPECT_EQ(at(with_team[1], "mappe_navn"), Value());
  EXPECT_EQ(at(with_team[2], "team_mappe_id"), Value(kTeamUuid));
  EXPECT_EQ(at(with_team[2], "mappe_navn"), Value("Salg"));
  EXPECT_EQ(at(with_team[3], "mappe"), Value());
  // `at` would give null for a missing key as well, so `find` proves that the key is there,
  // holding null, for a meeting outside any team folder.
  EXPECT_TRUE(with_team[3].row_object.find("team_mappe_id") != nullptr);

  // A folder without a role is named but is no team folder of the row.
  team(true, std::nullopt);
  EXPECT_EQ(at(rows()[2], "team_mappe_id"), Value());
  EXPECT_EQ(at(rows()[2], "mappe_navn"), Value("Salg"));

  // A back end without team folders: the key is absent, and the fingerprint tells.
  team(false, "les");
  // The role is still "les" here, so the support flag alone removes the key.
  auto without = rows();
  for (const auto& row : without) EXPECT_EQ(row.row_object.find("team_mappe_id"), nullptr) << row.mote_id;
  // The differing fingerprint is what makes the upload send these rows again once the back end's
  // support for team folders changes.
  EXPECT_NE(without[2].fingerprint, with_team[2].fingerprint);
}

TEST_F(SynkRowsTest, TheTranscriptSwitchChangesTheFingerprintAndUnchangedFilesKeepIt) {
  meeting({.id = "mote-med-tekst", .tittel = "A", .startet = 2000, .referat = minutes(), .transkript = "Hei på deg."});
  meeting({.id = "mote-uten-tekst", .tittel = "B", .startet = 1000, .referat = minutes()});
  const auto plain = rows(false);
  // A second build over the same files must give the same fingerprints; anything that varied
  // between builds, such as the current time, would make every run send every row again.
  const auto twice = rows(false);
  const auto with = rows(true);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].fingerprint, twice[0].fingerprint);
  EXPECT_EQ(plain[1].fingerprint, twice[1].fingerprint);
  EXPECT_EQ(at(plain[0], "transkript"), Value());
  EXPECT_EQ(at(with[0], "transkript"), Value("Hei på deg."));
  EXPECT_NE(with[0].fingerprint, plain[0].fingerprint);
  EXPECT_EQ(with[1].fingerprint, plain[1].fingerprint);  // no transcript to read: null either way
  // The hash covers the serialized text, so key order and number format count as much as the
  // values do.
  for (const auto& row : with) EXPECT_EQ(row.fingerprint, base::sha256_hex(base::json::to_string(row.row_object)));
}

// One row's whole text, and its fingerprint as `sha256sum` gives it for that text.
constexpr std::string_view kGoldenText =
    R"({"deltakere":["Kari","Ola"],"mappe":null,"mappe_navn":null,"mote_id":"mote-gull-0001",)"
    R"("notat":{"decisions":[{"owner":"Kari","text":"Kjøpe"}],"duration_min":31,"folder":null,)"
    R"("id":"mote-gull-0001","main_points":[],)"
    R"("note":"Draft notes made by Kvisla from a recording on the user's Mac. Check before relying on them.",)"
    R"("participants":["Kari","Ola"],"start":"2025-03-14T08:30:00+00:00","status":"done",)"
    R"("summary":"Vi ble enige.","tasks":[],"title":"Plan «vår»"},"sammendrag":"Vi ble enige.",)"
    R"("start_lokal":"2025-03-14T08:30:00+00:00","startet":"2025-03-14T08:30:00.250+00:00",)"
    R"("tittel":"Plan «vår»","transkript":null,"user_id":"u1","varighet_min":31})";
// printf '%s' "$text" | sha256sum
constexpr std::string_view kGoldenSha = "a7f799957891af35a2afa7c8f60a8b3e590795cfd9079d9f876285e51c1f66e1";

TEST_F(SynkRowsTest, TheGoldenRowAndItsFingerprint) {
  // The 1830 s round up from 30.5 to 31 minutes, and "Kari, Ola" is split at the comma and
  // trimmed. Of the start's 250 ms, `startet` keeps the fraction and `start_lokal` drops it. No
  // team cache is written, so the text has no `team_mappe_id` key.
  meeting({.id = "mote-gull-0001",
           .tittel = "Plan «vår»",
           .startet = 1741941000250,
           .varighet_s = 1830.0,
           .deltakere = "Kari, Ola",
           .referat = fixture::Minutes{.sammendrag = "Vi ble enige.",
                                       .beslutninger = {{.tekst = "Kjøpe", .hvem = "Kari"}}}});
  const auto all = rows();
  ASSERT_EQ(all.size(), 1u);
  // A change to this text alters the fingerprints already stored in `mcp/synk.json`, and the next
  // run then sends the affected rows again.
  EXPECT_EQ(base::json::to_string(all[0].row_object), kGoldenText);
  // The expected hash was computed outside the program, so it also catches a change in
  // `sha256_hex` itself, which a comparison using that same function would miss.
  EXPECT_EQ(all[0].fingerprint, kGoldenSha);
}

}  // namespace
}  // namespace kvisl::mcp
