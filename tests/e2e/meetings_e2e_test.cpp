// The built kvisla on a home seeded with meeting folders: the start takes up the unfinished
// meeting and leaves the privacy marker; the meetings page's folder, edit, speaker and mute
// commands answer over the page server, and their events reach the main window's stream.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "base/json.hpp"
#include "kvisla_run.hpp"

namespace kvisla_e2e {
namespace {

// Seeds meeting folders as plain JSON on disk, starts the built program on them, then checks each
// command three ways: its answer, the event it sends and the file it leaves. Seeding comes before
// the start so that the start itself reads the files. The seeds are compact JSON while the program
// writes meta.json with a space after each colon, so the spacing in an expected text also tells
// whether a file was rewritten. The later tests cover name cleaning, an empty data folder, and
// reading, listing and searching stored meetings.
void spit(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// `status` and `more` are spliced in as raw JSON: `status` must be a whole value, and `more` is
// either empty or starts with its own comma, as in `,"mappe":"m_0000abcd"`.
void seed_meeting(const fs::path& data, const std::string& id, const std::string& status, std::int64_t startet,
                  const std::string& more = "") {
  // An ofstream creates no folders, and spit reports no failure, so the folder has to exist before
  // the file is written.
  fs::create_directories(data / "moter" / id);
  spit(data / "moter" / id / "meta.json",
       fmt::format(R"({{"id":"{}","tittel":"Møte {}","startet":{},"varighet_s":60,"status":{}{}}})", id, id, startet,
                   status, more));
}

// Unwraps an `{"ok":...}` answer. Anything else fails the test with the answer's text, yet the
// caller carries on with a default Value, since EXPECT does not stop the test.
base::json::Value ok_of(const std::string& answer) {
  auto tree = base::json::parse(answer);
  EXPECT_TRUE(tree && tree->find("ok")) << answer;
  return tree && tree->find("ok") ? *tree->find("ok") : base::json::Value();
}

TEST(Meetings, TheMeetingsPageOverARealStart) {
  KvislaRun run;
  const fs::path data = run.data_dir();
  seed_meeting(data, "20250601-090000", R"({"steg":"skriver","prosent":40})", 1748761200000);
  // Two meetings share the folder: one is moved out below, so deleting the folder later touches
  // just the other.
  seed_meeting(data, "20250601-100000", R"({"steg":"ferdig"})", 1748764800000, R"(,"mappe":"m_0000abcd")");
  seed_meeting(data, "20250601-110000", R"({"steg":"ferdig"})", 1748768400000, R"(,"mappe":"m_0000abcd")");
  spit(data / "moter" / "mapper.json", R"([{"id":"m_0000abcd","navn":"Styret","opprettet":1748760000000}])");

  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  // Reads the file anew on each call, so that a wait built on it sees the program's latest write.
  const auto meta_of = [&](const std::string& id) { return slurp(data / "moter" / id / "meta.json"); };
  // Queued again at the start, then taken up by the meeting job, which finds no tracks to hear.
  EXPECT_TRUE(eventually([&] { return meta_of("20250601-090000").find(R"("feil": "ingen_lyd")") != std::string::npos; }))
      << meta_of("20250601-090000");
  EXPECT_TRUE(eventually([&] { return slurp(data / ".personvern-1") == "1\n"; }));
  // The text without a space after the colon is the seed's own form, so a rewritten file would
  // fail here even with the same status.
  EXPECT_NE(meta_of("20250601-100000").find(R"("steg":"ferdig")"), std::string::npos) << "a finished meeting is left alone";

  // A new folder, then the same name found again.
  const base::json::Value made = ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"  Team   møte "})"));
  // Outer blanks are trimmed and the inner run of three becomes one.
  EXPECT_EQ(made.find("navn")->as_string(), "Team møte");
  const std::string id = made.find("id")->as_string();
  auto mapper = run.event("kvisl-mapper");
  ASSERT_TRUE(mapper);
  EXPECT_NE(mapper->find(R"("navn":"Team møte")"), std::string::npos) << *mapper;
  EXPECT_LT(mapper->find("Styret"), mapper->find("Team møte")) << "listed by name";
  // Creating a folder under a taken name answers with the existing one. The comparison ignores
  // case beyond ASCII too, as Ø matches ø.
  EXPECT_EQ(ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"TEAM MØTE"})")).find("id")->as_string(), id);
  EXPECT_EQ(run.invoke("kvisl_mappe_ny", R"({"navn":"   "})"), R"({"err":"tomt_navn"})");
  // Renaming is stricter than creating: a name another folder holds, here "Styret" in other case,
  // is refused instead of leading to that folder.
  EXPECT_EQ(run.invoke("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":"styret"}})", id)), R"({"err":"finnes"})");

  // A meeting moved into it and renamed.
  const base::json::Value moved = ok_of(run.invoke(
      "kvisl_mote_update", fmt::format(R"({{"id":"20250601-100000","endring":{{"tittel":" Budsjett ","mappe":"{}"}}}})", id)));
  EXPECT_EQ(moved.find("tittel")->as_string(), "Budsjett");
  EXPECT_TRUE(run.stream_holds("event: kvisl-mote\ndata: {\"id\":\"20250601-100000\",\"tittel\":\"Budsjett\""));
  EXPECT_NE(meta_of("20250601-100000").find(fmt::format(R"("mappe": "{}")", id)), std::string::npos);
  // The id is one digit short, so it is refused even though the change itself is empty.
  EXPECT_EQ(run.invoke("kvisl_mote_update", R"({"id":"20250601-10000","endring":{}})"), R"({"err":"ugyldig"})");
  EXPECT_EQ(run.invoke("kvisl_mote_update", R"({"id":"20250601-110000","endring":{"mappe":"team:x"}})"),
            R"({"err":"ingen_tilgang"})");

  // The old folder deleted: its meeting stays, without a folder.
  EXPECT_EQ(run.invoke("kvisl_mappe_slett", R"({"id":"m_0000abcd"})"), R"({"ok":null})");
  // The space before null shows the program's own rewrite; the key stays, with null as its value.
  EXPECT_NE(meta_of("20250601-110000").find(R"("mappe": null)"), std::string::npos) << meta_of("20250601-110000");
  // The folder is already gone, so a second delete is an error and not a silent success.
  EXPECT_EQ(run.invoke("kvisl_mappe_slett", R"({"id":"m_0000abcd"})"), R"({"err":"ugyldig"})");

  EXPECT_EQ(run.invoke("kvisl_mote_taler_navn", R"({"id":"20250601-100000","taler":"andre-7","navn":" Kunde  fra Bergen"})"),
            R"({"ok":null})");
  EXPECT_EQ(slurp(data / "moter" / "20250601-100000" / "talernavn.json"), R"({"andre-7":"Kunde fra Bergen"})");
  EXPECT_EQ(run.invoke("kvisl_mote_taler_navn", R"({"id":"20250601-100000","taler":"andre-1234","navn":"X"})"),
            R"({"err":"ukjent taler"})");
  EXPECT_EQ(run.invoke("kvisl_mote_demp", R"({"dempet":true})"), R"({"ok":true})");
  EXPECT_EQ(run.invoke("kvisl_mote_systemlyd_igjen"), R"({"ok":null})");
  EXPECT_EQ(run.invoke("kvisl_mote_vis"), R"({"ok":null})");

  EXPECT_EQ(run.terminate(), 0) << run.log();
}

