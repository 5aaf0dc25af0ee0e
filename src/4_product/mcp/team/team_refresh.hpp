#pragma once
// The team refresh: the account's team folders and colleagues' minutes fetched by two remote
// functions of the back end, kept in `mcp/team.json`, the account's own meetings taken out of team
// folders it lost its role in, and, when the kept state changed, `kvisl-team` to the pages and a
// nudge of the sync thread so that the upload sees the new folders. Runs in every sync cycle,
// when the team page asks, and before the meeting chat answers.
//
//   auto liste = co_await refresh_team_cache(app);  // a task of the shared runtime
//   if (!liste) ... the kept answer: kept_team_list(data_dir, user_id)
//
// The meeting chat, below this room, reaches it through mote::chat::set_team_refresh, which the
// start-up fills.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {
struct MoteMeta;
}

namespace kvisl::mcp {

inline constexpr std::string_view kTeamMapperFunction = "kvisla_team_mapper";
inline constexpr std::string_view kTeamReferaterFunction = "kvisla_team_referater";
inline constexpr std::int64_t kTeamMinutesLimit = 300;

// Why a refresh gave no new answer. No caller shows it to the user.
enum class TeamRefreshFeil : std::uint8_t {
  ingen_konto,  // nobody signed in, or no access token
  nett,
  server,       // also: no data folder
};

// One call of a remote function.
struct TeamRpcOutcome {
  enum class Kind : std::uint8_t { Answer, MissingFunction, Network, Server };
  Kind kind = Kind::Server;
  base::json::Value answer;  // Answer: the body, any JSON value
};

// POST "/rest/v1/rpc/{name}" with the object as its body and a total limit of 20 s.
base::Task<TeamRpcOutcome> call_team_rpc(const konto::BackendConfig& backend, std::string name,
                                         base::json::Value request, std::string access_token);

// What a refresh reaches of the application; tests give their own.
struct TeamRefreshEnv {
  std::function<base::Result<std::filesystem::path, std::string>()> data_folder;
  // Run on the blocking pool: loads the stored sign-in when needed; the signed-in user id or none.
  std::function<std::optional<std::string>()> signed_in_user;
  // A valid access token, renewed first when due; none when none can be had.
  std::function<base::Task<std::optional<std::string>>()> access_token;
  konto::BackendConfig backend;
  // `hentet` reads it; null: the system's.
  const base::Clock* clock = nullptr;
  std::function<void(const TeamListe&)> emit_team;
  std::function<void(const mote::MoteMeta&)> emit_meeting;
  std::function<void()> nudge_sync;
};

// The application's: its data folder, its account, the build's back end, its events and the sync
// thread's wake-up.
TeamRefreshEnv app_team_refresh_env(shell::App& app);

// The kept team state of the user (empty lists for another account's or a damaged file) with the
// «Synk referater» switch as it stands. Reads both files again.
TeamListe kept_team_list(const std::filesystem::path& data_dir, const std::optional<std::string>& user_id);

// The user's own meetings filed in a team folder that `folders` does not hold with a role leave
// that folder, each under the meetings lock, and the pages hear of each one moved.
void release_lost_team_folders(const TeamRefreshEnv& env, const std::filesystem::path& data_dir,
                               const std::string& user_id, const std::vector<TeamMappe>& folders);

// One refresh; the kept TeamListe after it. Must run on a runtime (the account lookup goes to its
// blocking pool).
base::Task<base::Result<TeamListe, TeamRefreshFeil>> refresh_team_cache_in(TeamRefreshEnv env);
base::Task<base::Result<TeamListe, TeamRefreshFeil>> refresh_team_cache(shell::App& app);

}  // namespace kvisl::mcp
