// The «Ble feil» mark through the bridge, read back with the sqlite3 tool: the first mark of an
// entry stamps it and adds one count row with the owner key and no text, together or not at all.
#include <future>
#include <thread>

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

// One page marks every entry while two others correct them: the marks wait for the history's
// write turn like the corrections, so none fails on the file's lock.
TEST_F(BleFeil, MarksBesideTwoPagesOfCorrectionsAllCount) {
  constexpr int kEntries = 300;
  seed(kEntries);
  std::mutex mutex;
  std::vector<std::string> failures;
  auto page = [&](std::string name, std::string command, std::string extra) {
    return std::thread([&, name, command, extra] {
      for (int id = 1; id <= kEntries; ++id) {
        const auto reply = call_from(name, command, fmt::format(R"({{"id":{}{}}})", id, extra));
        if (reply.ok) continue;
        std::lock_guard lock(mutex);
        failures.push_back(fmt::format("{} {}: {}", command, id, reply.json));
      }
    });
  };
  std::thread marks = page("side-a", "kvisl_ble_feil", "");
  std::thread b = page("side-b", "set_history_entry_correction", R"(,"text":"rettet fra b")");
  std::thread c = page("side-c", "set_history_entry_correction", R"(,"text":"rettet fra c")");
  for (std::thread* t : {&marks, &b, &c}) t->join();
  EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_ble_feil;"), std::to_string(kEntries));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history WHERE ble_feil_at IS NOT NULL;"), std::to_string(kEntries));

  // A mark waits for the turn, not for the file's lock: while another writer of the program
  // holds the turn, it has not run.
  seed(1);
  std::future<shell::CommandReply> mark;
  {
    const auto turn = manager_->take_write_turn();
    mark = std::async(std::launch::async, [&] { return call_from("side-a", "kvisl_ble_feil", R"({"id":301})"); });
    EXPECT_EQ(mark.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "it ran in another's turn";
  }
  EXPECT_EQ(mark.get(), resolved("null"));
}

}  // namespace
}  // namespace vimse::commands
