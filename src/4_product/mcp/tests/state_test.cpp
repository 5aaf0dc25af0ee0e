/*
 * Exercises the reading and writing of the two JSON records under kMcpFolder, the switches and the
 * upload state, and the sync record held in process memory. The file tests write a text straight
 * to disk, call the reader and compare whole structs, so one wrong field fails the case. The write
 * tests also compare the exact bytes, which pins member order and indentation. The sync record's
 * test uses no folder, and its steps build on one another.
 */
#include "4_product/mcp/state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;

// The functions under test take dir_, the parent folder, and find kMcpFolder below it themselves.
// put() goes round the writers, so a test can leave text on disk that they would not produce.
class McpStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("mcp1-state");
    fs::create_directories(dir_ / kMcpFolder);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(std::string_view name, std::string_view text) {
    base::testing::spit(dir_ / kMcpFolder / name, text);
  }
  fs::path dir_;
};

// Damage anywhere drops the whole file: in the case with text after the object, lokal is a valid
// true and is still read as false. Unknown members are ignored, absent ones keep their defaults,
// and null counts as no account.
TEST_F(McpStateTest, SwitchFileReadsLenientlyAndDamageTurnsEverythingOff) {
  const McpTilstand all_on{true, true, true, true, "u1"};
  const struct {
    const char* text;
    McpTilstand expected;
  } cases[] = {
      {R"({"lokal":true,"synk":true,"synk_transkript":true,"venter_sletting":true,"venter_sletting_for":"u1"})", all_on},
      {R"({"venter_sletting_for":"u1","venter_sletting":true,"synk_transkript":true,"synk":true,"lokal":true,"ny":[1]})",
       all_on},
      {R"({"synk":true})", McpTilstand{.synk = true}},
      {R"({"lokal":true,"venter_sletting_for":null})", McpTilstand{.lokal = true}},
      {R"({"lokal":true,"lokal":true})", {}},   // a member twice
      {R"({"lokal":"true"})", {}},              // wrong type
      {R"({"lokal":true} x)", {}},              // text after the object
      {R"([true,true,true,true,null])", {}},    // not an object
      {"", {}},
  };
  for (const auto& c : cases) {
    put(kSwitchFile, c.text);
    EXPECT_EQ(read_mcp_tilstand(dir_), c.expected) << c.text;
  }
  fs::remove_all(dir_);
  EXPECT_EQ(read_mcp_tilstand(dir_), McpTilstand{});  // no file, no folder
}

TEST_F(McpStateTest, SwitchFileIsWrittenOneMemberALineAndReadsBack) {
  // With the folder gone, the write has to create it as well as the file.
  fs::remove_all(dir_);
  // The quotes in the account check escaping in both directions: the file must hold \"x\" and the
  // read must give back the plain quotes.
  const McpTilstand state{true, false, true, true, "bruker \"x\""};
  ASSERT_TRUE(write_mcp_tilstand(dir_, state));
  EXPECT_EQ(*base::read_file(dir_ / kMcpFolder / kSwitchFile),
            "{\n  \"lokal\": true,\n  \"synk\": false,\n  \"synk_transkript\": true,\n  \"venter_sletting\": true,\n"
            "  \"venter_sletting_for\": \"bruker \\\"x\\\"\"\n}");
  EXPECT_EQ(read_mcp_tilstand(dir_), state);
}

