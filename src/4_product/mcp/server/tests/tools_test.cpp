/*
 * Checks the four tools through call_tool, on meetings and folders written to a scratch store on
 * disk and with times read in Oslo's zone. The helpers build on each other: call() runs a tool,
 * answer() and failure() check the envelope of its result and unwrap it, and listed() reduces an
 * answer to its meeting ids in order. Query splitting and snippet cutting are also tested
 * directly, where exact characters matter. Expected texts and orders are exact, so a changed
 * message, limit or ranking shows up here.
 */
#include "4_product/mcp/server/tools.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/meetings/tools/store_test.hpp"
#include "base/unicode.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// In milliseconds, like the `startet` times it is added to.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMarch14Midnight = 1741906800000;  // 2025-03-14T00:00:00+01:00

// Dereferences the parse without a check, so it is meant for literals that are valid JSON.
Value json(std::string_view text) { return *base::json::parse(text); }

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class ToolsTest : public fixture::OsloStoreTest {
 protected:

  // The tool's result value; fails the test for an unknown tool.
  Value call(std::string_view tool, std::string_view arguments) {
    auto result = call_tool(dir_, tool, json(arguments));
    EXPECT_TRUE(result) << tool;
    return result ? *result : Value();
  }
  // The answer of a call that must succeed; its text is the same value, pretty.
  Value answer(std::string_view tool, std::string_view arguments) {
    const Value result = call(tool, arguments);
    EXPECT_EQ(*result.find("isError"), Value(false)) << base::json::to_string(result);
    // A failed call has no structured content; the null value lets the caller go on after the
    // expectation above has recorded the failure.
    const Value* structured = result.find("structuredContent");
    if (!structured) return Value();
    const Value& text = *result.find("content")->as_array()[0].find("text");
    EXPECT_EQ(text.as_string(), base::json::to_string_pretty(*structured));
    return *structured;
  }
  // The failure text of a call that must fail.
  std::string failure(std::string_view tool, std::string_view arguments) {
    const Value result = call(tool, arguments);
    EXPECT_EQ(*result.find("isError"), Value(true)) << base::json::to_string(result);
    // The message stands in the text alone, so a client cannot take a failure for data.
    EXPECT_EQ(result.find("structuredContent"), nullptr);
    return result.find("content")->as_array()[0].find("text")->as_string();
  }
  // The name of the list chooses the tool: "meetings" asks list_meetings, anything else asks
  // search_meetings, whose list is called "results". The order of the ids is kept, so comparisons
  // also check the sorting.
  std::vector<std::string> listed(std::string_view arguments, const char* list = "meetings") {
    const Value got = answer(list == std::string_view("meetings") ? "list_meetings" : "search_meetings", arguments);
    std::vector<std::string> ids;
    for (const Value& item : got.find(list)->as_array()) ids.push_back(item.find("id")->as_string());
    return ids;
  }
};

TEST_F(ToolsTest, QueryTermsSplitAtWhiteSpaceAndLowerCaseInFull) {
  // The no-break space, the tab and the em space (U+2003) all separate words. Lowering keeps ß as
  // it is and does not turn it into ss.
  EXPECT_EQ(query_terms("  Plan\xC2\xA0MØTE\tx\u2003Straße "), (std::vector<std::string>{"plan", "møte", "x", "straße"}));
  EXPECT_EQ(query_terms("İ"), std::vector<std::string>{"i\xCC\x87"});
  // Punctuation stays part of a term: "café," with its comma does not match a text that has the
  // word without it.
  EXPECT_EQ(query_terms("café, (a)"), (std::vector<std::string>{"café,", "(a)"}));
  EXPECT_TRUE(query_terms(" \n\xC2\x85 ").empty());
}

