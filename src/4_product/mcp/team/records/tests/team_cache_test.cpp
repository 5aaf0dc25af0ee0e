/*
 * Tests the team cache file by writing, reading and removing it in a scratch folder. One test
 * takes a full sample through the file and checks who may read it back; the other puts
 * hand-written text in its place and checks which texts are read and which give the empty cache.
 * Both rest on `sample()`, whose values sit at the edges of their ranges.
 */
#include "4_product/mcp/team/records/team_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/core.h>

#include <filesystem>

#include "base/fs.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;

// Gives each test its own `mcp` folder, since `put` writes straight into it, and removes the whole
// tree afterwards.
class TeamCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("mcp2-team");
    fs::create_directories(dir_ / "mcp");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(std::string_view text) { base::testing::spit(dir_ / "mcp" / "team.json", text); }
  fs::path dir_;
};

// The values are chosen to be hard to carry: the highest 32-bit count, a start before 1970, quotes
// inside a text, non-ASCII letters and a folder without a role. The second minutes entry sets just
// its id and folder, so its lists are written empty.
TeamCache sample() {
  TeamCache c;
  c.user_id = "u1";
  c.hentet = 1700000000123;
  c.stotter = true;
  c.admin = true;
  c.mapper = {{"team:0b9f3c1e-1111-2222-3333-444455556666", "Salg", "skriv", 4294967295u},
              {"team:0b9f3c1e-1111-2222-3333-444455557777", "Ledelse «øst»", std::nullopt, 0}};
  TeamReferat r;
  r.id = "team:u2:20250601-101500";
  r.mappe = c.mapper[0].id;
  r.forfatter = "Kari";
  r.tittel = "Budsjett";
  r.startet = -5;
  r.varighet_min = 100000;
  r.deltakere = {"Kari", "Ola"};
  r.sammendrag = "Kort \"sitat\"";
  r.beslutninger = {{"Kjøpe", "", ""}};
  r.oppgaver = {{"Ringe", "Ola", "fredag"}};
  c.referater = {r, TeamReferat{.id = "team:u3:abcdefghij", .mappe = c.mapper[1].id}};
  return c;
}

// The minutes of the sample as text, with one key taken out.
std::string minutes_without(std::string_view key) {
  // Erases from the first minutes entry, the fully filled one, so the missing key is the sole
  // difference from a text that reads.
  auto tree = base::json::parse(team_cache_text(sample())).value();
  tree.find("referater")->as_array()[0].erase(key);
  return base::json::to_string(tree);
}

TEST_F(TeamCacheTest, AWrittenCacheReadsBackForItsOwnerOnly) {
  write_team_cache(dir_, sample());
  const std::string text = base::read_file(dir_ / "mcp" / "team.json").value();
  // Pins the key order and the spelling of values: an unset role is written as null, not left out.
  EXPECT_TRUE(text.starts_with(R"({"user_id":"u1","hentet":1700000000123,"stotter":true,"admin":true,"mapper":[{"id":"team:0b9f3c1e-1111-2222-3333-444455556666","navn":"Salg","rolle":"skriv","antall":4294967295},{"id":"team:0b9f3c1e-1111-2222-3333-444455557777","navn":"Ledelse «øst»","rolle":null,"antall":0}],"referater":[{"id":"team:u2:20250601-101500","mappe":)"))
      << text;
  // Matches the end of the second minutes entry, where the three point lists are empty.
  EXPECT_NE(text.find(R"("beslutninger":[],"oppgaver":[],"hovedpunkter":[]})"), std::string::npos) << "empty lists";
  EXPECT_EQ(text.find('\n'), std::string::npos);

  EXPECT_EQ(read_team_list(dir_, "u1"), sample());
  // The owner must match exactly: "U1" differs from "u1" in case alone, and no user at all gets
  // nothing either.
  for (const std::optional<std::string>& owner : {std::optional<std::string>("u2"), std::optional<std::string>(""),
                                                  std::optional<std::string>(), std::optional<std::string>("U1")})
    EXPECT_EQ(read_team_list(dir_, owner), TeamCache{}) << owner.value_or("<none>");

  // An empty user id is no owner: a cache stored under "" is not given back even to a reader
  // asking with "".
  TeamCache nobody = sample();
  nobody.user_id = "";
  write_team_cache(dir_, nobody);
  EXPECT_EQ(read_team_list(dir_, ""), TeamCache{});

  remove_team_cache(dir_);
  EXPECT_FALSE(fs::exists(dir_ / "mcp" / "team.json"));
  EXPECT_EQ(read_team_list(dir_, "u1"), TeamCache{});
  remove_team_cache(dir_);  // nothing left to remove

  // The folder is made when missing.
  fs::remove_all(dir_);
  // `dir_` itself is gone here, so the write has to create both it and `mcp`.
  write_team_cache(dir_, sample());
  EXPECT_EQ(read_team_list(dir_, "u1"), sample());
}

