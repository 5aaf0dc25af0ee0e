#pragma once
// The account module: the checks of a typed address and code, the code check at the back end,
// and the one account state of the process with the signed-in session, its single-flight token
// renewal, sign-in (keep_session, adopt_session) and sign-out (forget_session).
//
// Lock order: the load lock before the session lock; the refresh lock before the session lock;
// the recovery hold's and the sign-in link's locks are never held with the session lock; the
// session lock is never held across a network request.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/async_mutex.hpp"
#include "base/clock.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/konto/account.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/errors.hpp"
#include "2_tools/konto/store.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::konto {

inline constexpr std::string_view kKontoLogTarget = "vimse_app_lib::kvisl::konto";

// ---- typed address and code

// Trimmed and in lower case (full case mapping), or none when it cannot be an address.
std::optional<std::string> normalize_email(std::string_view text);
// 6 to 10 ASCII digits once spaces and hyphens are gone, or none.
std::optional<std::string> normalize_code(std::string_view text);

enum class CodeKind : std::uint8_t { Signup, Recovery, Email };
// "signup", "recovery", "email".
std::string_view code_kind_name(CodeKind kind);
// Asks the back end to check a mailed code; the caller maps a failure with verify_error_kind.
base::Task<base::Result<TokenResponse, BackendError>> verify_code(const BackendConfig& config, std::string email,
                                                                  std::string code, CodeKind kind);

// ---- the session

// The sign-in state the pages see.
struct AuthStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<AuthProvider> provider;
  friend bool operator==(const AuthStatus&, const AuthStatus&) = default;
};

struct Session {
  StoredSession stored;
  std::optional<std::string> first_name;    // from this sign-in's provider; absent after a restart
  std::optional<std::string> access_token;  // absent until the first renewal after a restart
  base::WallTime next_refresh_at{};         // the background refresher's next renewal
  std::optional<base::WallTime> expires_at;
  std::uint32_t failures = 0;               // renewals failed in a row
};

enum class RefreshOutcome : std::uint8_t { Refreshed, Failed, Ended, Stale };

// The pause after the n-th failure in a row: 30 s x 2^n below 6, 1800 s from 6 on.
base::Nanos refresh_backoff(std::uint32_t failures);
// Wall-clock arithmetic that saturates instead of overflowing.
base::WallTime add_seconds(base::WallTime t, std::int64_t seconds);
base::WallTime unix_time(std::int64_t seconds);
// The expiry of an answer: "expires_at" when above 0, else "expires_in" when above 0, else an hour.
base::WallTime token_expiry(const TokenResponse& answer, base::WallTime now);
// The first name a sign-in gives: "fornavn", "given_name" whole, "name", "full_name" by their
// first word; none containing "@"; words joined by single spaces, at most 40 characters.
std::optional<std::string> first_name_from(const UserMetadata& metadata);

// The held recovery session (filled by the password recovery).
struct RecoveryHold {
  TokenResponse token;
  base::WallTime until{};
};

// The waiting browser sign-in's address (filled by the browser sign-in).
struct SignInLink {
  std::uint64_t generation = 0;
  std::string address;
};

// What the account state starts and tells above its own floor. The announcement is awaited: the
// owner migration inside it runs on the blocking pool.
struct AccountHooks {
  std::function<void(std::uint64_t generation)> start_refresher;
  std::function<base::Task<void>(AuthStatus)> announce_account_change;
  std::function<void(std::string_view reason)> requeue_waiting_meetings;
  std::function<void()> migrate_owner_data;
  // The account's data on this computer, removed after the account is deleted (blocking).
  std::function<void(const std::string& account_id)> purge_owner_data;
};

struct AccountEnv {
  std::unique_ptr<CredentialStore> store;
  BackendConfig backend;
  // Renewals run here and read its clock; null: the shared runtime.
  base::Runtime* runtime = nullptr;
};

struct ForgetOutcome {
  std::optional<std::string> access_token;  // the old session's, for the server's sign-out
  std::optional<AuthError> error;           // Keychain when the stored session stays
};

// The account deletion under way: a second deletion of the same account while it runs waits for
// its outcome instead of sending a request of its own.
struct DeletionRun {
  std::string user_id;
  base::AsyncMutex running;  // held by the deletion that sends the request
  std::optional<base::Result<AuthStatus, AuthError>> outcome;
};

