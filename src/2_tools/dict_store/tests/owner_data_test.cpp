// Whom data belongs to: the owner marker, the migration state and a state file's user id.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.hpp"
#include "2_tools/dict_store/owner_data.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;

// The folder prefix differs from that of the word list tests, so the two fixtures do not meet when
// they run in one process with the same id.
class OwnerDataFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  void put(std::string_view name, std::string_view bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  fs::path dir_ = fs::path(::testing::TempDir()) / ("kv-eier-" + std::to_string(::getpid()));
};

TEST_F(OwnerDataFiles, TheOwnerMarkerReadsTrimmedAndIsWrittenWithOneLineFeed) {
  EXPECT_EQ(read_owner_marker(dir_), std::nullopt) << "missing";
  // Blanks around the id are trimmed. An empty or blank file, or bytes that are not UTF-8, reads
  // as no owner, the same as a missing file.
  for (const auto& [bytes, owner] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {" abc-123 \n\n", "abc-123"}, {"", std::nullopt}, {" \n\t", std::nullopt}, {"ab\xff", std::nullopt}}) {
    put("eier", bytes);
    EXPECT_EQ(read_owner_marker(dir_), owner) << bytes;
  }
  // The file still holds the invalid bytes of the last row, so this also shows that a write
  // replaces the old content.
  ASSERT_TRUE(write_owner_marker(dir_, "abc-123"));
  EXPECT_EQ(MUST(base::read_file(dir_ / "eier")), "abc-123\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"eier"}) << "no temporary file is left";
  // The folder is not created for the caller; its absence is a failed write.
  EXPECT_FALSE(write_owner_marker(dir_ / "none", "abc-123"));
}

TEST_F(OwnerDataFiles, TheMigrationStateReadsBothFormsAndAnythingElseAsEmpty) {
  using eier::State;
  EXPECT_EQ(read_owner_state(dir_), State{});
  struct Case {
    std::string text;
    State state;
  };
  // The state is an object or an array with the members in the order aktiv, migrert. Unknown
  // members are passed over, but one wrong type empties the whole state: "aktiv": 7 also loses the
  // valid "migrert": true. A second value after the first does the same.
  const std::vector<Case> cases = {
      {R"({"migrert": true})", State{std::nullopt, true}},
      {R"({"aktiv": "u1", "migrert": false, "annet": 3})", State{"u1", false}},
      {R"({"aktiv": null})", State{std::nullopt, false}},
      {R"(["u2", true])", State{"u2", true}},
      {R"({"migrert": true} {"migrert": true})", State{}},
      {R"({"migrert": "true"})", State{}},
      {R"({"aktiv": 7, "migrert": true})", State{}},
      {"[", State{}},
  };
  for (const Case& c : cases) {
    put("eier.json", c.text);
    EXPECT_EQ(read_owner_state(dir_), c.state) << c.text;
  }
}

TEST_F(OwnerDataFiles, AStateFilesUserIdIsATrimmedNonBlankString) {
  EXPECT_EQ(json_user_id(dir_, "synk.json"), std::nullopt);
  // The last text lacks its closing brace: the id in it is complete, but a file that does not
  // parse gives none.
  for (const auto& [text, id] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {R"({"user_id": " u1 "})", "u1"},
           {R"({"user_id": null})", std::nullopt},
           {R"({"user_id": 5})", std::nullopt},
           {R"({"user_id": "  "})", std::nullopt},
           {R"({"other": "u1"})", std::nullopt},
           {R"(["u1"])", std::nullopt},
           {R"({"user_id": "u1")", std::nullopt}}) {
    put("synk.json", text);
    EXPECT_EQ(json_user_id(dir_, "synk.json"), id) << text;
  }
}

}  // namespace
}  // namespace kvisl
