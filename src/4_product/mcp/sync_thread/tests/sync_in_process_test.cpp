// The minutes sync of the running program in one process: the real sync loop on the program's
// wake-up slot, a signed-in account, the page commands through the in-process bridge
// and the loopback back end. A finished meeting reaches the table once sync is switched on, the
// MCP card shows it, and switching sync off removes it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/await.hpp"
#include "2_tools/konto/tests/fresh_session.hpp"
#include "2_tools/konto/tests/memory_credentials.hpp"
#include "shell/application.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/crypto.hpp"
#include "fake_backend.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mcp/synk/synk_rows.hpp"
#include "base/runtime.hpp"
#include "base/sanitizer.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"
#include "4_product/mcp/sync_thread/sync_thread.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Polls, bounded by the limit every suite's waits share: the thread's cycles run on the system clock.
template <class Pred, class Seen>
::testing::AssertionResult eventually(std::string_view what, Pred pred, Seen seen) {
  return base::testing::await_state(what, pred, seen);
}

TEST(McpSyncInOneProcess, AFinishedMeetingIsUploadedAndLeavesWhenSyncGoesOff) {
  // The program's objects live as long as the process, as the sync thread does.
  auto* backend = new fakes::FakeBackend();
  backend->add_user("tok-1", "user-1");
  backend->add_minutes_table();
  // The process's back end address and account are made once, by whichever test asks first: this
  // test cannot count on being the first, so it gives the loop the fake itself and signs in
  // whatever account the process has.
  const konto::BackendConfig fake{backend->base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  konto::set_default_backend_base(backend->base_url());
  const fs::path root = base::testing::scratch_test_dir("kvisl-mcp");
  // Removed last, pass or fail: after the loop has ended and the account signed out, since both may
  // still write into the data folder.
  struct RemoveRoot {
    const fs::path& root;
    ~RemoveRoot() { (void)vimse::testing::remove_scratch_data(root); }
  } remove_root{root};
  // The data folder is this test's until it ends; a later test of the process finds the one it had.
  struct DataHome {
    std::optional<std::string> old;
    explicit DataHome(const fs::path& root) {
      if (const char* was = std::getenv("XDG_DATA_HOME")) old = was;
      ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    ~DataHome() {
      if (old) ::setenv("XDG_DATA_HOME", old->c_str(), 1);
      else ::unsetenv("XDG_DATA_HOME");
    }
  } data_home{root};
  const fs::path data = root / "no.brattelidan.dictation";

  konto::AccountState& account = konto::test_support::account_state_with(konto::AccountEnv{
      std::make_unique<kvisl::konto::test_support::MemoryCredentials>(),
      fake, nullptr});
  ASSERT_NO_FATAL_FAILURE(konto::test_support::keep_fresh_session(account));
  // Signed out at the end, after the loop: a later suite of the same process expects nobody signed in.
  struct SignOut {
    konto::AccountState& account;
    ~SignOut() { (void)account.forget_session(base::system_clock().wall()); }
  } sign_out{account};

  auto* runtime = new base::Runtime(base::RuntimeOptions{.workers = 2});
  auto table = vimse::commands::build_command_table(*runtime);
  shell::AppBuilder builder;
  builder.invoke_handler(
      [table](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); });
  shell::AppConfig config;
  config.serve_pages = false;
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built) << built.error();
  auto* kept_app = new std::unique_ptr<shell::App>(std::move(*built));
  base::keep_for_the_process(kept_app);
  shell::App& app = **kept_app;
  // Shut down at the end as the program does, after the loop: the pages' call threads end with it.
  struct ShutDown {
    shell::App& app;
    ~ShutDown() { app.shutdown(); }
  } shut_down{app};
  auto call = [&app](std::string name, std::string payload) {
    auto out = app.invoke(shell::InvokeMessage{std::move(name), {shell::InvokeBody::Kind::Json, std::move(payload)}, "main", {}});
    EXPECT_TRUE(out.reply.has_value()) << "a command that answers at once";
    return out.reply ? base::json::parse(out.reply->json).value() : base::json::Value();
  };

  ASSERT_TRUE(fixture::write_meeting(data, {.id = "mote-ferdig-0001", .tittel = "Plan", .startet = 1'750'000'000'000,
                                            .varighet_s = 600, .deltakere = "Kari", .eier = "user-1",
                                            .referat = fixture::Minutes{.sammendrag = "Vi ble enige."}}));
  // The product's worker is detached and lives until the process ends without destructors; here
  // the loop gets a thread the test joins, so no cycle still runs while the process tears down.
  auto [sender, receiver] = base::make_channel<McpSyncWake>();
  *mcp_sync_sender().lock() = std::move(sender);
  McpSyncEnv env = app_mcp_sync_env(app);
  env.upload.backend = fake;
  std::thread loop([&env, wake = std::move(receiver)] { mcp_sync_loop_in(env, wake); });
  // The loop's last-run record is the process's: put back as it was once the loop has ended.
  struct RestoreRecord {
    std::optional<SynkInfo> before = mcp_sync_record_for_tests();
    ~RestoreRecord() { restore_mcp_sync_record_for_tests(std::move(before)); }
  } restore_record;
  struct EndLoop {
    std::thread& loop;
    ~EndLoop() {
      mcp_sync_sender().lock()->reset();  // no sending end left: the loop ends after its cycle
      loop.join();
    }
  } end_loop{loop};
  const auto switched_on = call("kvisl_mcp_set_synk", R"({"synk":true,"transkript":false})");
  ASSERT_TRUE(switched_on.find("synk") != nullptr) << base::json::to_string(switched_on);

  const auto minutes = [&] { return std::to_string(backend->table_rows("mote_referat", "user-1").size()) + " minutes uploaded"; };
  ASSERT_TRUE(eventually("the minutes uploaded", [&] { return backend->table_rows("mote_referat", "user-1").size() == 1; },
                         minutes));
  const auto rows = build_upload_rows(data, "user-1", false);
  ASSERT_EQ(rows.size(), 1u);
  const std::string stored = backend->table_rows("mote_referat", "user-1")[0];
  EXPECT_EQ(base::sha256_hex(stored), rows[0].fingerprint) << stored;
  base::json::Value status;
  ASSERT_TRUE(eventually(
      "the status to tell the upload",
      [&] {
        status = call("kvisl_mcp_status", "{}");
        const base::json::Value* info = status.find("synk_info");
        return info != nullptr && info->find("antall")->as_u64() == 1 && !info->find("sist")->is_null();
      },
      [&] { return base::json::to_string(status); }));
  EXPECT_TRUE(status.find("synk_info")->find("feil")->is_null());

  call("kvisl_mcp_set_synk", R"({"synk":false,"transkript":false})");
  ASSERT_TRUE(eventually("the minutes deleted", [&] { return backend->table_rows("mote_referat", "user-1").empty(); },
                         minutes));
  ASSERT_TRUE(eventually("no deletion left waiting", [&] { return !read_mcp_tilstand(data).venter_sletting; },
                         [] { return "a deletion still waiting"; }));
  EXPECT_TRUE(backend->faults().empty());
}

}  // namespace
}  // namespace kvisl::mcp
