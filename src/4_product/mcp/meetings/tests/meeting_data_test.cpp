/*
 * Checks what the meeting readers return for files laid out under dir_, and how the list line and
 * the notes built from them look as JSON. Well-formed meetings go through the fixture writers,
 * while damaged or oddly shaped files are put down byte for byte. The tables of file texts rewrite
 * one path and read it again, so refused input shows up as an empty or absent result. The exact
 * JSON texts pin key order as well as values, and the expected start text holds only where local
 * time is an hour ahead of UTC on that date.
 */
#include "4_product/mcp/meetings/meeting_data.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/meetings/tools/store_test.hpp"
#include "base/time_text.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

constexpr std::int64_t kMarch14At0830Utc = 1741941000000;

class MeetingDataTest : public fixture::OsloStoreTest {
 protected:
  // Bypasses the store's writers, so the text may be broken JSON, repeat a member or hold invalid
  // UTF-8. An existing file is replaced, and the temporary stream closes at the end of its
  // statement, so the next read sees the whole text.
  void raw(const fs::path& rel, std::string_view text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  // Keeps the order stored_meetings gives, so comparing against a vector checks both which
  // meetings show and their newest-first order.
  std::vector<std::string> ids(const std::optional<std::string>& owner) {
    std::vector<std::string> out;
    for (const auto& m : stored_meetings(dir_, owner)) out.push_back(m.meta.id);
    return out;
  }
};

TEST_F(MeetingDataTest, TheOwnerRuleShowsTheActiveOwnersMeetingsOrOnlyUnmarkedOnes) {
  meeting({.id = "mote-eier-1", .tittel = "A", .startet = 3000, .eier = "u1"});
  meeting({.id = "mote-eier-2", .tittel = "B", .startet = 2000, .eier = "u2"});
  meeting({.id = "mote-uten-eier", .tittel = "C", .startet = 1000});
  raw("moter/mote-eier-1/eier", "u1\n");  // a trimmed marker still matches
  // Marked for u1 but unparsable: listed_meeting gives none before the owner rule is asked, so the
  // meeting is missing from u1's list too.
  raw("moter/mote-skadet/meta.json", "{not json");
  raw("moter/mote-skadet/eier", "u1");
  EXPECT_EQ(ids("u1"), std::vector<std::string>{"mote-eier-1"});
  EXPECT_EQ(ids(std::nullopt), std::vector<std::string>{"mote-uten-eier"});
  // Refused for different reasons: the first belongs to u2, the second passes the owner rule but
  // has no readable record, and the third is a path that names no meeting folder.
  EXPECT_FALSE(owned_meeting(dir_, "u1", "mote-eier-2"));
  EXPECT_FALSE(owned_meeting(dir_, "u1", "mote-skadet"));
  EXPECT_FALSE(owned_meeting(dir_, "u1", "../mote-eier-1"));
  EXPECT_TRUE(owned_meeting(dir_, "u1", "mote-eier-1"));

  // Markers inside meeting folders make nobody active; that comes from the separate owner state
  // file, which is first written on the next line.
  EXPECT_EQ(active_owner(dir_), std::nullopt);
  ASSERT_TRUE(fixture::write_active_owner(dir_, "u1"));
  EXPECT_EQ(active_owner(dir_), "u1");
}

TEST_F(MeetingDataTest, TheFolderListTakesThreeFormsAndOneBadEntryEmptiesIt) {
  const std::vector<Folder> two{{"m_00000001", "Salg"}, {"m_00000002", "Drift"}};
  // Members other than id, name and navn are skipped, so opprettet does no harm. The name and navn
  // keys fill the same slot in folder_entry, so an entry with both counts as a repeat and empties
  // the list, even though the entry before it was good.
  const struct {
    const char* text;
    std::vector<Folder> expected;
  } cases[] = {
      {R"([{"id":"m_00000001","navn":"Salg","opprettet":1},{"id":"m_00000002","navn":"Drift"}])", two},
      {R"({"versjon":2,"mapper":[{"id":"m_00000001","name":"Salg"},["m_00000002","Drift"]]})", two},
      {" [ [\"m_00000001\", \"Salg\"], {\"navn\": \"Drift\", \"id\": \"m_00000002\"} ] \n", two},
      {"[]", {}},
      {R"([{"id":"m_00000001","navn":"Salg"},{"navn":"Drift"}])", {}},                          // no id
      {R"([{"id":"m_00000001","navn":"Salg"},{"id":"m_00000002","name":"Drift","navn":"D"}])", {}},  // name and navn
      {R"([{"id":"m_00000001","navn":"Salg"},["m_00000002","Drift","x"]])", {}},                // three texts
      {R"([{"id":"m_00000001","navn":"Salg"},{"id":2,"navn":"Drift"}])", {}},                   // id not text
      {R"([{"id":"m_00000001","navn":"Salg","id":"m_2"}])", {}},                                // id twice
      {R"({"mapper":{"id":"m_00000001"}})", {}},
      {R"([{"id":"m_00000001","navn":"Salg"}] [])", {}},                                       // text after it
      {"\"m_00000001\"", {}},
  };
  for (const auto& c : cases) {
    raw("moter/mapper.json", c.text);
    EXPECT_EQ(read_folder_list(dir_), c.expected) << c.text;
  }
  // A missing file reads as an empty list, the same answer as a damaged one.
  fs::remove(dir_ / "moter/mapper.json");
  EXPECT_TRUE(read_folder_list(dir_).empty());
  ASSERT_TRUE(fixture::write_folders(dir_, {{"m_00000001", "Salg"}, {"m_00000002", "Drift"}}));
  EXPECT_EQ(read_folder_list(dir_), two);  // the store's own writer
}

TEST_F(MeetingDataTest, TheFolderIdIsOnlyTheMappeMemberAndBlankIsNone) {
  // The first row has a number as tittel and still yields its folder, because only mappe is looked
  // at. Trimming decides whether the id is blank but does not change it, so the spaces around
  // team:abc stay. A repeated mappe gives none rather than the first or last value.
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"id":"x","mappe":"m_00000001","tittel":5})", "m_00000001"},
      {R"({"mappe":" team:abc "})", " team:abc "},  // kept as stored
      {R"({"mappe":"   "})", std::nullopt},
      {R"({"mappe":5})", std::nullopt},
      {R"({"mappe":null})", std::nullopt},
      {R"({"tittel":"x"})", std::nullopt},
      {R"({"mappe":"m_1","mappe":"m_2"})", std::nullopt},
      {R"({"mappe":"m_1"} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    raw("moter/mote-mappe-01/meta.json", c.text);
    EXPECT_EQ(read_meeting_folder_id(dir_ / "moter/mote-mappe-01"), c.expected) << c.text;
  }
  EXPECT_EQ(read_meeting_folder_id(dir_ / "moter/finnes-ikke"), std::nullopt);
}

