// The team and folder commands through the bridge: the kept team state of the signed-in account
// with the sync switch, another account's file, a refresh offline and signed out, and the user's
// own folders in their listing order.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "2_tools/konto/tests/fresh_session.hpp"
#include "2_tools/konto/tests/memory_credentials.hpp"
#include "base/clock.hpp"
#include "commands_fixture.hpp"
#include "base/fs.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mote/folders.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;


// The process's account state, made by whichever suite came first, with this suite's store and a
// back end nothing listens on (put in place at each test's start).
kvisl::konto::AccountState& account() { return kvisl::konto::account_state(); }

// These tests put a team file, a sync switch or a folder list straight on disk, then ask the
// commands for it. The account state belongs to the process, so each test gets a new one at its
// start and signs out at its end. No back end can be reached, so whatever a command lists has to
// come from the files.
class TeamCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    // The data home comes before the base set-up, so that everything started there already runs
    // with this suite's folder. `TearDown` undoes it in reverse.
    data_home_.emplace(xdg_);
    CommandsFixture::SetUp();
    app_->manage(std::shared_ptr<base::Clock>(clock_));
    // Nothing listens on the discard port: every request of the build's back end fails to connect.
    kvisl::konto::set_default_backend_base("http://127.0.0.1:9");
    kvisl::konto::test_support::account_state_with(kvisl::konto::AccountEnv{
        std::make_unique<kvisl::konto::test_support::MemoryCredentials>(),
        kvisl::konto::BackendConfig{"http://127.0.0.1:9", "key", nullptr}, nullptr});
  }
  // The session goes first, because the account state outlives the test while the folder is
  // removed last, after the base fixture and the data home have let go of it.
  void TearDown() override {
    (void)account().forget_session(base::system_clock().wall());
    CommandsFixture::TearDown();
    data_home_.reset();
    fs::remove_all(xdg_);
  }
  // Keeps a hand-made token answer as the session, with no request sent. An ASSERT in a helper
  // leaves only the helper, so a failure here is recorded but the test body runs on.
  void sign_in(std::string user) {
    kvisl::konto::TokenResponse answer;
    answer.access_token = "tok-1";
    answer.expires_in = 100'000;
    answer.refresh_token = "refresh-1";
    kvisl::konto::User who;
    who.id = std::move(user);
    answer.user = who;
    // The time is the system clock's, as in `forget_session`, and not that of the manual `clock_`
    // the app is given.
    ASSERT_TRUE(account().keep_session(kvisl::konto::AuthProvider::Email, answer, base::system_clock().wall()));
  }
  fs::path data() const { return xdg_ / "no.brattelidan.dictation"; }
  // Writes the team file as if an earlier refresh had stored it for `user`. A second call with
  // another user replaces the first one's list, which the other-account case relies on.
  void kept_file(std::string user) {
    kvisl::mcp::TeamCache cache;
    cache.user_id = std::move(user);
    cache.stotter = true;
    cache.admin = true;
    // The closing numbers, 3 and 0, agree with the loop below, which puts three entries in the
    // first folder and none in the second.
    cache.mapper = {{"team:0b9f3c1e-1111-2222-3333-444455556666", "Salg", "skriv", 3},
                    {"team:0b9f3c1e-1111-2222-3333-444455557777", "Ledelse", std::nullopt, 0}};
    // The ids carry u2 and u3, while the tests sign in as u1. The folder id is copied from
    // `mapper[0]`, so `mapper` has to be filled first.
    for (std::string_view id : {"team:u2:mote-0000000001", "team:u2:mote-0000000002", "team:u3:mote-0000000003"})
      cache.referater.push_back(kvisl::mcp::TeamReferat{.id = std::string(id), .mappe = cache.mapper[0].id});
    kvisl::mcp::write_team_cache(data(), cache);
  }
  void sync(bool on) {
    kvisl::mcp::McpTilstand state;
    state.synk = on;
    ASSERT_TRUE(kvisl::mcp::write_mcp_tilstand(data(), state));
  }
  // Builds the expected answer with the product's own reader and writer, so a match shows that the
  // command took the right account and switch. The switch is an argument because it is not part of
  // the team file.
  std::string list_of(std::string_view user, bool synk) {
    kvisl::mcp::TeamCache cache = kvisl::mcp::read_team_list(data(), std::string(user));
    return base::json::to_string(kvisl::mcp::TeamListe{cache.mapper, cache.referater, synk, cache.admin});
  }

  // The process id keeps test runs side by side apart. Tests in one process share the name, so
  // `TearDown` has to empty it.
  fs::path xdg_ = fs::path(::testing::TempDir()) / ("kv-team-" + std::to_string(::getpid()));
  std::optional<testing::ScopedDataHome> data_home_;
  std::shared_ptr<base::ManualClock> clock_ =
      std::make_shared<base::ManualClock>(base::WallTime{std::chrono::seconds(1'800'000'000)});
};

constexpr std::string_view kEmpty = R"({"mapper":[],"referater":[],"synk":false,"admin":false})";

TEST_F(TeamCommands, TheKeptListIsTheSignedInAccountsWithTheSwitch) {
  sign_in("u1");
  kept_file("u1");
  sync(true);
  const auto listed = call("kvisl_team_list");
  EXPECT_EQ(listed, resolved(list_of("u1", true)));
  // These checks use literal values, since `list_of` would agree with the command even if both
  // read an empty list.
  auto tree = base::json::parse(listed.json).value();
  EXPECT_EQ(tree.find("mapper")->size(), 2u);
  EXPECT_EQ(tree.find("referater")->as_array()[2].find("id")->as_string(), "team:u3:mote-0000000003");
  EXPECT_TRUE(tree.find("admin")->as_bool());

  // Another account's file: nothing of it, the switch as set.
  kept_file("u2");
  // u1 is still signed in but the file is now u2's, so the lists are empty and `admin` is false
  // although the file says true. `synk` stays true because it comes from the switch.
  EXPECT_EQ(call("kvisl_team_list"), resolved(R"({"mapper":[],"referater":[],"synk":true,"admin":false})"));
}

TEST_F(TeamCommands, ARefreshOfflineGivesTheKeptListAndSignedOutRemovesIt) {
  sign_in("u1");
  kept_file("u1");
  const std::string before = base::read_file(data() / "mcp" / "team.json").value();
  // The two calls are function arguments and may run in either order; the answers must match both
  // ways.
  EXPECT_EQ(call("kvisl_team_oppdater"), call("kvisl_team_list"));
  EXPECT_EQ(call("kvisl_team_oppdater"), resolved(list_of("u1", false)));
  // Comparing the bytes shows that a failed refresh neither empties nor rewrites the file.
  EXPECT_EQ(base::read_file(data() / "mcp" / "team.json").value(), before);

  (void)account().forget_session(base::system_clock().wall());
  EXPECT_EQ(call("kvisl_team_list"), resolved(std::string(kEmpty)));
  EXPECT_EQ(call("kvisl_team_oppdater"), resolved(std::string(kEmpty)));
  // Checked after both signed-out calls, so it shows that the file is gone but not which step
  // removed it.
  EXPECT_FALSE(fs::exists(data() / "mcp" / "team.json"));
}

TEST_F(TeamCommands, TheOwnFoldersComeInTheirNamesOrder) {
  EXPECT_EQ(call("kvisl_mapper_list"), resolved("[]"));
  // Stored as beta, Alfa, alfa, so an answer in file order would fail against the expected Alfa,
  // alfa, beta.
  ASSERT_TRUE(kvisl::mote::write_folders(data(), {{"m_00000003", "beta", 30}, {"m_00000001", "Alfa", 10},
                                                  {"m_00000002", "alfa", 20}}));
  EXPECT_EQ(call("kvisl_mapper_list"),
            resolved(R"([{"id":"m_00000001","navn":"Alfa","opprettet":10},{"id":"m_00000002","navn":"alfa","opprettet":20},)"
                     R"({"id":"m_00000003","navn":"beta","opprettet":30}])"));
}

}  // namespace
}  // namespace vimse::commands
