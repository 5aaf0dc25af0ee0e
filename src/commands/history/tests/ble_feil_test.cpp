// The «Ble feil» mark through the bridge, read back with the sqlite3 tool: the first mark of an
// entry stamps it and adds one count row with the owner key and no text, together or not at all.
#include "history_commands_fixture.hpp"

namespace vimse::commands {
namespace {

class BleFeil : public testing::HistoryCommandsFixture {};

TEST_F(BleFeil, TheFirstMarkCountsOnceWithTheOwnersKey) {
  seed(1, "'eier-a'");
  seed(1);  // id 2, no owner
  sign_in("eier-a");
  EXPECT_EQ(call("kvisl_ble_feil", R"({"id":1})"), resolved("null"));
  const std::string first = sql("SELECT ble_feil_at FROM transcription_history WHERE id = 1;");
  ASSERT_NE(first, "");
  EXPECT_EQ(call("kvisl_ble_feil", R"({"id":1})"), resolved("null"));
  EXPECT_EQ(sql("SELECT ble_feil_at FROM transcription_history WHERE id = 1;"), first) << "the first mark stays";
  sign_in(std::nullopt);
  EXPECT_EQ(call("kvisl_ble_feil", R"({"id":2})"), resolved("null"));
  EXPECT_EQ(sql("SELECT COALESCE(eier, '<null>'), at > 0 FROM kvisl_ble_feil ORDER BY id;"), "eier-a|1\n<null>|1");
  EXPECT_EQ(sql("SELECT ble_feil_at IS NOT NULL FROM transcription_history ORDER BY id;"), "1\n1");

  EXPECT_EQ(call("kvisl_ble_feil", R"({"id":99})"), rejected("History entry 99 not found"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_ble_feil;"), "2");
  EXPECT_EQ(call("kvisl_ble_feil", R"({"id":"1"})").ok, false);
}

// A count row that cannot be written takes the mark with it, so the entry can be marked again.
TEST_F(BleFeil, NoMarkStandsWithoutItsCount) {
  seed(1, "'eier-a'");
  sign_in("eier-a");
  sql("DROP TABLE kvisl_ble_feil;");
  const auto reply = call("kvisl_ble_feil", R"({"id":1})");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.json.find("kvisl_ble_feil"), std::string::npos) << reply.json;
  EXPECT_EQ(sql("SELECT ble_feil_at IS NULL FROM transcription_history WHERE id = 1;"), "1");
}

}  // namespace
}  // namespace vimse::commands