// A title, a folder and a speaker typed with line breaks, other control characters and a
// direction override: each is kept on one line, the override gone.
TEST(Meetings, NamesStayOnOneLine) {
  KvislaRun run;
  const fs::path data = run.data_dir();
  seed_meeting(data, "20250601-100000", R"({"steg":"ferdig"})", 1748764800000);
  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  // The raw literal leaves the escapes for the program's JSON parser to decode. A line feed and a
  // CR LF pair each end up as one space, the override vanishes without leaving one, and the
  // closing control character leaves nothing at the end.
  const base::json::Value renamed = ok_of(run.invoke(
      "kvisl_mote_update", R"({"id":"20250601-100000","endring":{"tittel":"Ny\ntittel\u202e om\r\nbudsjett\u0007"}})"));
  EXPECT_EQ(renamed.find("tittel")->as_string(), "Ny tittel om budsjett");
  EXPECT_NE(slurp(data / "moter" / "20250601-100000" / "meta.json").find(R"("tittel": "Ny tittel om budsjett")"),
            std::string::npos);
  // The NUL inside the word becomes a space and does not end the string: "Kun", NUL, "der" gives
  // "Kun der". The direction marks vanish, leaving the single blank before 2025.
  const base::json::Value folder = ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"Kun\u0000der\u202e\u2066 2025\u2069"})"));
  EXPECT_EQ(folder.find("navn")->as_string(), "Kun der 2025");
  EXPECT_NE(slurp(data / "moter" / "mapper.json").find(R"("navn": "Kun der 2025")"), std::string::npos);
  EXPECT_EQ(run.invoke("kvisl_mote_taler_navn", R"({"id":"20250601-100000","taler":"andre-7","navn":"Kunde\nfra\u2028Bergen\u202d"})"),
            R"({"ok":null})");
  EXPECT_EQ(slurp(data / "moter" / "20250601-100000" / "talernavn.json"), R"({"andre-7":"Kunde fra Bergen"})");
  EXPECT_EQ(run.terminate(), 0) << run.log();
}

