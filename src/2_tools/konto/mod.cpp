/*
 * Holds the one signed-in session in memory with a copy in the credential store, and renews its
 * access token before it runs out. A session enters by the load at start or by keep_session after
 * a sign-in, and a refresher task bound to the current generation then keeps it fresh. Each
 * renewal runs as pick_refresh_token, the request, then apply_refresh_result, with the refresh
 * lock held throughout and the session lock held only inside the two ends. Signing in, signing out
 * and a session ended by the server raise the generation, which makes work begun for the earlier
 * session stop or drop its result. Store access may block, so the coroutines send it to blocking
 * workers. What happens outside the account goes through hooks, and an empty hook is skipped.
 */
#include "2_tools/konto/mod.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/once_cell.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace kvisl::konto {

namespace {

using namespace std::chrono_literals;
using base::WallTime;

// An access token counts as due this long before it expires, so that a call begun now does not
// carry a token that dies on the way.
constexpr auto kDueMargin = 30s;
// A loaded session has no access token yet; the refresher fetches its first one this long after
// the load.
constexpr auto kFirstRefreshAfterLoad = 10s;
constexpr std::int64_t kDefaultLifetimeSeconds = 3600;
// The refresher never sleeps longer than this at a time, so it soon notices a new generation, a
// moved renewal time or a jump of the clock.
constexpr base::Nanos kLongestNap = 5s;
// How far the wall clock may run ahead of the monotonic one during a nap before the wake-up counts
// as late.
constexpr base::Nanos kLateWake = 10s;
constexpr base::Nanos kNetworkCycle = 60s;

WallTime later(WallTime a, WallTime b) { return a < b ? b : a; }

// Adds without overflow: a sum outside the range stops at the largest or smallest time. The
// addition can overflow only in the direction of `d`, so the sign of `d` picks the end. A server
// that sends an absurd expiry thus gives a far-off time, not one wrapped into the past.
WallTime add_nanos(WallTime t, base::Nanos d) {
  using Rep = base::Nanos::rep;
  const Rep base = std::chrono::duration_cast<base::Nanos>(t.time_since_epoch()).count();
  Rep sum = 0;
  if (__builtin_add_overflow(base, d.count(), &sum))
    sum = d.count() > 0 ? std::numeric_limits<Rep>::max() : std::numeric_limits<Rep>::min();
  return WallTime(std::chrono::duration_cast<WallTime::duration>(base::Nanos(sum)));
}

base::Nanos seconds_saturating(std::int64_t seconds) {
  // The largest whole number of seconds that fits in 64-bit nanoseconds, 9223372036 or about 292
  // years; the conversion at the end would overflow beyond it.
  constexpr std::int64_t kMax = std::numeric_limits<base::Nanos::rep>::max() / 1'000'000'000;
  if (seconds > kMax) return base::Nanos::max();
  if (seconds < -kMax) return base::Nanos::min();
  return std::chrono::seconds(seconds);
}

// The next background renewal after a success.
WallTime next_after_success(WallTime expires_at, WallTime now) {
  // Five minutes before expiry, but at least a minute from now. A 3600 s token is renewed after
  // 3300 s; for a 120 s token the first term wins and the renewal comes after 60 s, which keeps
  // short lifetimes from causing a tight loop.
  return later(add_nanos(now, 60s), add_nanos(expires_at, -300s));
}

// The codes with which the server says it no longer knows the refresh token.
bool server_ended(const BackendError& e) {
  // Kind, status and code must all fit before the session is given up. Any other failure leaves
  // the user signed in and is tried again, so a passing fault at the server does not sign anyone
  // out.
  if (e.kind != BackendError::Kind::Rejected || !e.code) return false;
  if (e.status != 400 && e.status != 401 && e.status != 403 && e.status != 404) return false;
  static constexpr std::string_view kCodes[] = {"user_banned",       "invalid_grant",          "user_not_found",
                                                "session_expired",   "session_not_found",      "refresh_token_not_found",
                                                "refresh_token_already_used"};
  return std::find(std::begin(kCodes), std::end(kCodes), *e.code) != std::end(kCodes);
}

AuthStatus status_of(const std::optional<Session>& session) {
  if (!session) return AuthStatus{};
  return AuthStatus{true, session->stored.email, session->stored.provider};
}

// A store that cannot be read looks the same as an empty one here; the callers then go on with the
// token they have in memory.
std::optional<StoredSession> read_stored(CredentialStore& store) {
  auto loaded = load_stored_session(store);
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Typed address and code

std::optional<std::string> normalize_email(std::string_view text) {
  // Lower case and trimmed, so the same address typed in two ways gives one spelling. The size
  // limit below counts bytes of this result, not of the typed text.
  std::string email = base::unicode::to_lower(base::unicode::trim(text));
  if (email.empty() || email.size() > 254) return std::nullopt;
  // Walks whole code points, so white space and control characters outside ASCII are caught as
  // well. The ends are trimmed already; this finds those inside.
  for (std::size_t pos = 0; pos < email.size();) {
    const char32_t c = base::unicode::next_char(email, pos);
    if (base::unicode::is_white_space(c) || base::unicode::is_control(c)) return std::nullopt;
  }
  const std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string_view domain = std::string_view(email).substr(at + 1);
  // The split is at the first "@", so a second one shows up in the domain and is refused. A domain
  // such as "localhost" fails for want of a dot, and one that begins or ends with a dot fails too.
  if (domain.empty() || domain.find('@') != std::string_view::npos || domain.find('.') == std::string_view::npos ||
      domain.front() == '.' || email.back() == '.')
    return std::nullopt;
  return email;
}

std::optional<std::string> normalize_code(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string code;
  // Spaces and hyphens are dropped wherever they stand, and the length is judged afterwards: "123
  // 456" becomes "123456", while "12-34" leaves four digits and is refused.
  for (char c : text)
    if (c != ' ' && c != '-') code.push_back(c);
  if (code.size() < 6 || code.size() > 10) return std::nullopt;
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return code;
}

std::string_view code_kind_name(CodeKind kind) {
  switch (kind) {
    case CodeKind::Signup: return "signup";
    case CodeKind::Recovery: return "recovery";
    case CodeKind::Email: return "email";
  }
  return "signup";
}

namespace {
// Takes its arguments by value because a coroutine's reference parameters could dangle once the
// caller has returned; verify_code itself is a plain function that hands over copies. The body
// lives in this frame, so the pointer given to the request stays valid until the answer is in.
base::Task<base::Result<TokenResponse, BackendError>> send_verify(BackendConfig config, std::string email,
                                                                  std::string code, CodeKind kind) {
  base::json::Value body = base::json::Value::object();
  body.set("type", std::string(code_kind_name(kind)));
  body.set("email", std::move(email));
  body.set("token", std::move(code));
  co_return token_answer(
      co_await backend_request(config, project_url(config, "/auth/v1/verify"), "POST", &body, std::nullopt));
}
}  // namespace

base::Task<base::Result<TokenResponse, BackendError>> verify_code(const BackendConfig& config, std::string email,
                                                                  std::string code, CodeKind kind) {
  return send_verify(config, std::move(email), std::move(code), kind);
}

// ---------------------------------------------------------------------------------------------
// Times

base::Nanos refresh_backoff(std::uint32_t failures) {
  // The cap comes before the shift, which therefore never exceeds five places: 60 s after the
  // first failure, 120 s after the second, 960 s after the fifth, then 1800 s for good.
  if (failures >= 6) return 1800s;
  return std::chrono::seconds(30ll << failures);
}

WallTime add_seconds(WallTime t, std::int64_t seconds) { return add_nanos(t, seconds_saturating(seconds)); }

WallTime unix_time(std::int64_t seconds) { return add_seconds(WallTime{}, seconds); }

WallTime token_expiry(const TokenResponse& answer, WallTime now) {
  // An absolute expiry wins over a lifetime, and zero or negative values count as absent:
  // expires_at 0 with expires_in 1800 gives now plus 1800 s, and an answer with neither gives an
  // hour.
  if (answer.expires_at && *answer.expires_at > 0) return unix_time(*answer.expires_at);
  if (answer.expires_in && *answer.expires_in > 0) return add_seconds(now, *answer.expires_in);
  return add_seconds(now, kDefaultLifetimeSeconds);
}

std::optional<std::string> first_name_from(const UserMetadata& metadata) {
  // Tried in this order; the flag says whether the whole value is a first name. The first two keep
  // all their words, so a double name survives, while the last two give up all but the first word.
  const std::pair<const std::optional<std::string>*, bool> candidates[] = {
      {&metadata.fornavn, true}, {&metadata.given_name, true}, {&metadata.name, false}, {&metadata.full_name, false}};
  for (const auto& [candidate, whole] : candidates) {
    if (!*candidate) continue;
    const std::string_view trimmed = base::unicode::trim(**candidate);
    // A blank value, or one with "@" in it, which is more likely an address than a name, passes
    // the turn to the next candidate.
    if (trimmed.empty() || trimmed.find('@') != std::string_view::npos) continue;
    std::vector<std::string_view> words = base::unicode::words(trimmed);
    if (!whole) words.resize(1);
    // Joined again with single spaces, so runs of white space inside the value disappear; the
    // result is cut at 40 characters, not bytes.
    std::string name;
    for (std::string_view w : words) {
      if (!name.empty()) name.push_back(' ');
      name += w;
    }
    return std::string(base::unicode::truncate_chars(name, 40));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The account state

AccountState::AccountState(AccountEnv env)
    : store_(std::move(env.store)), backend_(std::move(env.backend)), runtime_(env.runtime) {}

// No runtime in the environment means the shared one, which is what the application's own state
// uses.
base::Runtime& AccountState::runtime() const { return runtime_ ? *runtime_ : base::shared_runtime(); }

// Clearing the loaded flag makes the next load read the new store, and the raised generation stops
// a refresher that still serves the old session.
void AccountState::use_env_for_tests(AccountEnv env) {
  store_ = std::move(env.store);
  backend_ = std::move(env.backend);
  runtime_ = env.runtime;
  session_.lock()->reset();
  *loaded_.lock() = false;
  ++generation_;
}

void AccountState::ensure_session_loaded(WallTime now) {
  // Held through the whole read, so a second caller waits until the session is in place and does
  // not see a half-done load. The lock order is this one, then the session's; calling this
  // function with the session lock held would turn it round and could deadlock.
  auto loaded = loaded_.lock();
  if (*loaded) return;
  auto stored = load_stored_session(*store_);
  if (!stored) {
    base::log::warn(kKontoLogTarget, "konto: {}", stored.error());
  } else if (*stored) {
    // The store has neither the access token nor the first name, so both start empty. The
    // generation is not raised by a load.
    auto session = session_.lock();
    *session = Session{std::move(**stored), std::nullopt, std::nullopt, add_nanos(now, kFirstRefreshAfterLoad),
                       std::nullopt, 0};
  }
  // Also after an error: the store is read once per process.
  *loaded = true;
}

// Does not load anything: before ensure_session_loaded has run, it answers as if signed out. Right
// after a load the account is there but its access token is still none.
std::optional<CurrentAccount> AccountState::current_account() {
  auto session = session_.lock();
  if (!*session) return std::nullopt;
  return CurrentAccount{(*session)->stored.user_id, (*session)->access_token};
}

bool AccountState::access_token_due(WallTime now) {
  auto session = session_.lock();
  if (!*session) return false;
  const Session& s = **session;
  // A session without a token or without a known expiry is due at once. With an expiry at 12:00:00
  // the token is due from 11:59:30. Without a session nothing is due, since there is nothing to
  // renew.
  return !s.access_token || !s.expires_at || add_nanos(now, kDueMargin) >= *s.expires_at;
}

std::optional<std::pair<WallTime, std::string>> AccountState::pick_refresh_token(std::uint64_t generation) {
  // Read before the session lock: the store may be slow.
  const std::optional<StoredSession> stored = read_stored(*store_);
  auto session = session_.lock();
  // Checked under the session lock, under which signing in and out also raise the generation, so
  // generation and session belong together here.
  if (generation_.load() != generation || !*session) return std::nullopt;
  Session& s = **session;
  // A differing token of the same account in the store replaces the one in memory; a token of
  // another account is left alone.
  if (stored && stored->user_id == s.stored.user_id && stored->refresh_token != s.stored.refresh_token) {
    base::log::info(kKontoLogTarget, "konto: a newer refresh token is in the Keychain; using it");
    s.stored.refresh_token = stored->refresh_token;
  }
  // The planned time goes along with the token so that the refresher, after its wait for the
  // refresh lock, can see whether someone else has renewed already.
  return std::make_pair(s.next_refresh_at, s.stored.refresh_token);
}

RefreshOutcome AccountState::apply_refresh_result(std::uint64_t generation,
                                                  const base::Result<TokenResponse, BackendError>& result,
                                                  WallTime now) {
  auto session = session_.lock();
  // The account changed while the request was out. The answer is dropped before memory or store is
  // touched, so a late renewal cannot bring back a session the user has left.
  if (generation_.load() != generation || !*session) return RefreshOutcome::Stale;
  Session& s = **session;
  if (result) {
    const TokenResponse& answer = *result;
    s.stored.refresh_token = answer.refresh_token;
    // An answer without an address leaves the known one in place.
    if (answer.user && answer.user->email) s.stored.email = answer.user->email;
    s.access_token = answer.access_token;
    s.expires_at = token_expiry(answer, now);
    s.next_refresh_at = next_after_success(*s.expires_at, now);
    s.failures = 0;
    // A failed write is only logged: the new tokens are in memory and serve for the rest of this
    // run.
    if (auto saved = save_stored_session(*store_, s.stored); !saved)
      base::log::warn(kKontoLogTarget, "konto: {}", saved.error());
    return RefreshOutcome::Refreshed;
  }
  const BackendError& error = result.error();
  // The count goes up before the back-off is worked out, so the first failure waits 60 s and not
  // 30 s. It stops at the maximum, since wrapping to zero would begin the short waits again.
  const auto failed = [&] {
    if (s.failures < std::numeric_limits<std::uint32_t>::max()) ++s.failures;
    s.next_refresh_at = add_nanos(now, refresh_backoff(s.failures));
  };
  if (server_ended(error)) {
    // Before the session is given up, the store is asked once more: another token for the same
    // account means the refused one was merely out of date. The session stays, and the other token
    // is tried after the back-off.
    const std::optional<StoredSession> stored = read_stored(*store_);
    if (stored && stored->user_id == s.stored.user_id && stored->refresh_token != s.stored.refresh_token) {
      base::log::info(kKontoLogTarget, "konto: refresh token rotated elsewhere; trying the Keychain's");
      s.stored.refresh_token = stored->refresh_token;
      failed();
      return RefreshOutcome::Failed;
    }
    base::log::info(kKontoLogTarget, "konto: the server ended the session; signed out");
    // `s` refers into this session and must not be used from here on. Raising the generation under
    // the same lock lets the refresher find out that it is finished.
    session->reset();
    ++generation_;
    if (auto deleted = delete_stored_session(*store_); !deleted)
      base::log::warn(kKontoLogTarget, "konto: {}", deleted.error());
    return RefreshOutcome::Ended;
  }
  failed();
  base::log::debug(kKontoLogTarget, "konto: refresh failed ({}); trying again later", error.debug_text());
  return RefreshOutcome::Failed;
}

base::Result<std::pair<AuthStatus, std::uint64_t>, AuthError> AccountState::keep_session(AuthProvider provider,
                                                                                        const TokenResponse& answer,
                                                                                        WallTime now) {
  // Must come before the new session is set: a first load that ran later would replace it with one
  // read from the store, without access token or first name.
  ensure_session_loaded(now);
  if (!answer.user) return base::err(AuthError::Server);
  StoredSession stored{1, answer.refresh_token, answer.user->id, answer.user->email, provider};
  auto session = session_.lock();
  // The store is written before memory changes. If it refuses, the earlier session and its
  // generation stand untouched and the sign-in fails as a whole.
  if (auto saved = save_stored_session(*store_, stored); !saved) {
    base::log::warn(kKontoLogTarget, "konto: {}", saved.error());
    return base::err(AuthError::Keychain);
  }
  // Ends the refresher of the earlier session; the value is returned so that the caller can start
  // one for this session.
  const std::uint64_t generation = ++generation_;
  Session next{std::move(stored), first_name_from(answer.user->user_metadata), answer.access_token, {}, {}, 0};
  next.expires_at = token_expiry(answer, now);
  next.next_refresh_at = next_after_success(*next.expires_at, now);
  *session = std::move(next);
  return std::make_pair(status_of(*session), generation);
}

// With no account named, forget_if has nothing to compare and always gives an outcome, so the
// dereference holds.
ForgetOutcome AccountState::forget_session(WallTime now) { return *forget_if(now, nullptr); }

std::optional<ForgetOutcome> AccountState::forget_session_of(const std::string& user_id, WallTime now) {
  return forget_if(now, &user_id);
}

std::optional<ForgetOutcome> AccountState::forget_if(WallTime now, const std::string* only) {
  ensure_session_loaded(now);
  auto holds_other = [only](const std::optional<Session>& held) {
    return only != nullptr && (!held || held->stored.user_id != *only);
  };
  // A first look, with the lock let go again: if another account is signed in, its waiting sign-in
  // and recovery hold must not be disturbed by the lines below.
  if (holds_other(*session_.lock())) return std::nullopt;
  ++sign_in_generation_;  // a waiting browser sign-in ends
  recovery_hold_.lock()->reset();
  auto session = session_.lock();
  // The comparison that counts, since the lock is now kept until the session is gone.
  if (holds_other(*session)) return std::nullopt;  // a sign-in came in between
  ForgetOutcome outcome;
  // Moved out before the reset so that the caller still has a token for a last request on behalf
  // of the account.
  if (*session) outcome.access_token = std::move((*session)->access_token);
  session->reset();
  ++generation_;
  // Runs even when no session was in memory, which also clears a stored one that could not be
  // loaded. If it fails, the user is signed out in memory all the same and the outcome carries the
  // error.
  if (auto deleted = delete_stored_session(*store_); !deleted) {
    base::log::warn(kKontoLogTarget, "konto: {}", deleted.error());
    outcome.error = AuthError::Keychain;
  }
  return outcome;
}

AuthStatus AccountState::auth_status() { return status_of(*session_.lock()); }

// A copy, so the caller can look at it without holding the lock; it does not follow later
// renewals.
std::optional<Session> AccountState::session() { return *session_.lock(); }

std::optional<std::string> AccountState::first_name() {
  auto session = session_.lock();
  if (!*session) return std::nullopt;
  return (*session)->first_name;
}

// Changes memory alone; nothing is written to the store here, and without a session the name is
// dropped.
void AccountState::set_first_name(std::string name) {
  auto session = session_.lock();
  if (*session) (*session)->first_name = std::move(name);
}

// None tells a refresher that its generation is over or the session is gone, and it ends.
std::optional<WallTime> AccountState::next_refresh_at(std::uint64_t generation) {
  auto session = session_.lock();
  if (generation_.load() != generation || !*session) return std::nullopt;
  return (*session)->next_refresh_at;
}

std::optional<RefreshOutcome> AccountState::last_refresh_outcome() {
  std::lock_guard lock(outcome_mutex_);
  return last_outcome_;
}

// Has a mutex of its own, apart from the session's. renewal_task reports here; the background
// refresher does not.
void AccountState::set_last_refresh_outcome(RefreshOutcome outcome) {
  std::lock_guard lock(outcome_mutex_);
  last_outcome_ = outcome;
}

namespace {
base::OnceCell<std::unique_ptr<AccountState>>& state_cell() {
  // Allocated and never freed, so threads and tasks that still run while the process exits do not
  // meet a destroyed state.
  static auto* cell = new base::OnceCell<std::unique_ptr<AccountState>>();
  return *cell;
}
}  // namespace

AccountState& init_account_state(AccountEnv env) {
  // The first call decides the environment; a later one gets the state already made and its `env`
  // goes unused.
  return *state_cell().get_or_init([&] { return std::make_unique<AccountState>(std::move(env)); });
}

AccountState& init_account_state() {
  if (const auto* made = state_cell().get()) return **made;
  return *state_cell().get_or_init([] {
    return std::make_unique<AccountState>(AccountEnv{account_credential_store(), default_backend_config(), nullptr});
  });
}

// ---------------------------------------------------------------------------------------------
// Renewal

namespace {

// The blocking jobs are made outside the coroutines: g++ 12 mishandles a lambda's init-capture
// that moves a local of a coroutine's frame.
std::function<RefreshOutcome()> apply_job(AccountState& state, std::uint64_t generation,
                                          base::Result<TokenResponse, BackendError> result) {
  // A std::function must be copyable, so the answer sits behind a shared pointer that copies of
  // the job share. The state is captured by reference and has to outlive the job.
  auto kept = std::make_shared<base::Result<TokenResponse, BackendError>>(std::move(result));
  // "now" is read after the answer.
  return [&state, generation, kept] { return state.apply_refresh_result(generation, *kept, state.now()); };
}

using KeepResult = base::Result<std::pair<AuthStatus, std::uint64_t>, AuthError>;
std::function<KeepResult()> keep_job(AccountState& state, AuthProvider provider, TokenResponse answer) {
  auto kept = std::make_shared<TokenResponse>(std::move(answer));
  return [&state, provider, kept] { return state.keep_session(provider, *kept, state.now()); };
}

// The renewal's own task: its outcome is stored in the state whether or not anyone still waits.
base::Task<std::optional<std::string>> renewal_task(AccountState& state, AccountHooks hooks,
                                                    std::optional<std::string> stale) {
  // While the account is being deleted no token is given out, even a valid one.
  const auto token_now = [&]() -> std::optional<std::string> {
    if (state.deleting()) return std::nullopt;
    auto account = state.current_account();
    return account ? account->access_token : std::nullopt;
  };
  // `stale` is the token a caller saw refused. If the session still holds that one, a renewal is
  // needed whatever its expiry says; if it holds another by now, someone has renewed and that
  // token is returned.
  const auto usable = [&](const std::optional<std::string>& token) {
    return token && (!stale || *stale != *token) && !state.access_token_due(state.now());
  };

  // The common case: a valid token nobody reported refused.
  if (auto token = token_now(); usable(token)) co_return token;

  auto held = co_await state.refresh_lock().lock();
  // Another task may have renewed while this one waited.
  if (auto token = token_now(); usable(token)) co_return token;
  // The deletion may have begun while this task waited for the lock.
  if (state.deleting()) co_return std::nullopt;

  // Read once, under the refresh lock, and used for both ends of the renewal: an account change
  // from here on makes the pick come back empty or the result Stale.
  const std::uint64_t generation = state.generation();
  base::Runtime& rt = state.runtime();
  auto picked = co_await rt.spawn_blocking([&state, generation] { return state.pick_refresh_token(generation); });
  // The outer check is for a blocking job that failed, the inner one for a session that is gone or
  // has changed.
  if (!picked || !*picked) co_return std::nullopt;
  auto result = co_await refresh_session(state.backend(), (*picked)->second);
  auto applied = co_await rt.spawn_blocking(apply_job(state, generation, std::move(result)));
  // Given back before the hooks run, so what they set off can ask for a token without waiting on
  // this renewal.
  held.unlock();
  if (!applied) co_return std::nullopt;
  state.set_last_refresh_outcome(*applied);
  switch (*applied) {
    case RefreshOutcome::Refreshed: {
      // Read afresh from the state, since a sign-out or a deletion may have come after the result
      // was stored.
      auto token = token_now();
      base::log::info(kKontoLogTarget, "konto: access token refreshed for a Sky call");
      if (hooks.requeue_waiting_meetings) hooks.requeue_waiting_meetings("konto");
      co_return token;
    }
    case RefreshOutcome::Ended:
      if (hooks.announce_account_change) co_await hooks.announce_account_change(AuthStatus{});
      co_return std::nullopt;
    case RefreshOutcome::Failed:
    case RefreshOutcome::Stale: co_return std::nullopt;
  }
  co_return std::nullopt;
}

base::Task<std::optional<std::string>> await_renewal(AccountState& state, AccountHooks hooks,
                                                     std::optional<std::string> stale) {
  // Runs as a task of its own because the answer brings the next refresh token: if the renewal
  // ended with a caller who stopped waiting, that token could be lost between server and store.
  auto handle = state.runtime().spawn(renewal_task(state, std::move(hooks), std::move(stale)));
  auto joined = co_await std::move(handle);
  if (!joined) co_return std::nullopt;  // the task failed
  co_return std::move(*joined);
}

base::Task<base::Result<AuthStatus, AuthError>> adopt_task(AccountState& state, AccountHooks hooks,
                                                           AuthProvider provider, TokenResponse answer,
                                                           std::string_view kept_line) {
  // The session is stored first, then the refresher starts, then the change is announced, so
  // whoever hears of it finds the session in place. `kept_line` is a view read after this wait, so
  // its text must outlive the task.
  auto kept = co_await state.runtime().spawn_blocking(keep_job(state, provider, std::move(answer)));
  // The job itself failed to run, which is Internal; the next check passes on keep_session's own
  // reason.
  if (!kept) co_return base::err(AuthError::Internal);
  if (!*kept) co_return base::err(kept->error());
  auto [status, generation] = std::move(**kept);
  if (!kept_line.empty()) base::log::info(kKontoLogTarget, "{}", kept_line);
  if (hooks.start_refresher) hooks.start_refresher(generation);
  if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
  co_return status;
}

// The background refresher of generation g. It never holds the session lock while it waits, and
// holds the refresh lock for the whole renewal, the request included.
base::Task<void> refresher_task(AccountState& state, AccountHooks hooks, std::uint64_t g) {
  const base::Clock& clock = state.runtime().clock();
  base::Runtime& rt = state.runtime();
  bool woke_late = false;
  for (;;) {
    const std::optional<WallTime> next = state.next_refresh_at(g);
    if (!next) co_return;
    const WallTime now = clock.wall();
    // After a late wake an expired token may overrule the planned time, as when a back-off of 1800
    // s was set before the computer slept. At other times it may not, or every failure with an
    // expired token would skip its back-off.
    const bool due = woke_late && state.access_token_due(now);
    woke_late = false;
    if (*next > now && !due) {
      const WallTime wall_before = clock.wall();
      const base::Instant mono_before = clock.monotonic();
      co_await base::sleep_for(std::min<base::Nanos>(*next - now, kLongestNap));
      // A nap of 5 s through ten minutes of sleep moves the wall clock by 605 s; if the monotonic
      // clock stood still meanwhile, the difference is 600 s and the wake is late. A clock set
      // back gives a negative move and does not count.
      const base::Nanos wall_moved = clock.wall() - wall_before;
      const base::Nanos mono_moved = clock.monotonic() - mono_before;
      // The computer slept, or its clock was set forward.
      woke_late = wall_moved >= base::Nanos::zero() && wall_moved - mono_moved > kLateWake;
      continue;
    }

    // Released when this pass of the loop ends, by `continue` as well; kept into the next pass, it
    // would make the loop wait for itself.
    auto held = co_await state.refresh_lock().lock();
    auto picked = co_await rt.spawn_blocking([&state, g] { return state.pick_refresh_token(g); });
    if (!picked || !*picked) co_return;
    // The time is read again because the wait for the lock may have been long.
    const WallTime checked = clock.wall();
    if ((*picked)->first > checked && !state.access_token_due(checked)) continue;  // renewed meanwhile
    auto result = co_await refresh_session(state.backend(), (*picked)->second);
    auto applied = co_await rt.spawn_blocking(apply_job(state, g, std::move(result)));
    if (!applied) co_return;
    switch (*applied) {
      case RefreshOutcome::Refreshed:
        if (hooks.requeue_waiting_meetings) hooks.requeue_waiting_meetings("konto");
        continue;
      case RefreshOutcome::Failed: continue;  // next_refresh_at has moved by the back-off
      case RefreshOutcome::Ended:
        // Asks for the status anew, so a sign-in that came in since is announced as it stands.
        if (hooks.announce_account_change) co_await hooks.announce_account_change(state.auth_status());
        co_return;
      case RefreshOutcome::Stale: co_return;
    }
  }
}

base::Task<void> restore_task(AccountState& state, AccountHooks hooks) {
  base::Runtime& rt = state.runtime();
  auto loaded = co_await rt.spawn_blocking([&state] { state.ensure_session_loaded(state.now()); });
  if (!loaded) co_return;
  const AuthStatus status = state.auth_status();
  if (status.signed_in) {
    if (hooks.start_refresher) hooks.start_refresher(state.generation());
    if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
    co_return;
  }
  // Reached when nobody is signed in. The lambda may refer to `hooks` because this coroutine,
  // whose frame holds them, is suspended until the job is done.
  if (hooks.migrate_owner_data) (void)co_await rt.spawn_blocking([&hooks] { hooks.migrate_owner_data(); });
}

base::PoisonMutex<AccountLinks>& links() {
  static auto* l = new base::PoisonMutex<AccountLinks>();
  return *l;
}

}  // namespace

// None does not say why there is no token: signed out, a deletion under way and a failed renewal
// look alike to the caller.
base::Task<std::optional<std::string>> fresh_access_token(AccountState& state, AccountHooks hooks,
                                                          std::optional<std::string> stale) {
  return await_renewal(state, std::move(hooks), std::move(stale));
}

base::Task<std::optional<std::string>> fresh_access_token(shell::App& app, std::optional<std::string> stale) {
  return await_renewal(account_state(), app_account_hooks(app), std::move(stale));
}

void refresh_access_token_blocking(AccountState& state, const AccountHooks& hooks) {
  if (base::detail::current_runtime() != nullptr) {
    // Blocking here would hold the worker the renewal needs.
    base::log::error(kKontoLogTarget, "konto: a token renewal was asked to block a task of the runtime; not renewing");
    return;
  }
  // The load and the wait block the calling thread. The renewed token is not returned; the caller
  // reads it from the state afterwards, and finds the old one if the renewal failed.
  state.ensure_session_loaded(state.now());
  if (!state.current_account() || !state.access_token_due(state.now())) return;
  (void)std::move(state.runtime().spawn(await_renewal(state, hooks, std::nullopt))).wait();
}

void refresh_access_token_blocking(shell::App& app) { refresh_access_token_blocking(account_state(), app_account_hooks(app)); }

base::Task<base::Result<AuthStatus, AuthError>> adopt_session(AccountState& state, AccountHooks hooks,
                                                              AuthProvider provider, TokenResponse answer) {
  return adopt_task(state, std::move(hooks), provider, std::move(answer), {});
}

base::Task<base::Result<AuthStatus, AuthError>> adopt_session_logged(AccountState& state, AccountHooks hooks,
                                                                     AuthProvider provider, TokenResponse answer,
                                                                     std::string_view kept_line) {
  return adopt_task(state, std::move(hooks), provider, std::move(answer), kept_line);
}

base::Task<base::Result<AuthStatus, AuthError>> adopt_session(shell::App& app, AuthProvider provider,
                                                              TokenResponse answer) {
  return adopt_task(account_state(), app_account_hooks(app), provider, std::move(answer), {});
}

void set_account_links(AccountLinks next) { *links().lock() = std::move(next); }

base::Task<void> announce_account_change(shell::App& app, AuthStatus status) {
  // The link is copied out and the lock ends with this statement, so the call and its wait run
  // without it and a link may itself set new links. A link not yet set makes the announcement a
  // no-op; the three functions below work the same way.
  auto fn = links().lock()->announce_account_change;
  if (fn) co_await fn(app, std::move(status));
}

void requeue_waiting_meetings(shell::App& app, std::string_view reason) {
  auto fn = links().lock()->requeue_waiting_meetings;
  if (fn) fn(app, reason);
}

void migrate_owner_data(shell::App& app) {
  auto fn = links().lock()->migrate_owner_data;
  if (fn) fn(app);
}

void purge_owner_data(shell::App& app, const std::string& account_id) {
  auto fn = links().lock()->purge_owner_data;
  if (fn) fn(app, account_id);
}

// The hooks capture `app` by reference and are kept by long-running tasks such as the refresher,
// so `app` must outlive those.
AccountHooks app_account_hooks(shell::App& app) {
  return AccountHooks{[&app](std::uint64_t generation) { start_refresher(app, generation); },
                      [&app](AuthStatus status) { return announce_account_change(app, std::move(status)); },
                      [&app](std::string_view reason) { requeue_waiting_meetings(app, reason); },
                      [&app] { migrate_owner_data(app); },
                      [&app](const std::string& account_id) { purge_owner_data(app, account_id); }};
}

// ---------------------------------------------------------------------------------------------
// The periodic account jobs

void start_refresher(AccountState& state, AccountHooks hooks, std::uint64_t generation) {
  (void)state.runtime().spawn(refresher_task(state, std::move(hooks), generation));
}

// Does not stop an earlier refresher: that one ends by itself when it next looks at its
// generation, or when its renewal comes back Stale.
void start_refresher(shell::App& app, std::uint64_t generation) {
  start_refresher(account_state(), app_account_hooks(app), generation);
}

base::Task<void> restore_account_at_start(AccountState& state, AccountHooks hooks) {
  return restore_task(state, std::move(hooks));
}

void restore_account_at_start(shell::App& app) {
  AccountState& state = account_state();
  (void)state.runtime().spawn(restore_task(state, app_account_hooks(app)));
}

// The count begins at 1, so with a cycle of 60 s "konto" joins at cycles 10, 20 and so on, about
// every ten minutes.
std::vector<std::string_view> network_cycle_jobs(std::uint64_t n) {
  if (n % 10 == 0) return {"nett", "konto"};
  return {"nett"};
}

// Blocks its thread, and without `cycles` it never returns, so it needs a thread of its own. It
// sleeps before it works: the first "nett" comes a full cycle after the start.
void account_network_loop(AccountState& state, const AccountHooks& hooks, std::optional<std::uint64_t> cycles) {
  const base::Clock& clock = state.runtime().clock();
  for (std::uint64_t n = 1; !cycles || n <= *cycles; ++n) {
    clock.sleep_for(kNetworkCycle);
    for (std::string_view job : network_cycle_jobs(n)) {
      if (job == "nett") {
        if (hooks.requeue_waiting_meetings) hooks.requeue_waiting_meetings("nett");
      } else {
        // The load is repeated here because this loop may get there before the restore at start;
        // once the store has been read it costs next to nothing. Signed out, there is no account
        // to requeue for.
        state.ensure_session_loaded(state.now());
        if (state.current_account() && hooks.requeue_waiting_meetings) hooks.requeue_waiting_meetings("konto");
      }
    }
  }
}

void account_network_loop(shell::App& app) { account_network_loop(account_state(), app_account_hooks(app)); }

}  // namespace kvisl::konto
