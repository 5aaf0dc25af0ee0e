// The search of stored meetings: the words and their normalisation, every text that is searched
// and the ones that are not, the owner's meetings only, newest first.
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/search.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/tests/meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::spit;
using Ids = std::vector<std::string>;

// The fixture writes its records as raw JSON instead of going through the store, so a test fixes
// the exact `startet` and keys a search will meet.
class MeetingSearch : public testing::MeetingsApp {
 protected:
  // `more` is spliced in verbatim after the status object, so it must be empty or begin with a
  // comma, as in `,"mappe":"m_0000abcd"`. The title is not escaped either. The folder is returned
  // so that a test can add notes, a report or an owner marker to it.
  fs::path seed(const std::string& id, std::int64_t startet, const std::string& tittel, const std::string& more = "") {
    fs::create_directories(meeting(id));
    spit(meeting(id) / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"{}","startet":{},"varighet_s":1,"status":{{"steg":"ferdig"}}{}}})", id,
                     tittel, startet, more));
    return meeting(id);
  }
  Ids search(std::string_view text, const std::optional<std::string>& owner = std::nullopt) {
    return search_meetings(data_, owner, text);
  }
};

TEST(MeetingSearchWords, NormalisedAndSplit) {
  EXPECT_EQ(search_words(""), std::nullopt);
  EXPECT_EQ(search_words(" \t "), std::nullopt);
  // A lone Ø is two bytes in UTF-8 and still gives nothing, while the two letters ÆØ below give a
  // word: the minimum is counted in characters, not bytes.
  EXPECT_EQ(search_words(" Ø "), std::nullopt);
  // The no-break space parts words just as the plain one does, and the double space yields no
  // empty word.
  EXPECT_EQ(search_words("  Budsjett\u00a0OSLO  møte "), (std::optional<Ids>{{"budsjett", "oslo", "møte"}}));
  EXPECT_EQ(search_words("ÆØ"), (std::optional<Ids>{{"æø"}}));
  EXPECT_EQ(search_words("STRASSE İ"), (std::optional<Ids>{{"strasse", "i\u0307"}})) << "full lower case";
}