// As a new user starts: no data folder content at all, then the first folder.
TEST(Meetings, TheFirstFolderOnAnEmptyDataFolder) {
  KvislaRun run;
  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  EXPECT_TRUE(eventually([&] { return slurp(run.data_dir() / ".personvern-1") == "1\n"; }));
  // No mapper.json has been seeded, and the answer is the same as for an unknown folder.
  EXPECT_EQ(run.invoke("kvisl_mappe_slett", R"({"id":"m_00000000"})"), R"({"err":"ugyldig"})");
  const base::json::Value made = ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"Kunder"})"));
  ASSERT_TRUE(run.event("kvisl-mapper"));
  const std::string file = slurp(run.data_dir() / "moter" / "mapper.json");
  // Compares the whole file: two-space indent, this key order, a plain integer time and no newline
  // at the end.
  EXPECT_EQ(file, fmt::format("[\n  {{\n    \"id\": \"{}\",\n    \"navn\": \"Kunder\",\n    \"opprettet\": {}\n  }}\n]",
                              made.find("id")->as_string(), made.find("opprettet")->as_i64()));
  EXPECT_EQ(run.terminate(), 0) << run.log();
}

}  // namespace
}  // namespace kvisla_e2e

namespace kvisla_e2e {
namespace {

TEST(Meetings, StoredMeetingsReadBackOverTheRealStart) {
  KvislaRun run;
  const fs::path data = run.data_dir();
  fs::create_directories(data / "moter");
  spit(data / "moter" / "mapper.json", R"([{"id":"m_0000abcd","navn":"Salg","opprettet":1741000000000}])");
  // Unlike seed_meeting, this takes the title as an argument, since the searches below depend on
  // it, and the status is fixed to finished.
  const auto seed = [&](const std::string& id, std::int64_t startet, const std::string& tittel, const std::string& more) {
    fs::create_directories(data / "moter" / id);
    spit(data / "moter" / id / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"{}","startet":{},"varighet_s":95,"status":{{"steg":"ferdig"}}{}}})", id,
                     tittel, startet, more));
  };
  // 2025-03-05 13:05 UTC, in the folder «Salg».
  seed("20250305-140500-ab12", 1741179900000, "Salgsmøte", R"(,"mappe":"m_0000abcd")");
  // The participants' names stand in this meeting alone, which lets one search prove that they are
  // looked through.
  seed("20250306-090000-cd34", 1741248000000, "Drift", R"(,"deltakere":"Ada, Tor")");
  seed("20250304-090000-ef56", 1741075200000, "Salg og drift", "");
  spit(data / "moter" / "20250305-140500-ab12" / "transkript.txt", "[S0001 ~00:03] Vi selger mer i mars\n");

  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  const auto ok = [&](const std::string& command, const std::string& args) {
    const std::string answer = run.call(command, args);
    auto tree = base::json::parse(answer);
    EXPECT_TRUE(tree && tree->find("ok")) << command << ": " << answer;
    return tree && tree->find("ok") ? *tree->find("ok") : base::json::Value();
  };
  const auto ids = [](const base::json::Value& list) {
    std::vector<std::string> out;
    // Takes both list shapes: bare id strings, or objects carrying an `id`.
    for (const auto& v : list.as_array()) out.push_back(v.is_string() ? v.as_string() : v.find("id")->as_string());
    return out;
  };

  const base::json::Value detail = ok("kvisl_mote_get", R"({"id":"20250305-140500-ab12"})");
  const std::string markdown = detail.find("markdown")->as_string();
  std::vector<std::string> lines;
  // Splits on line feeds and keeps empty lines, so indexes match the markdown's own lines:
  // "a\n\nb" gives "a", "" and "b". The piece after the last line feed is pushed before the loop
  // ends.
  for (std::size_t from = 0;;) {
    const std::size_t cut = markdown.find('\n', from);
    lines.push_back(markdown.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
    if (cut == std::string::npos) break;
    from = cut + 1;
  }
  // Must stop the test when it fails, as lines[2] is read below.
  ASSERT_GE(lines.size(), 3u) << markdown;
  EXPECT_EQ(lines[0], "# Salgsmøte");
  // 13:05 UTC is 14.05 in Norwegian winter time, the 95 seconds show as 2 min, and "Salg" is the
  // name mapper.json gives for the meeting's folder id.
  EXPECT_EQ(lines[2], "5. mars 2025 kl. 14.05 · 2 min · Salg") << markdown;
  EXPECT_EQ(detail.find("transkript")->as_array().size(), 1u);
  EXPECT_TRUE(detail.find("referat")->is_null());
  // The start of an id is not enough to find a meeting; the answer is null and not an error.
  EXPECT_EQ(run.call("kvisl_mote_get", R"({"id":"20250305"})"), R"({"ok":null})");

  // Newest first; the seeds were written in another order, 5, 6 and 4 March.
  EXPECT_EQ(ids(ok("kvisl_mote_list", "{}")),
            (std::vector<std::string>{"20250306-090000-cd34", "20250305-140500-ab12", "20250304-090000-ef56"}));
  // Matches inside words and in any case: "salg" is found in "Salgsmøte" and in "Salg og drift".
  EXPECT_EQ(ids(ok("kvisl_mote_sok", R"({"sporring":"salg"})")),
            (std::vector<std::string>{"20250305-140500-ab12", "20250304-090000-ef56"}));
  // The words are matched separately: the transcript has "selger" before "mars", with other words
  // between, and "selger" stands nowhere else.
  EXPECT_EQ(ids(ok("kvisl_mote_sok", R"({"sporring":"MARS selger"})")), std::vector<std::string>{"20250305-140500-ab12"});
  EXPECT_EQ(ids(ok("kvisl_mote_sok", R"({"sporring":"tor"})")), std::vector<std::string>{"20250306-090000-cd34"});
  // Questions are refused with "av" in a run where both info flags checked below are false.
  EXPECT_EQ(run.call("kvisl_mote_spor", R"({"id":"20250305-140500-ab12","sporsmal":"Hva ble solgt?"})"),
            R"({"err":"av"})");
  const base::json::Value info = ok("kvisl_mote_info", "{}");
  EXPECT_FALSE(info.find("modell")->as_bool());
  EXPECT_FALSE(info.find("claude_tillatt")->as_bool());
}

}  // namespace
}  // namespace kvisla_e2e
