/*
 * Runs the account commands around sign-in as coroutines over a shared AccountState. Session work
 * goes through spawn_blocking first, and its result decides whether a request follows: the name
 * update needs the current account's access token, while sign-out uses the token of the session it
 * has just forgotten. The Apple check needs no session; it asks the back end for a redirect and
 * keeps the answer in a mutex-guarded AppleProbeCache. The kvisl_ tasks at the end bind these
 * steps to the process-wide account state.
 */
#include "2_tools/konto/session_commands.hpp"
#include "kv_settings/apple_signin.hpp"  // the build settings this file reads

#include "base/json.hpp"
#include "platform/credentials.hpp"
#include "2_tools/konto/browser.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

// Set by the build (src/2_tools/konto/backend.cmake).
#ifndef KVISLA_APPLE_SIGNIN_HOST
#define KVISLA_APPLE_SIGNIN_HOST "appleid.apple.com"
#endif

namespace kvisl::konto {

namespace {

using namespace std::chrono_literals;

constexpr auto kProbeLimit = 5s;
constexpr auto kNoKeptFor = 600s;
constexpr std::size_t kFirstNameChars = 40;

base::Runtime& probe_runtime(AccountState& state) {
  base::Runtime* rt = base::detail::current_runtime();
  return rt != nullptr ? *rt : state.runtime();
}

base::Task<void> logout_steps(BackendConfig config, std::string access_token) {
  const std::string url = project_url(config, "/auth/v1/logout") + "?scope=local";
  auto answer = co_await backend_request(config, url, "POST", nullptr, std::move(access_token));
  if (answer && is_success(answer->status)) co_return;
  const BackendError error = answer ? backend_error(answer->status, answer->text) : answer.error();
  base::log::info(kKontoLogTarget, "konto: server sign-out skipped ({})", error.debug_text());
}

base::Task<base::Result<AuthStatus, AuthError>> sign_out_steps(AccountState& state, AccountHooks hooks) {
  auto forgot = co_await state.runtime().spawn_blocking([&state] { return state.forget_session(state.now()); });
  if (!forgot) co_return base::err(AuthError::Internal);
  // The request is detached, so a slow back end does not delay sign-out. It starts even when
  // forgot->error is set; that error is returned only after the announcement, so listeners get the
  // new status either way.
  if (forgot->access_token) server_sign_out(state, std::move(*forgot->access_token));
  base::log::info(kKontoLogTarget, "konto: signed out");
  const AuthStatus status = state.auth_status();
  if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
  if (forgot->error) co_return base::err(*forgot->error);
  co_return status;
}

base::Task<AuthStatus> auth_status_steps(AccountState& state) {
  (void)co_await state.runtime().spawn_blocking([&state] { state.ensure_session_loaded(state.now()); });
  // A load that could not run is not reported; the status is then whatever the state holds.
  co_return state.auth_status();
}

base::Task<bool> first_name_steps(AccountState& state, std::string navn) {
  const auto name = normalize_first_name(navn);
  if (!name) co_return false;
  auto account = co_await state.runtime().spawn_blocking([&state] {
    state.ensure_session_loaded(state.now());
    return state.current_account();
  });
  // Three layers can be empty: the blocking call failed, there is no current account, or it has no
  // access token. Each gives false without a request.
  if (!account || !*account || !(*account)->access_token) co_return false;
  base::json::Value data = base::json::Value::object();
  data.set("fornavn", *name);
  base::json::Value body = base::json::Value::object();
  body.set("data", std::move(data));
  auto answer = co_await backend_request(state.backend(), project_url(state.backend(), "/auth/v1/user"), "PUT", &body,
                                         *(*account)->access_token);
  if (!answer || !is_success(answer->status)) co_return false;
  // Set only after the back end accepted the name, so a refused update leaves the local one
  // unchanged.
  state.set_first_name(*name);
  co_return true;
}

bool visible_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

base::Task<bool> apple_probe(AccountState& state) {
  const std::string url = authorize_url(state.backend(), AuthProvider::Apple, kAppleProbeRedirect, kAppleProbeChallenge);
  if (!check_address(NetPurpose::Account, url)) co_return false;
  vimse::net::HttpClient client = net_client(NetPurpose::Account, url, state.backend().clock);
  vimse::net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.connect_timeout = kProbeLimit;
  request.total_timeout = kProbeLimit;
  request.headers.push_back({"apikey", state.backend().key, false});
  auto answer = co_await client.fetch_async(probe_runtime(state), std::move(request));
  // The redirect itself is the evidence: a 200, a 404 or no answer within five seconds counts as
  // no.
  if (!answer || answer->status < 300 || answer->status > 399) co_return false;
  const auto location = answer->header("location");
  const std::string prefix = apple_sign_in_prefix();
  co_return location && visible_ascii(*location) && location->size() > 25 && location->starts_with(prefix);
}

base::Task<bool> apple_steps(AccountState& state, AppleProbeCache& cache) {
  const base::Clock& clock = state.runtime().clock();
  {
    // The lock covers only the cache read. It must be released before the co_await below, because
    // a coroutine may resume on another thread and a std::mutex must be unlocked by its owner. Two
    // callers may therefore probe at once; the later one's answer is kept.
    std::lock_guard lock(cache.mutex);
    if (cache.entry) {
      const auto& [yes, taken] = *cache.entry;
      if (yes) co_return true;
      const base::Instant now = clock.monotonic();
      // A yes never expires, a no lasts 600 seconds. A no taken at 100 s still answers at 699 s,
      // while at 700 s a new probe runs. A clock reading before the stored one counts as fresh.
      if (now < taken || now - taken < kNoKeptFor) co_return false;
    }
  }
  const bool yes = co_await apple_probe(state);
  {
    std::lock_guard lock(cache.mutex);
    cache.entry = std::make_pair(yes, clock.monotonic());
  }
  co_return yes;
}

AppleProbeCache& process_probe_cache() {
  // Allocated once and never deleted, so no destructor runs at exit while a probe might still use
  // the cache.
  static auto* cache = new AppleProbeCache();
  return *cache;
}

}  // namespace

// The closing slash ends the host name, so a longer host that merely begins the same does not
// match.
std::string apple_sign_in_prefix() { return "https://" + std::string(KVISLA_APPLE_SIGNIN_HOST) + "/"; }

std::optional<std::string> normalize_first_name(std::string_view navn) {
  std::string name = base::unicode::join_words(navn, kFirstNameChars);
  if (name.empty() || name.find('@') != std::string::npos) return std::nullopt;
  return name;
}

// Both arguments are taken by value and moved into the coroutine, so the detached request holds no
// reference to the AccountState.
base::Task<void> server_sign_out_task(BackendConfig config, std::string access_token) {
  return logout_steps(std::move(config), std::move(access_token));
}

void server_sign_out(AccountState& state, std::string access_token) {
  (void)state.runtime().spawn(server_sign_out_task(state.backend(), std::move(access_token)));
}

base::Task<base::Result<AuthStatus, AuthError>> auth_sign_out(AccountState& state, AccountHooks hooks) {
  return sign_out_steps(state, std::move(hooks));
}

base::Task<AuthStatus> auth_status_loaded(AccountState& state) { return auth_status_steps(state); }

base::Task<bool> auth_lagre_fornavn(AccountState& state, std::string navn) {
  return first_name_steps(state, std::move(navn));
}

base::Task<bool> auth_apple_klar(AccountState& state, AppleProbeCache& cache) { return apple_steps(state, cache); }

base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_sign_out(shell::App& app) {
  return auth_sign_out(account_state(), app_account_hooks(app));
}

base::Task<AuthStatus> kvisl_auth_status() { return auth_status_loaded(account_state()); }

KontoLagring kvisl_konto_lagring() {
  const auto memory_only = platform::credential_store_memory_only();
  if (!memory_only) return KontoLagring{};
  // Every reason other than NoAnswer is reported as "ingen_tjeneste".
  return KontoLagring{false, std::string(*memory_only == platform::MemoryOnlyReason::NoAnswer ? "svarer_ikke"
                                                                                            : "ingen_tjeneste")};
}

base::Task<bool> kvisl_auth_lagre_fornavn(std::string navn) { return auth_lagre_fornavn(account_state(), std::move(navn)); }

base::Task<bool> kvisl_auth_apple_klar() { return auth_apple_klar(account_state(), process_probe_cache()); }

}  // namespace kvisl::konto