TEST_F(ToolsTest, LimitsAndArgumentsThatDoNotFit) {
  // One more than the largest limit, so the cap of 100 can be told from "all of them". The
  // meetings start a second apart, and the highest number is the newest.
  for (int i = 0; i < 101; ++i)
    meeting({.id = "mote-nummer-" + std::to_string(100 + i), .tittel = "Møte", .startet = kMarch14Midnight + i * 1000});
  EXPECT_EQ(listed(R"({"limit":0})").size(), 1u);
  EXPECT_EQ(listed(R"({"limit":1000})").size(), 100u);
  EXPECT_EQ(listed(R"({})").size(), 20u);
  // A null limit counts as absent, and an unknown key is ignored.
  EXPECT_EQ(listed(R"({"limit":null,"ukjent":[1]})").size(), 20u);
  EXPECT_EQ(listed(R"({"limit":2})"), (std::vector<std::string>{"mote-nummer-200", "mote-nummer-199"}));
  // A number must be a whole one written as such: even 5.0 is refused, and so is a number where
  // text belongs.
  for (const char* bad : {R"({"limit":-1})", R"({"limit":2.5})", R"({"limit":"5"})", R"({"limit":5.0})", R"({"from":3})"}) {
    EXPECT_TRUE(failure("list_meetings", bad).starts_with("bad arguments: ")) << bad;
    // The insertion at 1 puts a query right after the opening brace, so the wrong value is all
    // that is wrong with the search.
    EXPECT_TRUE(failure("search_meetings", std::string(bad).insert(1, R"("query":"møte",)")).starts_with("bad arguments: "))
        << bad;
  }
  // Unlike a null limit, a null in_transcript is refused.
  EXPECT_TRUE(failure("search_meetings", R"({"query":"møte","in_transcript":null})").starts_with("bad arguments: "));
  // Arguments that are not an object count as none.
  EXPECT_EQ(answer("list_meetings", "[1]").find("meetings")->size(), 20u);
  EXPECT_EQ(answer("list_meetings", "\"x\"").find("meetings")->size(), 20u);
  // Names must match in full. An unknown one gives no result value at all, which differs from a
  // tool that fails.
  EXPECT_FALSE(call_tool(dir_, "list_meeting", Value::object()));
  EXPECT_FALSE(call_tool(dir_, "", Value::object()));
}

TEST_F(ToolsTest, FoldersAndDatesNarrowTheList) {
  ASSERT_TRUE(fixture::write_folders(dir_, {{"m_0000000a", "Salg"}, {"m_0000000b", "Økonomi"}, {"m_0000000c", "Tom"}}));
  // The four meetings lie around midnight in Oslo: 23:10 on 14 March, 23:30 on the 13th, 00:30 on
  // the 15th and 00:00 on the 12th. Filtering by UTC days would put the one at 00:30 on the wrong
  // day.
  meeting({.id = "mote-salg-sent", .tittel = "A", .startet = kMarch14Midnight + 23 * kHour + 10 * 60000,
           .mappe = "m_0000000a"});
  meeting({.id = "mote-okonomi-1", .tittel = "B", .startet = kMarch14Midnight - 30 * 60000, .mappe = "m_0000000b"});
  meeting({.id = "mote-tidlig-15", .tittel = "C", .startet = kMarch14Midnight + 24 * kHour + 30 * 60000,
           .mappe = "m_ukjent00"});
  meeting({.id = "mote-uten-mappe", .tittel = "D", .startet = kMarch14Midnight - 48 * kHour});

  // Newest first, the order in which the lists come.
  const std::vector<std::string> all{"mote-tidlig-15", "mote-salg-sent", "mote-okonomi-1", "mote-uten-mappe"};
  const struct {
    const char* arguments;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"folder":"ØKONOMI"})", {"mote-okonomi-1"}},
      {R"({"folder":" m_0000000a "})", {"mote-salg-sent"}},
      {R"({"folder":"Ingen slik"})", {}},
      {R"({"folder":"m_ukjent00"})", {}},  // an id the folder list lacks matches nothing
      {R"({"folder":"  "})", all},
      {R"({"from":"2025-03-14T23:10:00+01:00"})", {"mote-tidlig-15", "mote-salg-sent"}},
      {R"({"from":"2025-03-14","to":"2025-03-14"})", {"mote-salg-sent"}},
      {R"({"to":"2025-03-15"})", all},  // 00:30 local time on the to day is included
      {R"({"to":"2025-03-13 "})", {"mote-okonomi-1", "mote-uten-mappe"}},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.arguments), c.ids) << c.arguments;

  // Ten bytes long, but with the separators in the wrong places.
  EXPECT_EQ(failure("list_meetings", R"({"from":"14.03.2025"})"), "bad date «14.03.2025»: use YYYY-MM-DD");
  // Well formed, but no such day. The message shows the date trimmed, and `from` is judged before
  // `to`, so the bad "x" goes unmentioned.
  EXPECT_EQ(failure("list_meetings", R"({"from":" 2025-02-30 ","to":"x"})"), "bad date «2025-02-30»: use YYYY-MM-DD");
  // The ø takes the tenth and eleventh bytes. A cut after ten would split it, so the text is
  // judged whole and refused.
  EXPECT_EQ(failure("list_meetings", R"({"to":"2025-03-1ø"})"), "bad date «2025-03-1ø»: use YYYY-MM-DD");

  // A folder without meetings is listed with 0. The meeting with an unknown folder id and the one
  // without a folder are counted nowhere.
  EXPECT_EQ(answer("list_folders", "{}"),
            json(R"({"folders":[{"id":"m_0000000a","meetings":1,"name":"Salg"},)"
                 R"({"id":"m_0000000b","meetings":1,"name":"Økonomi"},{"id":"m_0000000c","meetings":0,"name":"Tom"}]})"));
}