class AccountState {
 public:
  explicit AccountState(AccountEnv env);
  AccountState(const AccountState&) = delete;
  AccountState& operator=(const AccountState&) = delete;

  CredentialStore& store() { return *store_; }
  const BackendConfig& backend() const { return backend_; }
  base::Runtime& runtime() const;
  base::WallTime now() const { return runtime().clock().wall(); }

  // Loads the stored session the first time; later calls return at once.
  void ensure_session_loaded(base::WallTime now);
  // Copies of the session's account id and access token; none when signed out. Does not load.
  std::optional<CurrentAccount> current_account();
  // Signed in, and the token is absent, has no expiry, or expires within 30 seconds.
  bool access_token_due(base::WallTime now);
  // The refresh token to renew with, taking over a newer one another process stored for the
  // same account; none when signed out or the generation moved.
  std::optional<std::pair<base::WallTime, std::string>> pick_refresh_token(std::uint64_t generation);
  RefreshOutcome apply_refresh_result(std::uint64_t generation, const base::Result<TokenResponse, BackendError>& result,
                                      base::WallTime now);
  // Stores and keeps the session of a sign-in; the new generation with the sign-in state.
  base::Result<std::pair<AuthStatus, std::uint64_t>, AuthError> keep_session(AuthProvider provider,
                                                                            const TokenResponse& answer,
                                                                            base::WallTime now);
  // Signs out in memory and in the store; memory is cleared even when the store's delete fails.
  ForgetOutcome forget_session(base::WallTime now);
  // The same, only while the session held is still the account `user_id`'s; none otherwise, and
  // then nothing changes (someone else signed in meanwhile keeps their session).
  std::optional<ForgetOutcome> forget_session_of(const std::string& user_id, base::WallTime now);

  // Under the session lock; does not load.
  AuthStatus auth_status();
  std::optional<Session> session();
  // The first name of the session held; none when signed out or none came.
  std::optional<std::string> first_name();
  // Replaces the held session's first name; nothing when signed out.
  void set_first_name(std::string name);
  // The session's next renewal while the generation is still `generation`; none otherwise.
  std::optional<base::WallTime> next_refresh_at(std::uint64_t generation);

  std::uint64_t generation() const { return generation_.load(); }
  std::uint64_t sign_in_generation() const { return sign_in_generation_.load(); }
  std::uint64_t bump_sign_in_generation() { return ++sign_in_generation_; }
  bool deleting() const { return deleting_.load(); }
  void set_deleting(bool on) { deleting_.store(on); }
  bool exchange_deleting(bool on) { return deleting_.exchange(on); }

  base::PoisonMutex<std::optional<RecoveryHold>>& recovery_hold() { return recovery_hold_; }
  base::PoisonMutex<std::optional<SignInLink>>& waiting_sign_in_link() { return sign_in_link_; }
  base::AsyncMutex& refresh_lock() { return refresh_lock_; }
  base::PoisonMutex<std::shared_ptr<DeletionRun>>& deletion_run() { return deletion_run_; }

  // The outcome of the last renewal, kept when the task's caller had gone.
  std::optional<RefreshOutcome> last_refresh_outcome();
  void set_last_refresh_outcome(RefreshOutcome outcome);

  // Tests: the process's state is made once, by whichever suite comes first; a suite that needs
  // its own store and back end puts them in place here, with nobody signed in and nothing loaded,
  // while no other thread uses the state.
  void use_env_for_tests(AccountEnv env);

 private:
  std::optional<ForgetOutcome> forget_if(base::WallTime now, const std::string* only);

  std::unique_ptr<CredentialStore> store_;
  BackendConfig backend_;
  base::Runtime* runtime_;
  base::PoisonMutex<std::optional<Session>> session_;
  base::PoisonMutex<std::optional<RecoveryHold>> recovery_hold_;
  std::atomic<std::uint64_t> sign_in_generation_{0};
  base::PoisonMutex<std::optional<SignInLink>> sign_in_link_;
  std::atomic<std::uint64_t> generation_{0};
  base::AsyncMutex refresh_lock_;
  base::PoisonMutex<std::shared_ptr<DeletionRun>> deletion_run_;
  base::PoisonMutex<bool> loaded_;
  std::atomic<bool> deleting_{false};
  std::mutex outcome_mutex_;
  std::optional<RefreshOutcome> last_outcome_;
};

