/*
 * Runs the pages' folder reads on the blocking pool and awaits them, so file work does not hold up
 * the caller. A job that fails to join gives an empty list, and a failed refresh falls back to the
 * kept list.
 */
#include "4_product/mcp/team/team_commands.hpp"

#include "1_ground/env/portable.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mcp/team/team_refresh.hpp"

namespace kvisl::mcp {

namespace {

// The runtime the caller is already on, or the shared one when called from outside a runtime.
base::Runtime& command_runtime() {
  base::Runtime* here = base::detail::current_runtime();
  return here != nullptr ? *here : base::shared_runtime();
}

}  // namespace

base::Task<TeamListe> kvisl_team_list(shell::App& app) {
  // Holds `app` by reference, so the application must outlive the job.
  auto job = [&app]() -> TeamListe {
    auto data_dir = vimse::app_data_dir();
    if (!data_dir) return {};
    // Must come before `current_account`, which is read right after it.
    ensure_session_loaded(clock_of(app).wall());
    auto account = current_account();
    return kept_team_list(*data_dir, account ? std::optional(account->user_id) : std::nullopt);
  };
  auto handle = command_runtime().spawn_blocking(std::move(job));
  auto joined = co_await std::move(handle);
  if (!joined) co_return TeamListe{};
  co_return std::move(*joined);
}

base::Task<TeamListe> kvisl_team_oppdater(shell::App& app) {
  auto refresh = refresh_team_cache(app);
  auto fresh = co_await std::move(refresh);
  if (fresh) co_return std::move(*fresh);
  // The failure's reason is dropped here; the page sees the last stored state.
  auto kept = kvisl_team_list(app);
  co_return co_await std::move(kept);
}

base::Task<std::vector<mote::Mappe>> kvisl_mapper_list(shell::App&) {
  auto job = []() -> std::vector<mote::Mappe> {
    auto data_dir = vimse::app_data_dir();
    if (!data_dir) return {};
    return mote::list_meeting_folders(*data_dir);
  };
  auto handle = command_runtime().spawn_blocking(std::move(job));
  auto joined = co_await std::move(handle);
  if (!joined) co_return std::vector<mote::Mappe>{};
  co_return std::move(*joined);
}

}  // namespace kvisl::mcp