TEST_F(ToolsTest, WordsMatchInsideWordsWithoutFoldingDiacritics) {
  meeting({.id = "mote-planlegg", .tittel = "Planleggingsmøte", .startet = 2000, .deltakere = "Kari\nOla"});
  meeting({.id = "mote-annet-01", .tittel = "Annet", .startet = 1000, .deltakere = "Per"});
  EXPECT_EQ(listed(R"({"query":"plan"})"), std::vector<std::string>{"mote-planlegg"});
  // The id of the first meeting starts with "mote", but ids are not searched, and ø is not treated
  // as o.
  EXPECT_EQ(listed(R"({"query":"mote"})"), std::vector<std::string>{});
  // One term is in the title and the other among the participants; together they are enough.
  EXPECT_EQ(listed(R"({"query":"MØTE kari"})"), std::vector<std::string>{"mote-planlegg"});
  // Blank words filter nothing in list_meetings, while search_meetings below refuses them.
  EXPECT_EQ(listed(R"({"query":"   "})").size(), 2u);
  // The missing query is reported before the bad date is looked at.
  EXPECT_EQ(failure("search_meetings", R"({"query":"   ","from":"bad"})"), "query is required");
  EXPECT_EQ(failure("search_meetings", "{}"), "query is required");
  EXPECT_EQ(listed(R"({"query":"plan"})", "results"), std::vector<std::string>{"mote-planlegg"});
  EXPECT_EQ(listed(R"({"query":"mote"})", "results"), std::vector<std::string>{});
}

