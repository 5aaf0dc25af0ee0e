// The built kvisla on a home seeded with meeting folders: the start takes up the unfinished
// meeting and leaves the privacy marker; the meetings page's folder, edit, speaker and mute
// commands answer over the page server, and their events reach the main window's stream.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "json.hpp"
#include "kvisla_run.hpp"

namespace kvisla_e2e {
namespace {

void spit(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

void seed_meeting(const fs::path& data, const std::string& id, const std::string& status, std::int64_t startet,
                  const std::string& more = "") {
  fs::create_directories(data / "moter" / id);
  spit(data / "moter" / id / "meta.json",
       fmt::format(R"({{"id":"{}","tittel":"Møte {}","startet":{},"varighet_s":60,"status":{}{}}})", id, id, startet,
                   status, more));
}

base::json::Value ok_of(const std::string& answer) {
  auto tree = base::json::parse(answer);
  EXPECT_TRUE(tree && tree->find("ok")) << answer;
  return tree && tree->find("ok") ? *tree->find("ok") : base::json::Value();
}

TEST(Meetings, TheMeetingsPageOverARealStart) {
  KvislaRun run;
  const fs::path data = run.data_dir();
  seed_meeting(data, "20250601-090000", R"({"steg":"skriver","prosent":40})", 1748761200000);
  seed_meeting(data, "20250601-100000", R"({"steg":"ferdig"})", 1748764800000, R"(,"mappe":"m_0000abcd")");
  seed_meeting(data, "20250601-110000", R"({"steg":"ferdig"})", 1748768400000, R"(,"mappe":"m_0000abcd")");
  spit(data / "moter" / "mapper.json", R"([{"id":"m_0000abcd","navn":"Styret","opprettet":1748760000000}])");

  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  const auto meta_of = [&](const std::string& id) { return slurp(data / "moter" / id / "meta.json"); };
  // Queued again at the start, then taken up by the meeting job, which finds no tracks to hear.
  EXPECT_TRUE(eventually([&] { return meta_of("20250601-090000").find(R"("feil": "ingen_lyd")") != std::string::npos; }))
      << meta_of("20250601-090000");
  EXPECT_TRUE(eventually([&] { return slurp(data / ".personvern-1") == "1\n"; }));
  EXPECT_NE(meta_of("20250601-100000").find(R"("steg":"ferdig")"), std::string::npos) << "a finished meeting is left alone";

  // A new folder, then the same name found again.
  const base::json::Value made = ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"  Team   møte "})"));
  EXPECT_EQ(made.find("navn")->as_string(), "Team møte");
  const std::string id = made.find("id")->as_string();
  auto mapper = run.event("kvisl-mapper", 30s);
  ASSERT_TRUE(mapper);
  EXPECT_NE(mapper->find(R"("navn":"Team møte")"), std::string::npos) << *mapper;
  EXPECT_LT(mapper->find("Styret"), mapper->find("Team møte")) << "listed by name";
  EXPECT_EQ(ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"TEAM MØTE"})")).find("id")->as_string(), id);
  EXPECT_EQ(run.invoke("kvisl_mappe_ny", R"({"navn":"   "})"), R"({"err":"tomt_navn"})");
  EXPECT_EQ(run.invoke("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":"styret"}})", id)), R"({"err":"finnes"})");

  // A meeting moved into it and renamed.
  const base::json::Value moved = ok_of(run.invoke(
      "kvisl_mote_update", fmt::format(R"({{"id":"20250601-100000","endring":{{"tittel":" Budsjett ","mappe":"{}"}}}})", id)));
  EXPECT_EQ(moved.find("tittel")->as_string(), "Budsjett");
  EXPECT_TRUE(run.stream_holds("event: kvisl-mote\ndata: {\"id\":\"20250601-100000\",\"tittel\":\"Budsjett\"", 30s));
  EXPECT_NE(meta_of("20250601-100000").find(fmt::format(R"("mappe": "{}")", id)), std::string::npos);
  EXPECT_EQ(run.invoke("kvisl_mote_update", R"({"id":"20250601-10000","endring":{}})"), R"({"err":"ugyldig"})");
  EXPECT_EQ(run.invoke("kvisl_mote_update", R"({"id":"20250601-110000","endring":{"mappe":"team:x"}})"),
            R"({"err":"ingen_tilgang"})");

  // The old folder deleted: its meeting stays, without a folder.
  EXPECT_EQ(run.invoke("kvisl_mappe_slett", R"({"id":"m_0000abcd"})"), R"({"ok":null})");
  EXPECT_NE(meta_of("20250601-110000").find(R"("mappe": null)"), std::string::npos) << meta_of("20250601-110000");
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

// As a new user starts: no data folder content at all, then the first folder.
TEST(Meetings, TheFirstFolderOnAnEmptyDataFolder) {
  KvislaRun run;
  ASSERT_EQ(run.start({}), std::nullopt);
  ASSERT_TRUE(run.listen_events());
  EXPECT_TRUE(eventually([&] { return slurp(run.data_dir() / ".personvern-1") == "1\n"; }));
  EXPECT_EQ(run.invoke("kvisl_mappe_slett", R"({"id":"m_00000000"})"), R"({"err":"ugyldig"})");
  const base::json::Value made = ok_of(run.invoke("kvisl_mappe_ny", R"({"navn":"Kunder"})"));
  ASSERT_TRUE(run.event("kvisl-mapper", 30s));
  const std::string file = slurp(run.data_dir() / "moter" / "mapper.json");
  EXPECT_EQ(file, fmt::format("[\n  {{\n    \"id\": \"{}\",\n    \"navn\": \"Kunder\",\n    \"opprettet\": {}\n  }}\n]",
                              made.find("id")->as_string(), made.find("opprettet")->as_i64()));
  EXPECT_EQ(run.terminate(), 0) << run.log();
}

}  // namespace
}  // namespace kvisla_e2e
