// A meeting's edits: the rules in memory, the checks in their order, what is written where, the
// recording's own copy, and the tray and the minutes sync told only of a folder change.
#include "base/json.hpp"
#include "4_product/mote/edits.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

using testing::MeetingsApp;
namespace fs = std::filesystem;
using testing::slurp;

// Repeats a whole character, which may take several bytes, so n counts characters and not bytes:
// chars(120, "ø") is 240 bytes long. The length limits tested with it are therefore limits in
// characters.
std::string chars(std::size_t n, std::string_view c) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += c;
  return s;
}

TEST(MeetingEdits, TheRulesInMemory) {
  MoteMeta base;
  base.tittel = "Gammel";
  base.deltakere = "Kari";
  base.mappe = "m_00000001";
  struct Case {
    const char* what;
    MoteEndring change;
    std::string tittel, deltakere;
    std::optional<std::string> mappe;
  };
  // The change is filled in the order title, participants, notes, folder; {} is a value not given,
  // while "" is given and empty. Participants: one space and 4999 letters make 5000 characters,
  // cut to 4000, so the kept leading space leaves room for 3999. The text with controls needs its
  // length of 38 bytes spelled out because it holds a zero byte, where a plain literal would end.
  const std::vector<Case> cases = {
      {"nothing given", {}, "Gammel", "Kari", "m_00000001"},
      {"a title of spaces keeps the old one", {"   ", "Ola", {}, {}}, "Gammel", "Ola", "m_00000001"},
      {"a title trimmed, then cut", {"  " + chars(130, "ø") + " ", {}, {}, {}}, chars(120, "ø"), "Kari", "m_00000001"},
      {"participants cut, untrimmed", {{}, " " + chars(4999, "é"), {}, {}}, "Gammel", " " + chars(3999, "é"), "m_00000001"},
      {"empty participants", {{}, "", {}, {}}, "Gammel", "", "m_00000001"},
      // Each name on its one line, as titles and speakers: separators and controls a space, a
      // direction override gone; the lines between names stay.
      {"participants on their lines",
       {{}, std::string("Ada\u2028Lovelace\r\nBo\u202E Ek\nCy\u0085Dal\vEe\0Fa", 38), {}, {}},
       "Gammel",
       "Ada Lovelace\nBo Ek\nCy Dal Ee Fa",
       "m_00000001"},
      {"an empty folder leaves it", {{}, {}, {}, ""}, "Gammel", "Kari", std::nullopt},
      {"another folder", {{}, {}, "Notater", "team:x"}, "Gammel", "Kari", "team:x"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of base, so no case sees what an earlier one changed.
    MoteMeta m = base;
    apply_mote_endring(m, c.change);
    EXPECT_EQ(m.tittel, c.tittel) << c.what;
    EXPECT_EQ(m.deltakere, c.deltakere) << c.what;
    EXPECT_EQ(m.mappe, c.mappe) << c.what;
  }
}

// Both JSON forms are accepted: an array in field order and an object by key. Null reads as not
// given, "" as given and empty, which for the folder means taking the meeting out. An unknown key
// is passed over, but a wrong type or a repeated key refuses the whole change.
TEST(MeetingEdits, TheChangeAsThePageSendsIt) {
  auto positional = base::json::from_str<MoteEndring>(R"(["T", null, "N", ""])");
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_EQ(positional->tittel, "T");
  EXPECT_FALSE(positional->deltakere);
  EXPECT_EQ(positional->notater, "N");
  EXPECT_EQ(positional->mappe, "");
  auto other = base::json::from_str<MoteEndring>(R"({"tittel":"T","ukjent":1})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->tittel, "T");
  EXPECT_FALSE(base::json::from_str<MoteEndring>(R"({"tittel":5})"));
  EXPECT_FALSE(base::json::from_str<MoteEndring>(R"({"tittel":"a","tittel":"b"})"));
  auto text = base::json::from_str<MoteEndring>(R"("tittel")");
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().to_string().find("struct MoteEndring"), std::string::npos) << text.error().to_string();
}

// Starts each test with one finished meeting outside any folder and one folder, "Salg", on disk.
// Tests steer the team checks by setting the readers in team_ before they call change.
class MeetingChange : public MeetingsApp {
 protected:
  void SetUp() override {
    MeetingsApp::SetUp();
    // The empty last argument replaces the fixture's default folder member, so meta.json has no
    // "mappe" at first.
    dir_of_meeting_ = write_meeting(kId, R"({"steg":"ferdig"})", 1, "");
    auto lock = folders_lock().lock();
    ASSERT_TRUE(write_folders(data_, {{"m_00000001", "Salg", 1}}));
  }
  void TearDown() override {
    // The recording slot is reached through a free function and is not part of the app, so it
    // would outlive this test. Emptying it keeps one test's recording from the next; on an empty
    // slot the call just finds nothing.
    take_recording_meeting();
    MeetingsApp::TearDown();
  }
  base::Result<MoteMeta, std::string> change(const std::string& id, MoteEndring e) {
    return apply_meeting_change(*app_, id, e, team_);
  }
  static constexpr const char* kId = "20250601-101500";
  fs::path dir_of_meeting_;
  TeamAccess team_;
};

// Most cases carry a valid title and notes beside the one bad value, so a write made before the
// checks were through would show in meta.json, notater.txt or the events.
TEST_F(MeetingChange, RefusalsChangeNothing) {
  const std::string before = slurp(dir_of_meeting_ / "meta.json");
  struct Case {
    const char* what;
    std::string id;
    MoteEndring change;
    std::string error;
  };
  mcp::TeamCache teams;
  // The third value is the right the user has in the folder: "les" is refused, while "skriv"
  // passes on to the sharing check.
  teams.mapper.push_back({"team:les", "Lesere", "les", 0});
  teams.mapper.push_back({"team:skriv", "Skrivere", "skriv", 0});
  // The id with slashes has 15 characters, as many as kId, so its length alone can't be what
  // refuses it. Sharing is off for all the cases, yet "team:les" gives ingen_tilgang: the right to
  // write is checked before sharing, and krever_synk is reached only with a writable folder.
  const std::vector<Case> cases = {
      {"an id of 9 characters", "202506011", {"T", {}, "notes", {}}, "ugyldig"},
      {"an id with a slash", "2025/06/01-1015", {"T", {}, "notes", {}}, "ugyldig"},
      {"no folder on disk", "20250601-999999", {"T", {}, "notes", {}}, "ugyldig"},
      {"a folder deleted meanwhile", kId, {"T", {}, "notes", "m_00000009"}, "ugyldig"},
      {"a team folder not in the list", kId, {"T", {}, "notes", "team:annen"}, "ingen_tilgang"},
      {"a team folder without the right to write", kId, {"T", {}, "notes", "team:les"}, "ingen_tilgang"},
      {"a writable team folder, sharing off", kId, {"T", {}, "notes", "team:skriv"}, "krever_synk"},
  };
  team_.read_team_list = [&](const fs::path&, const std::optional<std::string>&) { return teams; };
  for (const Case& c : cases) {
    auto changed = change(c.id, c.change);
    ASSERT_FALSE(changed) << c.what;
    EXPECT_EQ(changed.error(), c.error) << c.what;
  }
  EXPECT_EQ(slurp(dir_of_meeting_ / "meta.json"), before);
  EXPECT_FALSE(fs::exists(dir_of_meeting_ / "notater.txt"));
  EXPECT_TRUE(events().empty());

  // Signed out, no team list is found at all.
  team_ = TeamAccess{};
  // The same folder got krever_synk above. Without a list its right can't be found, so the earlier
  // check refuses it first.
  EXPECT_EQ(change(kId, {{}, {}, {}, "team:skriv"}).error(), "ingen_tilgang");
  // With sharing on the team folder takes the meeting.
  team_.read_team_list = [&](const fs::path&, const std::optional<std::string>&) { return teams; };
  // Sharing is the one difference from the case refused with krever_synk. The list reader had to
  // be set again too, since team_ was replaced as a whole.
  team_.read_mcp_tilstand = [](const fs::path&) { return mcp::McpTilstand{.synk = true}; };
  ASSERT_TRUE(change(kId, {{}, {}, {}, "team:skriv"}));
  EXPECT_EQ(read_meeting_meta(dir_of_meeting_).value().mappe, "team:skriv");
}

TEST_F(MeetingChange, WhatIsWrittenAndWhoIsTold) {
  // Only the notes: meta.json written again unchanged, the pages told, the tray not.
  auto notes = change(kId, {{}, {}, chars(200'005, "å"), {}});
  ASSERT_TRUE(notes) << notes.error();
  // The notes are cut at 200,000 characters, here 400,000 bytes, without an error to the caller.
  EXPECT_EQ(slurp(dir_of_meeting_ / "notater.txt"), chars(200'000, "å"));
  // The event carries the same record that the caller gets back. Reading events() also empties the
  // list, so the next comparison sees only what the next change sends.
  EXPECT_EQ(events(), std::vector<std::string>{"kvisl-mote " + meeting_meta_json(*notes)});

  // A folder given, also empty: the tray follows.
  auto moved = change(kId, {" Budsjett ", "Kari, Ola", {}, "m_00000001"});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->tittel, "Budsjett");
  EXPECT_EQ(read_meeting_meta(dir_of_meeting_).value(), *moved);
  EXPECT_EQ(events(), (std::vector<std::string>{"kvisl-mote " + meeting_meta_json(*moved), "tray"}));
  auto out = change(kId, {{}, {}, {}, ""});
  ASSERT_TRUE(out);
  // An empty folder is stored as no folder at all, not as an empty string.
  EXPECT_FALSE(out->mappe);
  EXPECT_EQ(events().back(), "tray");

  // A meta.json that no longer reads: the notes are written, the change is refused.
  testing::spit(dir_of_meeting_ / "meta.json", "{");
  EXPECT_EQ(change(kId, {"X", {}, "nye", {}}).error(), "lagre_feil");
  // Shows the order of the writes: the notes go to disk before the change fails on meta.json and
  // are not rolled back. A caller that gets lagre_feil can't assume that nothing was saved.
  EXPECT_EQ(slurp(dir_of_meeting_ / "notater.txt"), "nye");
}

TEST_F(MeetingChange, TheRecordingsOwnCopyChangesToo) {
  MoteMeta recording = read_meeting_meta(dir_of_meeting_).value();
  // Gives the copy in memory another status than the "ferdig" on disk, so the test can tell an
  // edited copy from one overwritten with the record from disk.
  recording.status = TarOpp{};
  // The guard lasts only to the end of this statement, which frees the slot for the change below,
  // as that has to update the same copy. The block after it drops its guard for the same reason.
  recording_meeting().lock()->emplace().meta = recording;
  ASSERT_TRUE(change(kId, {"Under opptak", "Kari", {}, "m_00000001"}));
  {
    auto slot = recording_meeting().lock();
    EXPECT_EQ((*slot)->meta.tittel, "Under opptak");
    EXPECT_EQ((*slot)->meta.deltakere, "Kari");
    EXPECT_EQ((*slot)->meta.mappe, "m_00000001");
    // Title, participants and folder are changed inside the copy and its status stays; taking over
    // the record from disk would have ended the recording here.
    EXPECT_EQ((*slot)->meta.status, Status(TarOpp{}));
  }
  EXPECT_EQ(read_meeting_meta(dir_of_meeting_).value().tittel, "Under opptak");
  // Another meeting's change leaves the recording's copy alone.
  write_meeting("20250601-111111", R"({"steg":"ferdig"})", 2, "");
  ASSERT_TRUE(change("20250601-111111", {"Annet", {}, {}, {}}));
  EXPECT_EQ(recording_meeting().lock()->value().meta.tittel, "Under opptak");
  // Whoever takes the meeting owns it; a second taker finds nothing.
  EXPECT_TRUE(take_recording_meeting());
  EXPECT_FALSE(take_recording_meeting());
}

}  // namespace
}  // namespace kvisl::mote
