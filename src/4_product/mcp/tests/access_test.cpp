/*
 * Checks the local and sync switches kept in mcp/tilgang.json, and the connecting of Claude
 * Desktop that depends on the local one. The sync rule is tested first as a plain function from
 * old state to new; the fixture then runs the calls that read the switch file, apply a change,
 * write it back and nudge the sync. Failures come back as fixed words, and most cases check both
 * the word and that the files were left as they were. Tests move through one state step by step,
 * so the order of their calls matters. The last test lets a connect and a disconnect race over the
 * same assistant file.
 */
#include "4_product/mcp/access.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <future>
#include <latch>
#include <thread>

#include "base/json.hpp"

#include "config_fixture.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "platform/package_identity.hpp"

namespace kvisl::mcp {
namespace {

using namespace kvisl::mcp::test;

// Turning sync off from on leaves a pending delete, named after the uploaded user, else the
// signed-in one, else nobody. Turning it on cancels that delete if someone is signed in and it
// names them or nobody. For example, on with A uploaded and B signed in, then off, gives a delete
// for A; on again as B keeps it, on again as A drops it.
TEST(SyncSwitches, TheWholeRule) {
  struct Case {
    const char* what;
    McpTilstand old;
    bool synk, transkript;
    // The user whose rows the back end holds, and the user signed in now. They can differ after a
    // change of account, which is why the rule takes both.
    std::optional<std::string> uploaded, signed_in;
    McpTilstand expected;
  };
  const McpTilstand on{.lokal = true, .synk = true, .synk_transkript = true};
  const McpTilstand off_pending_a{.lokal = true, .venter_sletting = true, .venter_sletting_for = "A"};
  // A delete that names nobody, as left by turning off while signed out with nothing uploaded.
  const McpTilstand off_pending_anyone{.venter_sletting = true};
  const std::vector<Case> cases = {
      {"off stays off, the transcript with it", {.synk_transkript = true}, false, true, {}, "A", {}},
      {"off stays off, a pending delete stays", off_pending_a, false, true, "A", "A", off_pending_a},
      {"on with the transcript", {}, true, true, {}, "A", {.synk = true, .synk_transkript = true}},
      {"kept on, the transcript off", on, true, false, {}, {}, {.lokal = true, .synk = true}},
      {"off: the uploaded user's rows go, whoever is signed in", on, false, true, "A", "B",
       {.lokal = true, .venter_sletting = true, .venter_sletting_for = "A"}},
      {"off: the signed-in user when nothing was uploaded", on, false, false, {}, "B",
       {.lokal = true, .venter_sletting = true, .venter_sletting_for = "B"}},
      {"off signed out, nothing uploaded", on, false, false, {}, {}, {.lokal = true, .venter_sletting = true}},
      {"off replaces a former pending user", {.synk = true, .venter_sletting = true, .venter_sletting_for = "C"}, false,
       false, "A", {}, {.venter_sletting = true, .venter_sletting_for = "A"}},
      {"on as A cancels A's delete", off_pending_a, true, false, "A", "A", {.lokal = true, .synk = true}},
      {"on as B keeps A's delete", off_pending_a, true, false, "A", "B",
       {.lokal = true, .synk = true, .venter_sletting = true, .venter_sletting_for = "A"}},
      {"on signed out keeps it", off_pending_a, true, false, "A", {},
       {.lokal = true, .synk = true, .venter_sletting = true, .venter_sletting_for = "A"}},
      {"on with an empty user id keeps it", off_pending_anyone, true, false, {}, "",
       {.synk = true, .venter_sletting = true}},
      {"on as anyone cancels a delete for nobody in particular", off_pending_anyone, true, true, {}, "B",
       {.synk = true, .synk_transkript = true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(update_sync_switches(c.old, c.synk, c.transkript, c.uploaded, c.signed_in), c.expected) << c.what;
}

// Adds a data folder, an account and a nudge counter to the assistant places. Its callbacks read
// the members at each call, so a test changes the account or loses the folder by setting
// signed_in_ or data_.
class McpAccess : public WindowsPlaces {
 protected:
  void SetUp() override {
    WindowsPlaces::SetUp();
    data_ = root_ / "data";
    env_access_.data_folder = [this]() -> base::Result<fs::path, std::string> {
      if (!data_) return base::err(std::string("no folder"));
      return *data_;
    };
    env_access_.signed_in_user = [this] { return signed_in_; };
    env_access_.nudge_sync = [this] { ++nudges_; };
    // Handed over once, at set-up. The racing test therefore sets its sleep on
    // env_access_.assistants, the value that the calls under test are given.
    env_access_.assistants = env_;
  }
  // Needs data_ to hold a value; don't call it after a test has reset the folder.
  fs::path switch_file() const { return *data_ / "mcp" / "tilgang.json"; }
  std::optional<fs::path> data_;
  std::optional<std::string> signed_in_;
  int nudges_ = 0;
  McpAccessEnv env_access_;
};

TEST_F(McpAccess, TheLocalSwitchWritesTheSwitchFile) {
  data_ = root_ / "data";
  const McpStatus fresh = build_mcp_status(env_access_);
  EXPECT_FALSE(fresh.lokal || fresh.synk || fresh.synk_transkript);
  // The assistant's folder exists but its file has no entry of ours, so this is "not connected"
  // and not the ingen_claude given when the folder is missing.
  EXPECT_EQ(fresh.claude_desktop, "ikke_koblet");
  EXPECT_EQ(fresh.claude_code, "claude mcp add --scope user kvisla -- /opt/Kvisla/kvisla --mcp");
  EXPECT_TRUE(fresh.url.starts_with("https://"));
  EXPECT_TRUE(fresh.url.ends_with("/mcp"));
  EXPECT_EQ(fresh.url, mcp_connector_url());
  EXPECT_EQ(fresh.synk_info, mcp_sync_info());
  // Compares the start of the text and not a parsed tree, so it also fixes the names and the order
  // of the members.
  EXPECT_TRUE(base::json::to_string(fresh).starts_with(R"({"lokal":false,"synk":false,"synk_transkript":false,"claude_d)"));

  auto on = set_mcp_lokal(env_access_, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->lokal);
  // Compared byte for byte with the stored sample, so a change in layout or member order fails
  // here even if the file would still read the same.
  EXPECT_EQ(slurp(switch_file()), slurp(fs::path(KV_SOURCE_DIR) / "src/4_product/mcp/tests/golden/tilgang.json"));
  // Only the sync switches call for a nudge; the local switch never leaves this machine's files.
  EXPECT_EQ(nudges_, 0);
  auto off = set_mcp_lokal(env_access_, false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->lokal);
  EXPECT_FALSE(read_mcp_tilstand(*data_).lokal);

  // A data folder whose `mcp` cannot be made: the write fails and nothing changes.
  data_ = root_ / "blocked";
  // A plain file named mcp stands where the folder should be, so tilgang.json has nowhere to go.
  write_all(*data_ / "mcp", "a file in the way");
  EXPECT_EQ(set_mcp_lokal(env_access_, true).error(), "skrivefeil");
  // Both switches are off already and stay off, yet the call fails: the file is written even when
  // the state doesn't change.
  EXPECT_EQ(set_mcp_synk(env_access_, false, false).error(), "skrivefeil");
  EXPECT_EQ(slurp(*data_ / "mcp"), "a file in the way");
}

// A damaged switch file reads as all off; turning a switch on writes a new file and keeps the
// damaged one beside it.
TEST_F(McpAccess, ADamagedSwitchFileIsKeptAndWrittenAnew) {
  data_ = root_ / "data";
  write_all(switch_file(), R"({"lokal": tru)");
  EXPECT_FALSE(build_mcp_status(env_access_).lokal);
  auto on = set_mcp_lokal(env_access_, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(read_mcp_tilstand(*data_).lokal);
  std::vector<std::string> kept;
  // The copy's name has a part after the prefix that the test can't foresee, so it is found by its
  // beginning. Exactly one copy with the damaged bytes is expected.
  for (const auto& e : fs::directory_iterator(switch_file().parent_path()))
    if (e.path().filename().string().starts_with("tilgang.json.skadet-")) kept.push_back(slurp(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{R"({"lokal": tru)"});
}

TEST_F(McpAccess, TheSyncSwitchesNeedAnAccountOnlyToTurnOn) {
  EXPECT_EQ(set_mcp_synk(env_access_, true, true).error(), "ikke_innlogget");
  // Not even the mcp folder may exist: the account is checked before anything is made on disk.
  EXPECT_FALSE(fs::exists(*data_ / "mcp")) << "nothing written";
  EXPECT_EQ(nudges_, 0);

  // Signed in as B while the back end holds A's rows.
  signed_in_ = "B";
  // Says that the rows at the back end are A's, which is what the pending delete must later name,
  // although B is signed in.
  ASSERT_TRUE(write_mcp_sync_state(*data_, SynkTilstand{"A", {}}));
  auto on = set_mcp_synk(env_access_, true, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->synk && on->synk_transkript);
  EXPECT_EQ(nudges_, 1);
  auto off = set_mcp_synk(env_access_, false, true);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->synk || off->synk_transkript);
  // The transcript switch was passed as true together with sync off; it must not survive on its
  // own.
  EXPECT_EQ(read_mcp_tilstand(*data_), (McpTilstand{.venter_sletting = true, .venter_sletting_for = "A"}));
  EXPECT_EQ(nudges_, 2);
  ASSERT_TRUE(set_mcp_synk(env_access_, true, false));
  // B's sync is on while A's delete still waits. Dropping it here would leave A's rows at the back
  // end.
  EXPECT_EQ(read_mcp_tilstand(*data_), (McpTilstand{.synk = true, .venter_sletting = true, .venter_sletting_for = "A"}));

  // Kept on and turned off signed out.
  signed_in_.reset();
  // Allowed without an account because sync is on already; an account is asked for on the step
  // from off to on.
  ASSERT_TRUE(set_mcp_synk(env_access_, true, true));
  EXPECT_TRUE(read_mcp_tilstand(*data_).synk_transkript);
  ASSERT_TRUE(set_mcp_synk(env_access_, false, false));
  // Off, and the transcript switch alone stays off.
  ASSERT_TRUE(set_mcp_synk(env_access_, false, true));
  // The second call finds sync off already, so it makes no new delete and must not lose the one
  // for A.
  EXPECT_EQ(read_mcp_tilstand(*data_), (McpTilstand{.venter_sletting = true, .venter_sletting_for = "A"}));

  // Back on as A: A's delete is no longer wanted.
  signed_in_ = "A";
  ASSERT_TRUE(set_mcp_synk(env_access_, true, false));
  EXPECT_EQ(read_mcp_tilstand(*data_), McpTilstand{.synk = true});
}

TEST_F(McpAccess, ConnectingNeedsTheLocalSwitchDisconnectingDoesNot) {
  const std::string before = R"({"mcpServers":{"other":{}}})";
  write_all(config_file(), before);
  // Refused before the assistant's file is touched, as the equal text below shows.
  EXPECT_EQ(connect_claude(env_access_).error(), "av");
  EXPECT_EQ(slurp(config_file()), before);

  ASSERT_TRUE(set_mcp_lokal(env_access_, true));
  auto connected = connect_claude(env_access_);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(connected->claude_desktop, "koblet");
  const std::string once = slurp(config_file());
  // The first connect made this backup. Removing it makes a second write visible, since any write
  // would bring it back.
  fs::remove(config_file().string() + ".kvisla.bak");
  auto again = connect_claude(env_access_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->claude_desktop, "koblet");
  EXPECT_EQ(slurp(config_file()), once);
  EXPECT_FALSE(fs::exists(config_file().string() + ".kvisla.bak")) << "the second call wrote nothing";

  // With the switch off, disconnecting must still work, or the entry could no longer be taken out.
  ASSERT_TRUE(set_mcp_lokal(env_access_, false));
  auto removed = disconnect_claude(env_access_);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->claude_desktop, "ikke_koblet");
  // The members are laid out anew, each on its own line with the same two spaces at either depth,
  // while the text of a value such as {} is kept.
  EXPECT_EQ(slurp(config_file()), "{\n  \"mcpServers\": {\n  \"other\": {}\n}\n}\n");
  EXPECT_TRUE(python_parses(config_file()));
  EXPECT_TRUE(disconnect_claude(env_access_)) << "nothing left to remove";

  // The failures, each with its word.
  ASSERT_TRUE(set_mcp_lokal(env_access_, true));
  write_all(config_file(), "not json");
  EXPECT_EQ(connect_claude(env_access_).error(), "ugyldig_fil");
  EXPECT_EQ(disconnect_claude(env_access_).error(), "ugyldig_fil");
  // The packaged case needs the file to be missing: a packaged program may change the file but
  // doesn't create it.
  fs::remove(config_file());
  {
    // The identity holds for this block alone; past it the program counts as unpackaged again.
    platform::ScopedPackageIdentity packaged(
        std::make_shared<platform::PackagedIdentity>(u"Kvisla_abc", u"Kvisla_1.0.0.0_x64__abc"));
    EXPECT_EQ(connect_claude(env_access_).error(), "lag_claude_fila");
  }
  // A link to nothing: the word with its reason, for the page and the log alike.
  {
    base::log::ScopedCapture logs;
    fs::create_symlink(root_ / "gone" / "claude.json", config_file());
    // Here the error is a whole sentence that starts with the failure word, so callers can't
    // compare it with "skrivefeil" by equality.
    const std::string expected = fmt::format("skrivefeil: {} is a link to {}, which does not exist: the file is not written",
                                             config_file().string(), (root_ / "gone" / "claude.json").string());
    EXPECT_EQ(connect_claude(env_access_).error(), expected);
    EXPECT_TRUE(logs.contains("mcp: could not write " + config_file().string() + ": " + expected)) << expected;
    // Removes the link itself, so that the cases below fail for their own reason and not for the
    // link.
    fs::remove(config_file());
  }
  exe_ = fs::path("/private/var/AppTranslocation/x/vimse");
  EXPECT_EQ(connect_claude(env_access_).error(), "flytt_appen");
  exe_ = std::nullopt;
  EXPECT_EQ(connect_claude(env_access_).error(), "ingen_sti");
  // The program path is put back first, as a missing path would be reported before the missing
  // assistant folder could show.
  exe_ = fs::path("/opt/Kvisla/kvisla");
  fs::remove_all(claude_folder());
  EXPECT_EQ(connect_claude(env_access_).error(), "ingen_claude");
  EXPECT_TRUE(disconnect_claude(env_access_)) << "no folder, no file: nothing to remove";
  EXPECT_EQ(build_mcp_status(env_access_).claude_desktop, "ingen_claude");
  ::unsetenv("APPDATA");
  // Without APPDATA there is no place to look in, so disconnecting fails too. That differs from
  // the missing folder above, where the place is known and holds nothing to remove.
  EXPECT_EQ(connect_claude(env_access_).error(), "ingen_claude");
  EXPECT_EQ(disconnect_claude(env_access_).error(), "ingen_claude");
}

TEST_F(McpAccess, WithoutADataFolder) {
  // Turned on while the folder is still there, so the "off" seen below comes from the lost folder
  // and not from a switch never set.
  ASSERT_TRUE(set_mcp_lokal(env_access_, true));
  // With an account present, the failed sync call can't be down to a missing sign-in.
  signed_in_ = "A";
  data_.reset();
  EXPECT_EQ(set_mcp_lokal(env_access_, true).error(), "ingen_mappe");
  EXPECT_EQ(set_mcp_synk(env_access_, true, true).error(), "ingen_mappe");
  EXPECT_EQ(connect_claude(env_access_).error(), "ingen_mappe");
  EXPECT_FALSE(build_mcp_status(env_access_).lokal) << "every switch counts as off";
  EXPECT_EQ(nudges_, 0);
}

}  // namespace
}  // namespace kvisl::mcp

namespace kvisl::mcp {
namespace {

using namespace kvisl::mcp::test;

// Two pages connect and disconnect the desktop assistant at once: each answers as it ends, the
// assistant's file always reads, keeps the other servers and is left without a temporary file.
TEST_F(McpAccess, AConnectBesideADisconnectLeavesAWholeFile) {
  write_all(config_file(), R"({"mcpServers":{"other":{}}})");
  ASSERT_TRUE(set_mcp_lokal(env_access_, true));
  // A call that finds the file changed waits and tries again. The wait has to take real time here,
  // to let the other thread finish its write.
  env_access_.assistants.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  for (int round = 0; round < 200; ++round) {
    // A latch can't be used again, so each round makes its own. It holds both threads until both
    // have started, which makes their file accesses overlap more often.
    std::latch go(2);
    auto on = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return connect_claude(env_access_);
    });
    auto off = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return disconnect_claude(env_access_);
    });
    const auto connected = on.get();
    const auto disconnected = off.get();
    ASSERT_TRUE(connected) << "round " << round << ": " << connected.error();
    ASSERT_TRUE(disconnected) << "round " << round << ": " << disconnected.error();
    // Either call may come last, so the test doesn't ask whether our entry is there. It asks for
    // what must hold both ways: the file parses and the other server is still in it.
    auto tree = base::json::parse(slurp(config_file()));
    ASSERT_TRUE(tree) << "round " << round << ": " << slurp(config_file());
    ASSERT_TRUE(tree->find("mcpServers") && tree->find("mcpServers")->find("other")) << slurp(config_file());
    for (const auto& name : listing(claude_folder()))
      EXPECT_EQ(name.find("kvisla-tmp"), std::string::npos) << "round " << round << ": " << name;
  }
}

}  // namespace
}  // namespace kvisl::mcp
