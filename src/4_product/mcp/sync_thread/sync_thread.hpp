#pragma once
// The body of the thread "kvisla-synk": it waits on the sync's wake-up channel (20 s before the
// first cycle, then 600 s after the end of each), folds every queued wake-up into one cycle, and
// in each cycle runs the minutes upload when «Synk referater» is on or a delete is pending, then
// the team refresh. The network work runs on the shared runtime while the thread waits for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mcp/synk/synk_upload.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::mcp {

// What a cycle reaches of the application; tests give their own.
struct McpSyncEnv {
  std::function<base::Result<std::filesystem::path, std::string>()> data_folder;
  // Renews the access token when it is due, blocking the thread meanwhile.
  std::function<void()> refresh_token;
  // The signed-in account after the stored session is loaded.
  std::function<std::optional<CurrentAccount>()> account;
  MinutesUploadEnv upload;
  // The team refresh, its result dropped.
  std::function<base::Task<void>()> team_step;
  // Null: the shared runtime.
  base::Runtime* runtime = nullptr;
  // The waits and the last-run time; null: the system's.
  const base::Clock* clock = nullptr;
};

McpSyncEnv app_mcp_sync_env(shell::App& app);

// One cycle: the upload step when a switch asks for it (with the last-run record), then the team
// step, each driven to its end from the calling thread. Never from a task of the runtime.
void run_mcp_sync_cycle(const McpSyncEnv& env);

// The loop until the channel has no sending end left.
void mcp_sync_loop_in(const McpSyncEnv& env, const base::Receiver<McpSyncWake>& wake);
void mcp_sync_loop(shell::App& app, base::Receiver<McpSyncWake> wake);

}  // namespace kvisl::mcp