TEST_F(MeetingSearch, EveryWordInSomeText) {
  spit(data_ / "moter" / "mapper.json", R"([{"id":"m_0000abcd","navn":"Styret Nord","opprettet":1}])");
  // The start times run against the ids: 3000, 2000 and 1000 belong to 0002, 0003 and 0001. A
  // result sorted by id would therefore fail.
  seed("20250101-100000-0001", 1000, "Budsjettmøte", R"(,"deltakere":"Ada fra oslo-kontoret")");
  // The record holds only the folder's id; "Nord" can be found only by looking the name up in
  // mapper.json.
  seed("20250101-100000-0002", 3000, "Budsjett", R"(,"mappe":"m_0000abcd")");
  const fs::path notes = seed("20250101-100000-0003", 2000, "Planlegging");
  spit(notes / "notater.txt", "Husk KAFFE");
  spit(notes / "talernavn.json", R"({"andre":"Kari Nordmann"})");
  // The second segment has a mark but no words. Neither the segment number nor the time in the
  // marks may give a hit, as the table below checks.
  spit(notes / "transkript.txt", "[S0001 ~00:12] vi snakker om leverandøren\n[S0002 ~00:30]\n");
  spit(notes / "referat.json",
       R"({"sammendrag":"Sammendraget","beslutninger":[{"type":"beslutning","tekst":"vedtatt","hvem":"Per",)"
       R"("frist":"","sitat":"","sitat_status":"eksakt","kilde_segment":"","tid":"","flagg":[]}],"oppgaver":[],"poeng":[],)"
       R"("logg":{},"oppsett":2,"seksjoner":[{"tittel":"Temaet","punkter":[{"tekst":"punktet","under":["underpunkt"]}]}],)"
       R"("apne":[{"tekst":"spørsmålet"}],"besluttet":[{"tekst":"skjultvedtak"}],)"
       R"("neste_steg":[{"hvem":"Ola","tekst":"skjultsteg","frist":"fredag"}],"tldr":"tldr-tekst","kort":"kort-tekst"})");

  const Ids all = {"20250101-100000-0002", "20250101-100000-0003", "20250101-100000-0001"};
  // Text too short to hold a word does not filter: the whole listing comes back, not an empty
  // result.
  EXPECT_EQ(search(""), all);
  EXPECT_EQ(search("   "), all);
  EXPECT_EQ(search("x"), all);
  EXPECT_EQ(search("Budsjett Oslo"), Ids{"20250101-100000-0001"}) << "two texts, inside longer words";
  EXPECT_EQ(search("budsjett oslo"), Ids{"20250101-100000-0001"});
  EXPECT_EQ(search("budsjett"), (Ids{"20250101-100000-0002", "20250101-100000-0001"}));
  EXPECT_EQ(search("mote"), Ids{}) << "no folding of diacritics";
  // "nord" is also inside "Nordmann" in 0003, but that meeting has no "budsjett", and every word
  // must be found.
  EXPECT_EQ(search("nord budsjett"), Ids{"20250101-100000-0002"}) << "the folder's name";

  const struct {
    const char* word;
    bool found;
  } texts[] = {{"kaffe", true},        {"sammendraget", true}, {"tldr-tekst", true},   {"kort-tekst", true},
               {"vedtatt", true},      {"per", true},          {"punktet", true},      {"underpunkt", true},
               {"spørsmålet", true},   {"temaet", true},       {"nordmann", true},     {"leverandøren", true},
               {"skjultvedtak", false}, {"skjultsteg", false}, {"ola", false},          {"fredag", false},
               {"s0001", false},       {"00:12", false}};
  // Each word belongs to one text of 0003 and to no other meeting, so a failure points at one
  // field. Matching is by part of a word, so a new entry must not occur inside another seeded text
  // either.
  for (const auto& t : texts)
    EXPECT_EQ(search(t.word), t.found ? Ids{"20250101-100000-0003"} : Ids{}) << t.word;
  // The three words come from the notes, the transcript and a section's title: one meeting's files
  // are searched together.
  EXPECT_EQ(search("kaffe leverandøren temaet"), Ids{"20250101-100000-0003"});
}

TEST_F(MeetingSearch, OnlyTheOwnersMeetings) {
  seed("20250101-100000-0001", 1000, "Felles");
  seed("20250101-100000-0002", 2000, "Felles");
  ASSERT_TRUE(write_owner_marker(seed("20250101-100000-0003", 3000, "Felles"), "konto-a"));
  seed("20250101-100000-0004", 2000, "Felles");
  // A record whose id names no meeting folder belongs to nobody, but cannot be searched.
  fs::create_directories(meeting("stray"));
  // With 5000 this record would come first if the search let it through.
  spit(meeting("stray") / "meta.json", R"({"id":"../x","tittel":"Felles","startet":5000,"varighet_s":1,"status":{"steg":"ferdig"}})");
  Ids listed;
  // 0002 and 0004 both start at 2000, so their order is taken from the listing instead of being
  // written out. The stray is filtered by id, which leaves three.
  for (const MoteMeta& m : meetings_of_owner(data_, std::nullopt))
    if (m.id != "../x") listed.push_back(m.id);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.back(), "20250101-100000-0001");
  EXPECT_EQ(search("felles"), listed) << "signed out: the meetings of nobody, in the listing's order";
  EXPECT_EQ(search("felles", "konto-a"), Ids{"20250101-100000-0003"});
  // Empty text lists everything the owner has, which for an account without meetings is nothing,
  // not the meetings of nobody.
  EXPECT_EQ(search("", "konto-b"), Ids{});
}

}  // namespace
}  // namespace kvisl::mote
