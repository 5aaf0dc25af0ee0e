// A sign-out on one page while another page writes the history, through the real command table
// and the process's account: an entry stays its owner's, and what the writing page is told is what
// the history holds.
#include <future>

#include "7_commands/commands/history/tests/history_commands_fixture.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"

namespace vimse::commands::testing {
namespace {

class SignOutBesideHistory : public HistoryCommandsFixture {
 protected:
  void SetUp() override {
    HistoryCommandsFixture::SetUp();
    ASSERT_FALSE(kvisl::current_account()) << "an earlier test of this process left its account signed in";
    owner_from_account();
  }
  void TearDown() override {
    kvisl::mote::testing::sign_out_if_signed_in_by_test();
    HistoryCommandsFixture::TearDown();
  }
};

// The correction lands before the sign-out (stored, answered with the entry) or after it (the
// entry is out of reach: "not found", nothing stored); either way the entry is still the
// account's, and the signed-out list does not show it.
TEST_F(SignOutBesideHistory, ACorrectionBesideASignOutIsStoredOnlyWhenItSaysSo) {
  int stored = 0, refused = 0;
  for (int round = 1; round <= 40; ++round) {
    kvisl::mote::testing::sign_in_as("user-a");
    const std::optional<std::string> owner = history::current_account_owner(clock_);
    ASSERT_TRUE(owner);
    seed(1, "'" + *owner + "'");
    const std::string id = sql("SELECT MAX(id) FROM transcription_history;");
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto out = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-a", "kvisl_auth_sign_out");
    });
    auto write = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-b", "set_history_entry_correction",
                       fmt::format(R"({{"id":{},"text":"rettet {}"}})", id, round));
    });
    go.set_value();
    ASSERT_TRUE(out.get().ok) << "round " << round;
    const shell::CommandReply written = write.get();
    const std::string corrected = sql(fmt::format("SELECT COALESCE(corrected_text, '-') FROM transcription_history WHERE id = {};", id));
    if (written.ok) {
      ++stored;
      EXPECT_EQ(corrected, fmt::format("rettet {}", round)) << "round " << round;
    } else {
      ++refused;
      EXPECT_EQ(written, rejected(fmt::format("History entry {} not found", id))) << "round " << round;
      EXPECT_EQ(corrected, "-") << "round " << round;
    }
    EXPECT_EQ(sql(fmt::format("SELECT eier FROM transcription_history WHERE id = {};", id)), *owner) << "round " << round;
    EXPECT_FALSE(kvisl::current_account());
    EXPECT_EQ(call("get_history_entries").json.find(fmt::format(R"("id":{},)", id)), std::string::npos) << "round " << round;
  }
  ::testing::Test::RecordProperty("stored", stored);
  ::testing::Test::RecordProperty("refused", refused);
}

}  // namespace
}  // namespace vimse::commands::testing