TEST_F(ToolsTest, SearchMatchesFieldsInOrderAndRanksByMatches) {
  // The summary and twelve decisions make thirteen matching fields, more than the eight a result
  // may show.
  fixture::Minutes twelve{.sammendrag = "Om budsjett."};
  for (int i = 0; i < 12; ++i) twelve.beslutninger.push_back({.tekst = "Budsjett punkt " + std::to_string(i)});
  meeting({.id = "mote-tolv-vedtak", .tittel = "Tolv", .startet = 1000, .referat = twelve});
  const fixture::Minutes three{.sammendrag = "budsjett",
                               .oppgaver = {{.tekst = "Lag budsjett", .hvem = "Kari Nordmann"}, {.tekst = "Budsjett igjen"}}};
  meeting({.id = "mote-tre-eldre", .tittel = "Eldre", .startet = 2000, .referat = three});
  meeting({.id = "mote-tre-nyere", .tittel = "Nyere", .startet = 3000, .referat = three});
  meeting({.id = "mote-to-felt-1", .tittel = "Kvartal", .startet = 4000,
           .referat = fixture::Minutes{.oppgaver = {{.tekst = "Send rapport", .hvem = "Ola"}}}});

  const Value ranked = answer("search_meetings", R"({"query":"budsjett"})");
  std::vector<std::pair<std::string, std::size_t>> got;
  for (const Value& r : ranked.find("results")->as_array())
    got.emplace_back(r.find("id")->as_string(), r.find("matches")->size());
  // The most matches come first, although that meeting is the oldest. The two with three matches
  // each are ordered newest first.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>{
                     {"mote-tolv-vedtak", 8}, {"mote-tre-nyere", 3}, {"mote-tre-eldre", 3}}));
  const Value& first = ranked.find("results")->as_array()[0];
  EXPECT_EQ(*first.find("matches")->as_array()[0].find("field"), Value("summary"));
  // The summary takes the first of the eight places, so the last one falls to decision number 6.
  EXPECT_EQ(*first.find("matches")->as_array()[7].find("text"), Value("Budsjett punkt 6"));

  // Terms in different fields: both fields come back; a task's owner is searched in brackets.
  EXPECT_EQ(answer("search_meetings", R"({"query":"kvartal rapport"})"),
            json(R"({"results":[{"folder":null,"id":"mote-to-felt-1","matches":[{"field":"title","text":"Kvartal"},)"
                 R"j({"field":"task","text":"Send rapport (Ola)"}],"start":"1970-01-01T01:00:04+01:00","title":"Kvartal"}]})j"));
  const Value person = answer("search_meetings", R"({"query":"nordmann","limit":1})");
  EXPECT_EQ(person.find("results")->as_array()[0].find("matches")->as_array()[0],
            json(R"j({"field":"task","text":"Lag budsjett (Kari Nordmann)"})j"));
}

TEST_F(ToolsTest, SnippetsAreCountedInCharacters) {
  // 299 characters, with room for the å that brings the title to exactly 300. In bytes it is
  // nearly twice as long, so a limit counted in bytes would cut it.
  const std::string title300 = repeat("æ", 296) + "mål";
  // 10 + 3 + 187 + 101 characters. The first 200 end with the 187 spaces, which are trimmed off
  // before the ellipsis is added.
  const std::string summary301 = repeat("x", 10) + "mål" + repeat(" ", 187) + repeat("y", 101);
  std::string transcript = repeat("ø", 500) + "mål" + repeat("z", 400);
  meeting({.id = "mote-snutter-1", .tittel = title300 + "å", .startet = 1000,
           .referat = fixture::Minutes{.sammendrag = summary301}, .transkript = transcript});
  ASSERT_EQ(base::unicode::char_count(summary301), 301u);

  const Value result = answer("search_meetings", R"({"query":"mål","in_transcript":true})");
  const auto& matches = result.find("results")->as_array()[0].find("matches")->as_array();
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].find("text")->as_string(), title300 + "å");  // 300 characters: whole
  EXPECT_EQ(matches[1].find("text")->as_string(), repeat("x", 10) + "mål…");  // first 200, trimmed
  // The term starts at character 500, so the cut starts at 420: 80 ø, the three of the term and
  // 117 z make 200.
  EXPECT_EQ(matches[2].find("text")->as_string(), "…" + repeat("ø", 80) + "mål" + repeat("z", 117) + "…");
  // Without in_transcript the transcript gives no match, and the title and the summary remain.
  EXPECT_EQ(answer("search_meetings", R"({"query":"mål"})").find("results")->as_array()[0].find("matches")->size(), 2u);

  // A 301-character title is cut like any long field.
  EXPECT_EQ(field_snippet("title", title300 + "åå", base::unicode::to_lower(title300 + "åå"), "mål"),
            "…" + repeat("æ", 80) + "målåå…");
}