// Reading is all or nothing: one wrong value in one entry costs the user id and the sound entries
// too.
TEST_F(TeamCacheTest, OneBadValueAnywhereMakesTheWholeFileUnreadable) {
  const std::string full = team_cache_text(sample());
  // Left without its closing brace, so that each role case can append its own ending.
  const std::string mappe = R"({"id":"team:x","navn":"N","antall":1)";
  struct Case {
    const char* what;
    std::string text;
    bool reads;  // as the given content; else as the empty cache
  };
  // Unknown keys and a missing role are tolerated; duplicate keys, trailing text, wrong types,
  // out-of-range counts and other missing entry keys are not. 4294967296 is one above the highest
  // count, and 1.0 is refused although its value is whole.
  const std::vector<Case> cases = {
      {"the written text", full, true},
      {"spaces and a line break after it", full + "  \n", true},
      {"another character after it", full + " x", false},
      {"an empty file", "", false},
      {"an array", "[]", false},
      {"a key given twice", R"({"user_id":"u1","admin":true,"admin":false})", false},
      {"an unknown key at the top and in an entry",
       R"({"user_id":"u1","ny":[1,{}],"mapper":[{"id":"team:x","navn":"N","rolle":"les","antall":1,"farge":"#fff"}]})",
       true},
      {"a role missing", R"({"user_id":"u1","mapper":[)" + mappe + "}]}", true},
      {"a role null", R"({"user_id":"u1","mapper":[)" + mappe + R"(,"rolle":null}]})", true},
      {"a role of another type", R"({"user_id":"u1","mapper":[)" + mappe + R"(,"rolle":1}]})", false},
      {"antall -1", R"({"user_id":"u1","mapper":[{"id":"team:x","navn":"N","antall":-1}]})", false},
      {"antall 4294967296", R"({"user_id":"u1","mapper":[{"id":"team:x","navn":"N","antall":4294967296}]})", false},
      {"antall a fraction", R"({"user_id":"u1","mapper":[{"id":"team:x","navn":"N","antall":1.0}]})", false},
      {"a folder without navn", R"({"user_id":"u1","mapper":[{"id":"team:x","antall":1}]})", false},
      {"null for a list", R"({"user_id":"u1","mapper":null})", false},
      {"hentet a fraction", R"({"user_id":"u1","hentet":1.5})", false},
      {"minutes without hovedpunkter", minutes_without("hovedpunkter"), false},
      {"minutes without id", minutes_without("id"), false},
      {"minutes without startet", minutes_without("startet"), false},
      {"a point without frist",
       R"({"user_id":"u1","referater":[{"id":"a","mappe":"b","forfatter":"","tittel":"","startet":0,"varighet_min":0,"deltakere":[],"sammendrag":"","beslutninger":[{"tekst":"t","hvem":""}],"oppgaver":[],"hovedpunkter":[]}]})",
       false},
  };
  for (const Case& c : cases) {
    put(c.text);
    const TeamCache read = read_team_list(dir_, "u1");
    // Comparing with a default `TeamCache` also proves that no part of the damaged file leaks
    // through.
    if (!c.reads) {
      EXPECT_EQ(read, TeamCache{}) << c.what;
      continue;
    }
    // The user id is checked first, because the empty cache would otherwise be hard to tell from a
    // successful read in the failure output.
    EXPECT_EQ(read.user_id, "u1") << c.what;
    EXPECT_EQ(read, base::json::from_str<TeamCache>(c.text).value()) << c.what;
  }

  // Top-level keys other than the user id may be missing and take their defaults, unlike most keys
  // inside an entry.
  put(R"({"user_id":"u1"})");
  EXPECT_EQ(read_team_list(dir_, "u1"), TeamCache{.user_id = "u1"});
  // The highest accepted count, one below the 4294967296 refused above.
  put(R"({"user_id":"u1","mapper":[{"id":"team:x","navn":"N","rolle":"les","antall":4294967295}]})");
  const TeamCache roles = read_team_list(dir_, "u1");
  ASSERT_EQ(roles.mapper.size(), 1u);
  EXPECT_EQ(roles.mapper[0].rolle, "les");
  EXPECT_EQ(roles.mapper[0].antall, 4294967295u);
  put(R"({"user_id":"u1","mapper":[{"id":"team:x","navn":"N","rolle":null,"antall":0}]})");
  EXPECT_EQ(read_team_list(dir_, "u1").mapper.at(0).rolle, std::nullopt);
}

}  // namespace
}  // namespace kvisl::mcp
