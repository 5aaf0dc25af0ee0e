/*
 * Checks how the record of a meeting is read from JSON, written to referat.json in a folder and
 * read back. Reading is strict about required keys, value types and repeated keys, but accepts
 * unknown keys and fills in defaults for optional ones. Writing is held to a stored fixture byte
 * for byte, so key order, escapes and number formats are all part of the contract. The run timer
 * is tested against a clock that is moved by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/fs.hpp"
#include "2_tools/referat/record.hpp"
#include "base/testing/test_files.hpp"

namespace {

using namespace kvisl::referat;
namespace fs = std::filesystem;

// Owns a scratch folder for one scope and deletes it with its contents at the end, also when an
// ASSERT leaves the test early.
struct TempDir {
  fs::path path = base::testing::scratch_test_dir("min1-referat");
  ~TempDir() { fs::remove_all(path); }
};

// A point with all nine of its keys. Cases below derive broken points from it by replacing or
// removing a piece of this exact text, so its spelling and spacing matter to them.
const std::string kPoint =
    R"({"type":"poeng","tekst":"t","hvem":"","frist":"","sitat":"","sitat_status":"kort","kilde_segment":"","tid":"","flagg":[]})";

// The five required keys, with `extra` spliced in after them.
std::string minimal(std::string_view extra = "", std::string_view logg = "{}") {
  // `extra` lands between the value of logg and the closing brace, so it must be empty or start
  // with a comma.
  return R"({"sammendrag":"s","beslutninger":[],"oppgaver":[],"poeng":[],"logg":)" + std::string(logg) +
         std::string(extra) + "}";
}

TEST(MinutesRead, EdgeTable) {
  std::string point_without_flagg = kPoint;
  // 11 is the length of the removed text, including its leading comma, so what remains is still
  // valid JSON.
  point_without_flagg.replace(point_without_flagg.find(R"(,"flagg":[])"), 11, "");
  // Null does not stand in for a text, a list or a number. Whole-number fields refuse a fraction,
  // an exponent, a sign and values past their width, while map_s takes 3 as well as 12.5. Names
  // such as the motor must match in case. A point needs its full set of keys, but the records in
  // seksjoner, besluttet, neste_steg and apne may be empty objects.
  const struct {
    const char* name;
    std::string text;
    bool reads;
  } cases[] = {
      {"five keys", minimal(), true},
      {"empty file", "", false},
      {"white space only", " \n\t\r ", false},
      {"byte-order mark", "\xEF\xBB\xBF" + minimal(), false},
      {"text after the brace", minimal() + " x", false},
      {"white space after the brace", minimal() + " \n", true},
      {"array at the top", R"(["s",[],[],[],{}])", false},
      {"a missing required key", R"({"sammendrag":"s","beslutninger":[],"oppgaver":[],"poeng":[]})", false},
      {"a full point", R"({"sammendrag":"s","beslutninger":[],"oppgaver":[],"poeng":[)" + kPoint + R"(],"logg":{}})",
       true},
      {"a point without flagg", R"({"sammendrag":"s","beslutninger":[],"oppgaver":[)" + point_without_flagg +
                                    R"(],"poeng":[],"logg":{}})",
       false},
      {"a point as an array", R"({"sammendrag":"s","beslutninger":[["poeng","t","","","","kort","","",[]]],"oppgaver":[],"poeng":[],"logg":{}})",
       false},
      {"motor claude", minimal(R"(,"motor":"claude")"), true},
      {"motor Claude", minimal(R"(,"motor":"Claude")"), false},
      {"motor as a one-key object", minimal(R"(,"motor":{"lokal":null})"), false},
      {"type Poeng", R"({"sammendrag":"s","beslutninger":[],"oppgaver":[],"poeng":[)" +
                         std::string(kPoint).replace(kPoint.find("poeng"), 5, "Poeng") + R"(],"logg":{}})",
       false},
      {"sitat_status exact", R"({"sammendrag":"s","beslutninger":[],"oppgaver":[],"poeng":[)" +
                                 std::string(kPoint).replace(kPoint.find("kort"), 4, "exact") + R"(],"logg":{}})",
       false},
      {"oppsett 2", minimal(R"(,"oppsett":2)"), true},
      {"oppsett 2.0", minimal(R"(,"oppsett":2.0)"), false},
      {"oppsett 2e0", minimal(R"(,"oppsett":2e0)"), false},
      {"oppsett -1", minimal(R"(,"oppsett":-1)"), false},
      {"oppsett 2^32", minimal(R"(,"oppsett":4294967296)"), false},
      {"kall -1", minimal("", R"({"kall":-1})"), false},
      {"kall 2^64", minimal("", R"({"kall":18446744073709551616})"), false},
      {"map_s 3", minimal("", R"({"map_s":3})"), true},
      {"map_s as text", minimal("", R"({"map_s":"3"})"), false},
      {"null text", minimal(R"(,"tldr":null)"), false},
      {"null list", minimal(R"(,"seksjoner":null)"), false},
      {"null number", minimal("", R"({"kall":null})"), false},
      {"a text as a number", R"({"sammendrag":1,"beslutninger":[],"oppgaver":[],"poeng":[],"logg":{}})", false},
      {"extra keys everywhere", minimal(R"(,"ny":{"a":[1,null]},"seksjoner":[{"x":1,"punkter":[{"y":null}]}])",
                                        R"({"ukjent":null})"),
       true},
      {"repeated key", minimal(R"(,"sammendrag":"t")"), false},
      {"repeated key in logg", minimal("", R"({"kall":1,"kall":2})"), false},
      {"bare sub-records", minimal(R"(,"seksjoner":[{}],"besluttet":[{}],"neste_steg":[{}],"apne":[{}])"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minutes_from_json(c.text).has_value(), c.reads) << c.name;
  }
}

TEST(MinutesRead, DefaultsOfAnOlderFile) {
  // Only the five required keys, one timing and two sparse lists are given; everything else must
  // come from defaults.
  auto r = minutes_from_json(minimal(R"(,"seksjoner":[{}],"neste_steg":[{"tekst":"x"}])", R"({"map_s":3})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sammendrag, "s");
  EXPECT_EQ(r->tldr, "");
  EXPECT_EQ(r->kort, "");
  EXPECT_EQ(r->oppsett, 0u);
  EXPECT_EQ(r->motor, Motor::lokal);
  EXPECT_EQ(r->logg.map_s, 3.0);
  // Comparing with a whole default Logg also catches a stray value in fields that are not named
  // here.
  Logg zero;
  zero.map_s = 3.0;
  EXPECT_EQ(r->logg, zero);
  ASSERT_EQ(r->seksjoner.size(), 1u);
  EXPECT_EQ(r->seksjoner[0], Seksjon{});
  ASSERT_EQ(r->neste_steg.size(), 1u);
  EXPECT_EQ(r->neste_steg[0].tekst, "x");
  EXPECT_TRUE(r->besluttet.empty());
  EXPECT_TRUE(r->apne.empty());
}

// The same folder goes through three states: no file, an empty file and a valid one. The first two
// both give no record.
TEST(MinutesRead, FolderWithoutFile) {
  TempDir dir;
  EXPECT_FALSE(read_minutes(dir.path));
  base::testing::spit(dir.path / "referat.json", "");
  EXPECT_FALSE(read_minutes(dir.path));
  base::testing::spit(dir.path / "referat.json", minimal());
  EXPECT_TRUE(read_minutes(dir.path));
}

// Must agree with fixtures/referat.json in every value, so a change here needs the same change in
// that file. The texts mix Norwegian letters, quotation marks, backslashes and control characters,
// so that each kind of escaping shows up in the bytes.
Referat fixture_record() {
  Referat r;
  r.sammendrag = "Møtet gjaldt «båthavna» og \"Ærfugl-øya\". Styret vedtok budsjettet.";
  Punkt decision{Typ::beslutning,   "Budsjettet for 2025 er vedtatt.", "Styret", "", "vi vedtar budsjettet slik det ligger",
                 QuoteStatus::eksakt, "S0004", "01:12", {}};
  r.beslutninger = {decision};
  Punkt task{Typ::oppgave, "Åse sender tilbudet\ttil kommunen.", "Åse Øren", "fredag", "jeg sender det\npå fredag",
             QuoteStatus::delvis, "S0012", "03:41", {"sjekk tallet: 12,5"}};
  // Control characters without a short JSON escape. A hex escape in C++ takes in all hex digits
  // that follow, so the letter after \x01 must not be one of a to f.
  Punkt control{Typ::oppgave, std::string("Kontroll\x01tegn og \\skråstrek\x1f"), "", "", "", QuoteStatus::kort, "", "", {}};
  r.oppgaver = {task, control};
  r.logg.blokker = 3;
  r.logg.kall = 7;
  r.logg.kall_feil = 1;
  r.logg.map_s = 12.5;
  r.logg.vedtak_s = 0.0;
  r.logg.omskriving_s = 0.1;
  // Small enough that a format with a fixed number of decimals could lose it; the value must come
  // back equal.
  r.logg.sammendrag_s = 1e-7;
  r.logg.total_s = 3600.25;
  // 2^64 - 1, the largest unsigned 64-bit value. A double cannot hold it exactly, so passing it
  // through one on the way would change it.
  r.logg.sky_inn_tokens = 18446744073709551615u;
  r.logg.prompt = "a1b2c3d4e5f6";
  r.logg.tema = 2;
  r.logg.apne = 1;
  r.logg.dobbel = 4;
  r.tldr = "Styret vedtok budsjettet.";
  r.kort = r.sammendrag;
  Linje bullet{"Budsjettet\r\nvedtatt", false, "1,2 mill.", {"første", "\b\f"}, "S0004", "01:12", "", {}};
  // The second section has no bullets, so the fixture also covers an empty list inside a section.
  r.seksjoner = {Seksjon{"Økonomi", {bullet}}, Seksjon{"Annet", {}}};
  r.besluttet = {Linje{decision.tekst, true, "", {}, "S0004", "01:12", decision.sitat, {}}};
  // Steg takes hvem before tekst, the opposite of Punkt. The values are given by position and are
  // all texts, so a swap would still compile.
  r.neste_steg = {Steg{task.hvem, task.tekst, task.frist, task.kilde_segment, task.tid, task.sitat}};
  r.oppsett = 2;
  r.motor = Motor::claude;
  return r;
}

TEST(MinutesWrite, FixtureByteForByte) {
  const auto expected = base::read_file(fs::path(KV_SOURCE_DIR) / "src/2_tools/referat/tests/fixtures/referat.json");
  ASSERT_TRUE(expected);
  const Referat record = fixture_record();
  // The text is checked in memory first, then as a file, then after a full round trip. A failure
  // thus shows whether the formatting, the file writing or the reading is at fault.
  EXPECT_EQ(minutes_json(record), *expected);

  TempDir dir;
  ASSERT_TRUE(write_minutes(dir.path, record));
  const auto written = base::read_file(dir.path / "referat.json");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, *expected);
  const auto back = read_minutes(dir.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, record);
  EXPECT_EQ(minutes_json(*back), *expected);
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// source_segment and decision_window belong to the run that made the point and are dropped on
// writing. The fixture has no poeng of its own, so the copy added here is poeng[0] after reading.
TEST(MinutesWrite, InMemoryFieldsAreNotWritten) {
  Referat r = fixture_record();
  r.poeng.push_back(r.beslutninger[0]);
  r.poeng.back().source_segment = 4;
  r.poeng.back().decision_window = DecisionWindow{2, 6};
  const auto back = minutes_from_json(minutes_json(r));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->poeng[0].source_segment);
  EXPECT_FALSE(back->poeng[0].decision_window);
}

TEST(MinutesWrite, FolderThatIsGone) {
  fs::path gone;
  {
    // The inner scope ends before the write, so the folder is deleted and `gone` names a path that
    // no longer exists.
    TempDir dir;
    gone = dir.path;
  }
  ASSERT_FALSE(fs::exists(gone));
  const auto written = write_minutes(gone, fixture_record());
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error());
  // A failed write must not create the missing folder on its way.
  EXPECT_FALSE(fs::exists(gone));
}

TEST(RunTimer, SecondsWithFractions) {
  base::ManualClock clock;
  RunTimer timer(clock);
  EXPECT_EQ(timer.seconds(), 0.0);
  clock.advance(std::chrono::milliseconds(2500));
  // Taken at 2.5 s, so the second measurement covers the later advance and not the whole run.
  const base::Instant mid = timer.now();
  EXPECT_EQ(timer.seconds(), 2.5);
  clock.advance(std::chrono::nanoseconds(1'000'000'001));
  EXPECT_EQ(timer.seconds_since(mid), 1.000000001);
  // A negative duration counts as zero.
  EXPECT_EQ(duration_seconds(std::chrono::seconds(-3)), 0.0);
  EXPECT_EQ(motor_display_name(Motor::lokal), "Lokal");
  EXPECT_EQ(motor_display_name(Motor::claude), "Claude");
}

}  // namespace