TEST_F(ToolsTest, ATitleFullOfDottedCapitalIStaysInsideItsText) {
  // Lowered, each «İ» is two characters, so the place of a term at the end lies past the title's end.
  const std::string title = repeat("İ", 400) + "x";
  const std::string lowered = base::unicode::to_lower(title);
  ASSERT_EQ(base::unicode::char_count(lowered), 801u);
  // The x is at 800 in the lowered text, so the cut would start at 720, past the title's 401
  // characters. What is left is an empty piece between two ellipses.
  EXPECT_EQ(field_snippet("title", title, lowered, "x"), "……");
  // Found at 0, so the snippet is the first 200 characters and has no ellipsis before it.
  EXPECT_EQ(field_snippet("title", title, lowered, "i\xCC\x87"), repeat("İ", 200) + "…");
  meeting({.id = "mote-stor-i-01", .tittel = title, .startet = 1000});
  EXPECT_EQ(answer("search_meetings", R"({"query":"x"})").find("results")->as_array()[0].find("matches")->as_array()[0],
            json(R"({"field":"title","text":"……"})"));
}

TEST_F(ToolsTest, SearchFindsWhatOnlyTheLowerCaseOrTheParsedMinutesShow) {
  // Minutes whose words are written as escapes, or lowered from a Kelvin sign, and terms that take
  // in the owner's brackets, are found as the parsed and lowered fields show them.
  meeting({.id = "mote-escaper-1", .tittel = "A", .startet = 4000,
           .referat = fixture::Minutes{.oppgaver = {{.tekst = "Send rapport", .hvem = "Ola"}}}});
  const fs::path minutes = dir_ / "moter/mote-escaper-1/referat.json";
  std::string text = *base::read_file(minutes);
  // Writes the r as a JSON escape: the word is no longer in the file's bytes, but it is back once
  // the minutes are parsed.
  text.replace(text.find("rapport"), 1, "\\u0072");
  ASSERT_TRUE(base::replace_file_atomically(minutes, text));
  // U+212A, the Kelvin sign, lowers to a plain k, so this summary holds "kari" only after
  // lowering.
  meeting({.id = "mote-kelvin-01", .tittel = "B", .startet = 3000,
           .referat = fixture::Minutes{.sammendrag = "\u212Aari kommer."}});
  EXPECT_EQ(listed(R"({"query":"rapport"})", "results"), std::vector<std::string>{"mote-escaper-1"});
  EXPECT_EQ(listed(R"j({"query":"(ola)"})j", "results"), std::vector<std::string>{"mote-escaper-1"});
  EXPECT_EQ(listed(R"({"query":"kari"})", "results"), std::vector<std::string>{"mote-kelvin-01"});
  // Each word is in one of the two meetings, but neither meeting has both.
  EXPECT_EQ(listed(R"({"query":"kari ola"})", "results"), std::vector<std::string>{});

  // A transcript whose «İ» lengthen the lower case before the term; one that is not UTF-8.
  meeting({.id = "mote-prikk-i-1", .tittel = "C", .startet = 2000, .transkript = repeat("İ", 100) + "ola"});
  meeting({.id = "mote-ikke-utf8", .tittel = "D", .startet = 1000, .transkript = "ola \xFF"});
  const Value found = answer("search_meetings", R"({"query":"ola","in_transcript":true})");
  // The first meeting counts through its task "Send rapport (Ola)"; the transcript that is not
  // UTF-8 is left out, so its meeting is missing.
  ASSERT_EQ(found.find("results")->size(), 2u);
  EXPECT_EQ(found.find("results")->as_array()[1].find("matches")->as_array()[0],
            json(R"({"field":"transcript","text":"……"})"));
  EXPECT_EQ(*found.find("results")->as_array()[1].find("id"), Value("mote-prikk-i-1"));
}

TEST_F(ToolsTest, GetMeetingAnswersTheOwnersMeetingsOnly) {
  ASSERT_TRUE(fixture::write_active_owner(dir_, "u1"));
  meeting({.id = "mote-min-egen", .tittel = "Min", .startet = 1000, .eier = "u1", .transkript = "Hei."});
  meeting({.id = "mote-en-annen", .tittel = "Annen", .startet = 1000, .eier = "u2"});
  // An id that is not text counts as empty, which is why the message quotes nothing.
  EXPECT_EQ(failure("get_meeting", R"({"id":5})"), "no meeting with id «»");
  // Another owner's meeting gets the same answer as one that does not exist, so the reply does not
  // tell that it is there.
  EXPECT_EQ(failure("get_meeting", R"({"id":"mote-en-annen"})"), "no meeting with id «mote-en-annen»");
  EXPECT_EQ(failure("get_meeting", R"({"id":"../mote-min-egen"})"), "no meeting with id «../mote-min-egen»");
  EXPECT_EQ(answer("get_meeting", R"({"id":"mote-min-egen"})").find("transcript"), nullptr);
  EXPECT_EQ(*answer("get_meeting", R"({"id":"mote-min-egen","include_transcript":true})").find("transcript"),
            Value("Hei."));
  // Only a JSON true asks for the transcript; any other type counts as no and is not an error.
  EXPECT_EQ(answer("get_meeting", R"({"id":"mote-min-egen","include_transcript":"yes"})").find("transcript"), nullptr);
  EXPECT_EQ(listed("{}"), std::vector<std::string>{"mote-min-egen"});
}

