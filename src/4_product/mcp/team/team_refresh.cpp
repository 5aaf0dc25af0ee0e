/*
 * Fetches the team folders, and the minutes if some folder has a role, then replaces the kept
 * cache with the result. `refresh_task` drives it in a fixed order: user, token, the calls,
 * comparison with the old cache, write, release of meetings, events. A network or server failure
 * in either call returns before the write, so the kept state survives it. The outside world is
 * reached through `TeamRefreshEnv`, which `app_team_refresh_env` fills for the application.
 */
#include "4_product/mcp/team/team_refresh.hpp"

#include <fmt/core.h>

#include <chrono>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/dict_store/bedrift.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/account.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mcp/team/records/team_rows.hpp"
#include "4_product/mote/out_of_folder.hpp"
#include "4_product/mote/store.hpp"
#include "2_tools/net_policy/net.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"

namespace kvisl::mcp {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;

constexpr auto kTeamCallLimit = 20s;

base::Runtime& refresh_runtime() {
  base::Runtime* here = base::detail::current_runtime();
  return here != nullptr ? *here : base::shared_runtime();
}

std::int64_t refresh_unix_ms(base::WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

const Value* answer_member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// A missing key, a value of another type and an answer that is no object all give "", which never
// equals the "ok" the caller looks for.
std::string answer_text(const Value& v, std::string_view key) {
  const Value* m = answer_member(v, key);
  return m != nullptr && m->is_string() ? m->as_string() : std::string();
}

// The rows of the answer's list `key` that `read` takes; none when the answer holds no such list.
template <class T>
std::vector<T> rows_of(const Value& answer, std::string_view key, std::optional<T> (*read)(const Value&)) {
  std::vector<T> out;
  const Value* list = answer_member(answer, key);
  if (list == nullptr || !list->is_array()) return out;
  // A row that `read` refuses is skipped without spoiling the others; the order of the rest is
  // kept.
  for (const Value& row : list->as_array())
    if (auto read_row = read(row)) out.push_back(std::move(*read_row));
  return out;
}

// A folder that is listed without a role counts as not held.
bool holds_with_role(const std::vector<TeamMappe>& folders, std::string_view id) {
  for (const TeamMappe& f : folders)
    if (f.id == id && f.rolle) return true;
  return false;
}

}  // namespace

namespace {

// `backend` is held by reference across the awaits, so it must outlive the task; `refresh_task`
// keeps it in its own `env`.
base::Task<TeamRpcOutcome> rpc_task(const konto::BackendConfig& backend, std::string name, Value request,
                                    std::string access_token) {
  using Kind = TeamRpcOutcome::Kind;
  vimse::net::HttpRequest http;
  http.method = "POST";
  http.url = fmt::format("{}/rest/v1/rpc/{}", backend.base, name);
  // Both address checks run before a client exists, so a refused address sends nothing. A
  // malformed one counts as a server failure, one that `check_address` turns down as a network
  // failure.
  if (!vimse::net::parse_url(http.url)) co_return TeamRpcOutcome{Kind::Server, {}};
  if (!check_address(NetPurpose::NoteSync, http.url)) co_return TeamRpcOutcome{Kind::Network, {}};
  const vimse::net::HttpClient client = net_client(NetPurpose::NoteSync, http.url, backend.clock);
  http.connect_timeout = kTeamCallLimit;
  http.total_timeout = kTeamCallLimit;
  http.headers.push_back({"apikey", backend.key, false});
  http.headers.push_back({"Accept", "application/json", false});
  http.headers.push_back({"Authorization", "Bearer " + access_token, true});
  http.headers.push_back({"Content-Type", "application/json", false});
  http.body = base::json::to_string(request);
  auto fetch = client.fetch_async(refresh_runtime(), std::move(http));
  auto answer = co_await std::move(fetch);
  if (!answer) co_return TeamRpcOutcome{Kind::Network, {}};
  const int status = answer->status;
  // A missing function gets its own kind, because the refresh treats it as a back end without team
  // support and not as a failure.
  if (status < 200 || status > 299)
    co_return TeamRpcOutcome{is_missing_function_error(status, answer->body) ? Kind::MissingFunction : Kind::Server, {}};
  // A 2xx answer whose body is not JSON counts as a server failure, so `Answer` always carries a
  // parsed value.
  auto body = base::json::parse(answer->body);
  if (!body) co_return TeamRpcOutcome{Kind::Server, {}};
  co_return TeamRpcOutcome{Kind::Answer, std::move(*body)};
}

}  // namespace

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<TeamRpcOutcome> call_team_rpc(const konto::BackendConfig& backend, std::string name, Value request,
                                         std::string access_token) {
  return rpc_task(backend, std::move(name), std::move(request), std::move(access_token));
}

// The callbacks hold `app` by reference and `clock` points at its clock, so the application must
// outlive the environment and any refresh started with it.
TeamRefreshEnv app_team_refresh_env(shell::App& app) {
  TeamRefreshEnv env;
  env.data_folder = [] { return vimse::app_data_dir(); };
  env.signed_in_user = [&app]() -> std::optional<std::string> {
    ensure_session_loaded(clock_of(app).wall());
    auto account = current_account();
    if (!account) return std::nullopt;
    return std::move(account->user_id);
  };
  env.access_token = [&app] { return konto::fresh_access_token(app, std::nullopt); };
  env.backend = konto::default_backend_config();
  env.clock = &clock_of(app);
  env.emit_team = [&app](const TeamListe& liste) { app.emit("kvisl-team", base::json::to_string(liste)); };
  env.emit_meeting = [&app](const mote::MoteMeta& meta) { mote::emit_meeting_changed(app, meta); };
  env.nudge_sync = [] { nudge_mcp_sync(); };
  return env;
}

// For another user's cache the lists come back empty and `admin` false, while `synk` is still
// read, since it comes from a separate file.
TeamListe kept_team_list(const fs::path& data_dir, const std::optional<std::string>& user_id) {
  TeamCache cache = read_team_list(data_dir, user_id);
  TeamListe out;
  out.mapper = std::move(cache.mapper);
  out.referater = std::move(cache.referater);
  out.admin = cache.admin;
  out.synk = read_mcp_tilstand(data_dir).synk;
  return out;
}

void release_lost_team_folders(const TeamRefreshEnv& env, const fs::path& data_dir, const std::string& user_id,
                               const std::vector<TeamMappe>& folders) {
  for (const mote::MoteMeta& meeting : mote::meetings_of_owner(data_dir, user_id)) {
    // Meetings in no folder, or in one without the "team:" prefix, are left alone.
    if (!meeting.mappe || !meeting.mappe->starts_with(kTeamPrefix)) continue;
    // An empty `folders` therefore takes every team-filed meeting of the user out, so callers must
    // pass a list that was really answered.
    if (holds_with_role(folders, *meeting.mappe)) continue;
    const auto dir = mote::meeting_dir(data_dir, meeting.id);
    if (!dir) continue;
    auto moved = mote::take_out_of_folder(*dir);
    // A meeting that could not be moved raises no event, and the loop goes on with the next.
    if (!moved) continue;
    if (env.emit_meeting) env.emit_meeting(*moved);
  }
}

namespace {

// Takes `env` by value so that its callbacks and back end live in the coroutine across every
// await.
base::Task<base::Result<TeamListe, TeamRefreshFeil>> refresh_task(TeamRefreshEnv env) {
  using Kind = TeamRpcOutcome::Kind;
  auto data_dir = env.data_folder();
  if (!data_dir) co_return base::err(TeamRefreshFeil::server);

  base::Runtime& runtime = refresh_runtime();
  // Copied into a named local, so `env` keeps its own callback while the job owns this one.
  auto lookup = env.signed_in_user;
  auto lookup_job = runtime.spawn_blocking(std::move(lookup));
  auto who = co_await std::move(lookup_job);
  // A lookup that failed counts as signed out.
  std::optional<std::string> user_id;
  if (who) user_id = std::move(*who);
  // Signed out means the kept team data goes too. A missing token below reports the same error but
  // leaves the cache in place.
  if (!user_id) {
    remove_team_cache(*data_dir);
    co_return base::err(TeamRefreshFeil::ingen_konto);
  }
  auto token_task = env.access_token();
  const std::optional<std::string> token = co_await std::move(token_task);
  if (!token) co_return base::err(TeamRefreshFeil::ingen_konto);

  TeamCache fresh;
  fresh.user_id = *user_id;
  fresh.hentet = refresh_unix_ms((env.clock != nullptr ? *env.clock : base::system_clock()).wall());
  std::string mapper_name(kTeamMapperFunction);
  Value empty = Value::object();
  auto first_call = call_team_rpc(env.backend, std::move(mapper_name), std::move(empty), *token);
  TeamRpcOutcome first = co_await std::move(first_call);
  if (first.kind == Kind::Network) co_return base::err(TeamRefreshFeil::nett);
  if (first.kind == Kind::Server) co_return base::err(TeamRefreshFeil::server);
  // With the function missing this block is skipped: `stotter` stays false, the lists stay empty,
  // and that state is stored below.
  if (first.kind == Kind::Answer) {
    fresh.stotter = true;
    // With any other `res` the folders stay empty and `admin` false, while `stotter` is already
    // true.
    if (answer_text(first.answer, "res") == "ok") {
      const Value* admin = answer_member(first.answer, "admin");
      fresh.admin = admin != nullptr && admin->is_bool() && admin->as_bool();
      fresh.mapper = rows_of(first.answer, "mapper", team_folder_from_row);
      bool any_role = false;
      for (const TeamMappe& f : fresh.mapper) any_role = any_role || f.rolle.has_value();
      // Without a role in any folder the minutes are not asked for, which saves the second call.
      if (any_role) {
        Value limit = Value::object();
        limit.set("p_grense", Value(kTeamMinutesLimit));
        std::string minutes_name(kTeamReferaterFunction);
        auto second_call = call_team_rpc(env.backend, std::move(minutes_name), std::move(limit), *token);
        TeamRpcOutcome second = co_await std::move(second_call);
        if (second.kind == Kind::Network) co_return base::err(TeamRefreshFeil::nett);
        if (second.kind == Kind::Server) co_return base::err(TeamRefreshFeil::server);
        // If the minutes function is missing or its `res` is not "ok", the minutes are left empty
        // but the folders just fetched are still stored.
        if (second.kind == Kind::Answer && answer_text(second.answer, "res") == "ok")
          fresh.referater = rows_of(second.answer, "referater", team_minutes_from_row);
      }
    }
  }

  // Must be read before the write, or the new state would be compared with itself. `hentet` and
  // `stotter` are not compared, so a new fetch time alone raises no event.
  const TeamCache kept = read_team_list(*data_dir, user_id);
  const bool changed = fresh.mapper != kept.mapper || fresh.referater != kept.referater || fresh.admin != kept.admin;
  write_team_cache(*data_dir, fresh);
  // Without this condition a back end lacking the function would pass an empty list and empty
  // every team folder of the user's meetings.
  if (fresh.stotter) release_lost_team_folders(env, *data_dir, *user_id, fresh.mapper);
  // Read back from the file, so the result matches what a later `kept_team_list` finds and
  // includes the switch.
  TeamListe result = kept_team_list(*data_dir, user_id);
  // After the store, so that a page answering the event with kvisl_team_list reads the new state.
  if (changed) {
    if (env.emit_team) env.emit_team(result);
    if (env.nudge_sync) env.nudge_sync();
  }
  co_return result;
}

}  // namespace

base::Task<base::Result<TeamListe, TeamRefreshFeil>> refresh_team_cache_in(TeamRefreshEnv env) {
  return refresh_task(std::move(env));
}

base::Task<base::Result<TeamListe, TeamRefreshFeil>> refresh_team_cache(shell::App& app) {
  TeamRefreshEnv env = app_team_refresh_env(app);
  return refresh_task(std::move(env));
}

}  // namespace kvisl::mcp