TEST_F(MeetingDataTest, ListLineFieldsFollowTheirRules) {
  // 89 s is 1.48 minutes and gives 1, while 90 s is exactly 1.5 and rounds up to 2. -30 s rounds
  // away from zero to -1, which the guard turns into 0; not-a-number fails the same comparison.
  // 1e300 is held at the largest 32-bit value, since converting a double outside the range is
  // undefined.
  const struct {
    double seconds;
    std::uint32_t minutes;
  } durations[] = {{89, 1}, {90, 2}, {29, 0}, {-5, 0}, {-30, 0}, {std::nan(""), 0}, {1e300, 4294967295u}};
  for (const auto& d : durations) EXPECT_EQ(duration_minutes(d.seconds), d.minutes) << d.seconds;

  EXPECT_EQ(meeting_start_text(kMarch14At0830Utc), "2025-03-14T09:30:00+01:00");
  // One millisecond past the last representable time gives empty text, not an error.
  EXPECT_EQ(meeting_start_text(base::kLastRepresentableMs + 1), "");

  // Three states have words of their own and the rest fall through to "processing", so a state
  // added to mote::Status would also read as "processing" until it gets its own branch.
  const std::pair<mote::Status, const char*> statuses[] = {
      {mote::TarOpp{}, "recording"},     {mote::IKo{}, "processing"},   {mote::Skriver{3}, "processing"},
      {mote::LagerReferat{}, "processing"}, {mote::Venter{"x"}, "processing"}, {mote::Ferdig{}, "done"},
      {mote::Feilet{"x"}, "failed"}};
  for (const auto& [status, text] : statuses) EXPECT_EQ(meeting_status_text(status), text) << text;
}