// A record whose id is not its folder's name is no meeting, nor is a folder that is a link: a
// folder of one account holding a copy of another's record (restored from a backup, say) gives
// neither that other meeting's minutes nor its title, to any tool.
TEST_F(ToolsTest, ARecordInAnotherMeetingsFolderOrAFolderThatIsALinkIsNoMeeting) {
  ASSERT_TRUE(fixture::write_active_owner(dir_, "u1"));
  const fs::path moter = dir_ / "moter";
  meeting({.id = "mote-min-egen", .tittel = "Min", .startet = 3000, .eier = "u1"});
  meeting({.id = "mote-en-annen", .tittel = "Hemmelig", .startet = 2000, .eier = "u2",
           .referat = fixture::Minutes{.sammendrag = "Hemmelig sammendrag"}});
  // u1's folder holding u2's record; u2's folder holding a record that names u1's meeting.
  meeting({.id = "mote-kopi-av-b", .tittel = "Kopi", .startet = 1000, .eier = "u1"});
  // Now the folder is mote-kopi-av-b while the record in it says mote-en-annen and u2.
  fs::copy_file(moter / "mote-en-annen" / "meta.json", moter / "mote-kopi-av-b" / "meta.json",
                fs::copy_options::overwrite_existing);
  meeting({.id = "mote-b-sin-egen", .tittel = "B", .startet = 500, .eier = "u2"});
  std::string named_u1s = *base::read_file(moter / "mote-b-sin-egen" / "meta.json");
  // Both ids are replaced in the raw text; 15 is the length of the old one. The record now names
  // u1's meeting, though it lies in another folder and belongs to u2.
  named_u1s.replace(named_u1s.find("mote-b-sin-egen"), 15, "mote-min-egen");
  named_u1s.replace(named_u1s.find("\"B\""), 3, "\"Hemmelig B\"");
  std::ofstream(moter / "mote-b-sin-egen" / "meta.json", std::ios::binary) << named_u1s;
  // A link to a folder elsewhere holding a meeting of u1's.
  const fs::path elsewhere = dir_ / "andre";
  meeting({.id = "mote-lenket-01", .tittel = "Lenket", .startet = 4000, .eier = "u1"});
  fs::create_directories(elsewhere);
  fs::rename(moter / "mote-lenket-01", elsewhere / "mote-lenket-01");
  // The id in this record equals the name of the link and the owner is right, so the link alone is
  // what rules the meeting out.
  fs::create_directory_symlink(elsewhere / "mote-lenket-01", moter / "mote-lenket-01");

  for (const char* id : {"mote-kopi-av-b", "mote-b-sin-egen", "mote-lenket-01"})
    EXPECT_EQ(failure("get_meeting", fmt::format(R"({{"id":"{}"}})", id)), fmt::format("no meeting with id «{}»", id));
  EXPECT_EQ(listed("{}"), std::vector<std::string>{"mote-min-egen"});
  EXPECT_TRUE(listed(R"({"query":"Hemmelig"})", "results").empty());
  EXPECT_TRUE(listed(R"({"query":"Lenket"})", "results").empty());
  // The genuine meeting still answers with its own title, not with the one in the record that
  // borrowed its id.
  EXPECT_EQ(*answer("get_meeting", R"({"id":"mote-min-egen"})").find("title"), Value("Min"));
}

}  // namespace
}  // namespace kvisl::mcp