TEST_F(McpStateTest, UploadStateReadsObjectsAndArraysAndDamageIsTheEmptyState) {
  const SynkTilstand full{"u1", {{"a-meeting-1", "f1"}, {"b-meeting-2", "f2"}}};
  const struct {
    const char* text;
    SynkTilstand expected;
  } cases[] = {
      {R"({"user_id":"u1","rader":{"b-meeting-2":"f2","a-meeting-1":"f1"}})", full},
      {R"({"rader":{"b-meeting-2":"f2","a-meeting-1":"f1"},"user_id":"u1","mer":true})", full},
      {R"(["u1",{"a-meeting-1":"f1","b-meeting-2":"f2"}])", full},
      {R"({"user_id":"u1"})", SynkTilstand{"u1", {}}},
      {R"({"user_id":"u1","kontoer":{"u2":{"c-meeting-3":"f3"}}})", SynkTilstand{"u1", {}, {{"u2", {{"c-meeting-3", "f3"}}}}}},
      {"[]", {}},
      {R"({"user_id":"u1","rader":5})", {}},
      {R"({"user_id":"u1","rader":{"a":"1","a":"2"}})", {}},
      {R"({"user_id":"u1","user_id":"u2"})", {}},
      {R"({"user_id":"u1"} [])", {}},
  };
  // The order of the cases matters: the last one stays on disk for the write below, so a new case
  // belongs before it.
  for (const auto& c : cases) {
    put(kSyncStateFile, c.text);
    EXPECT_EQ(read_mcp_sync_state(dir_), c.expected) << c.text;
  }
  // The last text was damaged: written over, it is kept beside the new record, as the switches are.
  ASSERT_TRUE(write_mcp_sync_state(dir_, full));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir_ / kMcpFolder))
    if (e.path().filename().string().starts_with("synk.json.skadet-")) kept.push_back(*base::read_file(e.path()));
  // Exactly one copy, holding the last text: the earlier damaged cases were only read, and reading
  // sets nothing aside.
  EXPECT_EQ(kept, std::vector<std::string>{R"({"user_id":"u1"} [])"});
  EXPECT_EQ(*base::read_file(dir_ / kMcpFolder / kSyncStateFile),
            "{\n  \"user_id\": \"u1\",\n  \"rader\": {\n    \"a-meeting-1\": \"f1\",\n    \"b-meeting-2\": \"f2\"\n  },\n"
            "  \"kontoer\": {}\n}");
  EXPECT_EQ(mcp_sync_user_id(dir_), "u1");
  ASSERT_TRUE(write_mcp_sync_state(dir_, SynkTilstand{}));
  // An empty user id is reported as no account, not as an empty string.
  EXPECT_EQ(mcp_sync_user_id(dir_), std::nullopt);
}

// Each form the upload record has had, and whose sends it knows: a record knows the accounts it
// names and no others, so another account's run does not take "nothing remembered" for "nothing
// sent from here", and its deletes reach the back end.
TEST_F(McpStateTest, TheUploadRecordKnowsTheAccountsItNamesAndNoOthers) {
  // A missing file and a damaged one are opposites here: with no file both accounts are known,
  // with a cut-off text neither is. Where gjenoppbygd_for lists u2, only u2 is known, although
  // user_id names u1.
  const struct {
    std::optional<std::string_view> text;  // none: no file
    std::vector<std::string> known;
  } forms[] = {
      {std::nullopt, {"u1", "u2"}},
      {R"({"user_id":"u1","rader":{"a-meeting-1":"f1"}})", {"u1"}},
      {R"(["u1",{"a-meeting-1":"f1"}])", {"u1"}},
      {R"({"user_id":"u1","rader":{},"kontoer":{"u2":{}}})", {"u1", "u2"}},
      {R"({"user_id":"","rader":{},"kontoer":{"u2":{"b-meeting-2":"f2"}}})", {"u2"}},
      {R"({"user_id":"","rader":{}})", {}},
      {R"({"user_id":"u1","kontoer":{"u2":{}},"gjenoppbygd_for":["u2"]})", {"u2"}},
      {R"({"user_id":"u1","rader":)", {}},
  };
  for (const auto& form : forms) {
    // Removed on each pass so that a form without text really meets no file; removing a file that
    // isn't there is no error.
    fs::remove(dir_ / kMcpFolder / kSyncStateFile);
    if (form.text) put(kSyncStateFile, *form.text);
    std::vector<std::string> known;
    // Asked in the same order as the expected lists, since the vectors are compared element by
    // element.
    for (const char* account : {"u1", "u2"})
      if (read_account_sync_record(dir_, account).known) known.push_back(account);
    EXPECT_EQ(known, form.known) << form.text.value_or("no file");
  }
}

TEST(McpSyncInfo, StartsEmptyAndAFailureKeepsTheLastGoodRun) {
  // The record is the process's; the tests that run cycles put back what they found.
  struct RestoreRecord {
    // Taken when the object is constructed, before the first record call below, and put back by
    // the destructor however the test ends.
    std::optional<SynkInfo> before = mcp_sync_record_for_tests();
    ~RestoreRecord() { restore_mcp_sync_record_for_tests(std::move(before)); }
  } restore_record;
  EXPECT_EQ(mcp_sync_info(), SynkInfo{});
  record_mcp_sync_failed("ikke_innlogget");
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{std::nullopt, 0, "ikke_innlogget"}));
  record_mcp_sync_done(1700000000000, 7);
  // A finished run clears the earlier error; the failure after it sets only the error and leaves
  // the time and the count of 7.
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{1700000000000, 7, std::nullopt}));
  record_mcp_sync_failed("nett");
  EXPECT_EQ(mcp_sync_info(), (SynkInfo{1700000000000, 7, "nett"}));
  EXPECT_EQ(base::json::to_string(mcp_sync_info()), R"({"sist":1700000000000,"antall":7,"feil":"nett"})");
}

}  // namespace
}  // namespace kvisl::mcp