// The process's account state, made on first use with the account's entry and the build's back
// end; a first call with an environment of its own (a test's) makes it with that one.
AccountState& init_account_state(AccountEnv env);
AccountState& init_account_state();
inline AccountState& account_state() { return init_account_state(); }

// A token that is not about to expire, renewed first when due or when `stale` (a token the caller
// saw refused) is still the current one. The renewal runs as a task of its own: a caller that
// stops waiting does not cut it between the server's rotation and the save.
base::Task<std::optional<std::string>> fresh_access_token(AccountState& state, AccountHooks hooks,
                                                          std::optional<std::string> stale);
base::Task<std::optional<std::string>> fresh_access_token(shell::App& app, std::optional<std::string> stale);

// For plain threads: loads, and renews on the state's runtime when signed in with a due token,
// blocking until it ends. On a task of the runtime it returns at once (and says so in the log).
void refresh_access_token_blocking(AccountState& state, const AccountHooks& hooks);
void refresh_access_token_blocking(shell::App& app);

// Every sign-in ends here: keep_session on the blocking pool, then the refresher and the
// announcement. A failed task is Internal.
base::Task<base::Result<AuthStatus, AuthError>> adopt_session(AccountState& state, AccountHooks hooks,
                                                              AuthProvider provider, TokenResponse answer);
base::Task<base::Result<AuthStatus, AuthError>> adopt_session(shell::App& app, AuthProvider provider,
                                                              TokenResponse answer);
// The same, with an info line (a fixed text) written once the session is kept, before the
// refresher starts and the change is announced.
base::Task<base::Result<AuthStatus, AuthError>> adopt_session_logged(AccountState& state, AccountHooks hooks,
                                                                     AuthProvider provider, TokenResponse answer,
                                                                     std::string_view kept_line);

// What the rooms above the account fill at start-up: the announcement of a change of who is
// signed in, the requeue of meetings that wait for the account, and the owner migration. Until
// they are filled, each does nothing.
struct AccountLinks {
  std::function<base::Task<void>(shell::App&, AuthStatus)> announce_account_change;
  std::function<void(shell::App&, std::string_view reason)> requeue_waiting_meetings;
  std::function<void(shell::App&)> migrate_owner_data;
  std::function<void(shell::App&, const std::string& account_id)> purge_owner_data;
};
void set_account_links(AccountLinks links);
base::Task<void> announce_account_change(shell::App& app, AuthStatus status);
void requeue_waiting_meetings(shell::App& app, std::string_view reason);
void migrate_owner_data(shell::App& app);
void purge_owner_data(shell::App& app, const std::string& account_id);

// ---- the periodic account jobs

// The background refresher of one generation: a detached task on the state's runtime that renews
// the token when next_refresh_at comes (napping at most 5 s at a time) and ends once the generation
// moves on or the session is gone.
void start_refresher(AccountState& state, AccountHooks hooks, std::uint64_t generation);
void start_refresher(shell::App& app, std::uint64_t generation);

// The start-up task: loads the stored session on the blocking pool, then starts the refresher and
// announces the restored account, or, when nobody is signed in, runs the owner migration there.
base::Task<void> restore_account_at_start(AccountState& state, AccountHooks hooks);
// Started once by the product layer; does not wait.
void restore_account_at_start(shell::App& app);

// The jobs of cycle n (from 1): "nett", and "konto" too on every tenth.
std::vector<std::string_view> network_cycle_jobs(std::uint64_t n);
// Every 60 s on the state's clock the cycle's jobs: the meetings waiting on the network again,
// and on a "konto" cycle, while signed in, those waiting on the account. Runs `cycles` cycles, or
// for ever without a count.
void account_network_loop(AccountState& state, const AccountHooks& hooks,
                          std::optional<std::uint64_t> cycles = std::nullopt);
// The body of the thread "kvisl-mote-vekk"; never returns.
void account_network_loop(shell::App& app);

// The hooks of the process's state for the application: the links above.
AccountHooks app_account_hooks(shell::App& app);

}  // namespace kvisl::konto

template <>
struct base::json::RecordDesc<kvisl::konto::AuthStatus> {
  using T = kvisl::konto::AuthStatus;
  static constexpr std::string_view name = "AuthStatus";
  static constexpr std::string_view location = "src/kvisl/konto/mod:123:50";
  static constexpr std::string_view doc = " What `kvisl_auth_status` returns.";
  static constexpr auto fields = field_list(field("signed_in", &T::signed_in), field("email", &T::email),
                                                 field("provider", &T::provider));
};