TEST_F(MeetingDataTest, TheRecordsHaveSortedKeysAndPointsDropBlankMembers) {
  // The blank hvem of the task and the padded sitat of the decision are there for the trimming in
  // meeting_point: the first must vanish, the second must lose its spaces.
  meeting({.id = "mote-med-referat",
           .tittel = "Planlegging",
           .startet = kMarch14At0830Utc,
           .varighet_s = 90,
           .deltakere = "Kari, Ola",
           .mappe = "m_00000001",
           .referat = fixture::Minutes{.sammendrag = "Kort.",
                                       .beslutninger = {{.tekst = "Vi kjører", .hvem = "Styret", .sitat = " «ja» ",
                                                         .tid = "00:05"}},
                                       .oppgaver = {{.tekst = "Skriv", .hvem = "  ", .frist = "fredag"}}}});
  meeting({.id = "mote-uten-referat", .tittel = "Tom", .startet = 1000, .status = "tar_opp"});

  // Neither meeting carries an owner marker, so they are visible only when no owner is passed.
  const auto with = owned_meeting(dir_, std::nullopt, "mote-med-referat");
  ASSERT_TRUE(with);
  // has_notes is set last but printed between folder and id, which shows that sort_keys ran after
  // every member was in place.
  EXPECT_EQ(base::json::to_string(meeting_item(*with)),
            R"({"duration_min":2,"folder":"m_00000001","has_notes":true,"id":"mote-med-referat",)"
            R"("participants":["Kari","Ola"],"start":"2025-03-14T09:30:00+01:00","status":"done","summary":"Kort.",)"
            R"("title":"Planlegging"})");
  // The task keeps only due and text. main_points has no entries yet stays as an empty array, and
  // no transcript member appears because none was passed.
  EXPECT_EQ(base::json::to_string(meeting_detail(*with, std::nullopt)),
            R"({"decisions":[{"owner":"Styret","quote":"«ja»","text":"Vi kjører","time":"00:05"}],"duration_min":2,)"
            R"("folder":"m_00000001","id":"mote-med-referat","main_points":[],"note":"Draft notes made by Kvisla from )"
            R"(a recording on the user's Mac. Check before relying on them.","participants":["Kari","Ola"],)"
            R"("start":"2025-03-14T09:30:00+01:00","status":"done","summary":"Kort.","tasks":[{"due":"fredag",)"
            R"("text":"Skriv"}],"title":"Planlegging"})");

  const auto without = owned_meeting(dir_, std::nullopt, "mote-uten-referat");
  ASSERT_TRUE(without);
  // A meeting without minutes keeps the same members: an empty summary, a null folder and empty
  // lists. Only transcript is left out altogether, so find returns a null pointer for it.
  const Value item = meeting_item(*without);
  EXPECT_EQ(*item.find("has_notes"), Value(false));
  EXPECT_EQ(*item.find("summary"), Value(""));
  EXPECT_TRUE(item.find("folder")->is_null());
  const Value detail = meeting_detail(*without, std::nullopt);
  for (const char* key : {"decisions", "tasks", "main_points"}) EXPECT_EQ(detail.find(key)->size(), 0u) << key;
  EXPECT_EQ(detail.find("transcript"), nullptr);
}

TEST_F(MeetingDataTest, TranscriptsAreCutAtThreeHundredThousandCharacters) {
  meeting({.id = "mote-transkript", .tittel = "T", .startet = 1000});
  const auto m = owned_meeting(dir_, std::nullopt, "mote-transkript");
  ASSERT_TRUE(m);
  std::string exact;
  // The total is 300,000 characters in 400,000 bytes, exactly at kTranscriptChars; a limit counted
  // in bytes would cut this text.
  for (int i = 0; i < 100'000; ++i) exact += "aø ";  // three characters, four bytes
  const Value whole = meeting_detail(*m, exact);
  EXPECT_EQ(whole.find("transcript")->as_string(), exact);
  // The flag is absent, not false, when the text is whole.
  EXPECT_EQ(whole.find("transcript_truncated"), nullptr);
  // With 300,001 characters the last one is dropped, which leaves the text equal to exact again.
  const Value cut = meeting_detail(*m, exact + "å");
  EXPECT_EQ(cut.find("transcript")->as_string(), exact);
  EXPECT_EQ(*cut.find("transcript_truncated"), Value(true));

  raw("moter/mote-transkript/transkript.txt", "hei\nverden");
  EXPECT_EQ(read_transcript_text(dir_, "mote-transkript"), "hei\nverden");
  // The byte FF cannot occur in UTF-8, so the whole text is refused, not just the bad byte.
  raw("moter/mote-transkript/transkript.txt", "ugyldig \xFF");
  EXPECT_EQ(read_transcript_text(dir_, "mote-transkript"), std::nullopt);
  EXPECT_EQ(read_transcript_text(dir_, "kort"), std::nullopt);
}

}  // namespace
}  // namespace kvisl::mcp
