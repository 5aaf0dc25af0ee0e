/*
 * Builds the sync's callbacks from the application and runs its cycles on the calling thread. A
 * cycle reads the stored switches, runs the upload if they call for it, and then the team step;
 * both coroutines are spawned on a runtime and waited for in turn, so they do not overlap within a
 * cycle. The upload's outcome goes into the last-run record, which a cycle without an upload
 * leaves alone.
 */
#include "4_product/mcp/sync_thread/sync_thread.hpp"

#include <chrono>

#include "1_ground/env/portable.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/worker_loop.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mcp/team/team_refresh.hpp"
#include "base/log.hpp"

namespace kvisl::mcp {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstWait = 20s;
constexpr auto kLaterWait = 600s;

base::Task<void> team_step_task(TeamRefreshEnv env) {
  auto refresh = refresh_team_cache_in(std::move(env));
  (void)co_await std::move(refresh);
}

const base::Clock& clock_or_system(const McpSyncEnv& env) {
  return env.clock != nullptr ? *env.clock : base::system_clock();
}

std::int64_t cycle_now_ms(const McpSyncEnv& env) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_or_system(env).wall().time_since_epoch()).count();
}

void upload_step(const McpSyncEnv& env, const std::filesystem::path& data_dir, const McpTilstand& state) {
  // Before the account is read, so that the token taken from it below is the renewed one.
  if (env.refresh_token) env.refresh_token();
  std::optional<CurrentAccount> account = env.account ? env.account() : std::nullopt;
  // An account without a token counts as signed out. Nothing is sent, and a pending delete stays
  // pending, since its flags are cleared in the upload run.
  if (!account || !account->access_token) {
    record_mcp_sync_failed("ikke_innlogget");
    return;
  }
  base::Runtime& runtime = env.runtime != nullptr ? *env.runtime : base::shared_runtime();
  auto run = run_minutes_upload(env.upload, *account->access_token, account->user_id, data_dir, state);
  auto joined = runtime.spawn(std::move(run)).wait();
  // A run that ended by an exception went to the crash hook; the record stays as it was.
  if (!joined) return;
  if (*joined) {
    const UploadCount& count = **joined;
    // Rows the back end refused make no clean run; one that got none of its rows through is a
    // failed run, which keeps the time of the last good one.
    if (count.avvist == 0 || count.avvist < count.sendt) record_mcp_sync_done(cycle_now_ms(env), count.antall);
    // After the success record, which clears the code: with 3 rows here, 2 sent and 1 refused, the
    // time moves on, the count becomes 2 and the code still ends as "server".
    if (count.avvist > 0) {
      base::log::info(kSynkLogTarget, "Minutes upload: {} rows refused", count.avvist);
      record_mcp_sync_failed(std::string(synk_feil_text(SynkFeil::server)));
    }
    return;
  }
  const std::string_view code = synk_feil_text(joined->error());
  base::log::info(kSynkLogTarget, "Minutes upload: run failed ({})", code);
  record_mcp_sync_failed(std::string(code));
}

}  // namespace

// The callbacks keep a reference to app and the clock pointer comes from it, so app must outlive
// the result.
McpSyncEnv app_mcp_sync_env(shell::App& app) {
  McpSyncEnv env;
  env.data_folder = [] { return vimse::app_data_dir(); };
  env.refresh_token = [&app] { konto::refresh_access_token_blocking(app); };
  env.account = [&app] {
    ensure_session_loaded(clock_of(app).wall());
    return current_account();
  };
  env.upload = app_minutes_upload_env();
  env.team_step = [&app] {
    // Named first: g++ 12 destroys a prvalue argument of a coroutine's by-value parameter twice.
    TeamRefreshEnv refresh = app_team_refresh_env(app);
    return team_step_task(std::move(refresh));
  };
  env.clock = &clock_of(app);
  return env;
}

void run_mcp_sync_cycle(const McpSyncEnv& env) {
  auto data_dir = env.data_folder();
  if (data_dir) {
    // One snapshot for the whole upload; the run reads the file again under the state lock before
    // it clears a pending delete.
    const McpTilstand state = read_mcp_tilstand(*data_dir);
    if (state.synk || state.venter_sletting) upload_step(env, *data_dir, state);
  }
  if (env.team_step) {
    base::Runtime& runtime = env.runtime != nullptr ? *env.runtime : base::shared_runtime();
    (void)runtime.spawn(env.team_step()).wait();
  }
}

void mcp_sync_loop_in(const McpSyncEnv& env, const base::Receiver<McpSyncWake>& wake) {
  run_worker_loop(wake, clock_or_system(env), kFirstWait, kLaterWait, kSynkLogTarget, "Minutes upload: ",
                  [&env] { run_mcp_sync_cycle(env); });
}

void mcp_sync_loop(shell::App& app, base::Receiver<McpSyncWake> wake) {
  const McpSyncEnv env = app_mcp_sync_env(app);
  // Blocks until the loop ends, which keeps the local env alive for the cycles that refer to it.
  mcp_sync_loop_in(env, wake);
}

}  // namespace kvisl::mcp
