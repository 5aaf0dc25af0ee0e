#include "2_tools/konto/slett.hpp"

#include <memory>

#include "base/json.hpp"
#include "base/log.hpp"

namespace kvisl::konto {

namespace {

using SlettOutcome = base::Result<AuthStatus, AuthError>;

base::Task<base::Result<void, BackendError>> delete_steps(BackendConfig config, std::string access_token) {
  const base::json::Value body = base::json::Value::object();
  auto answer = co_await backend_request(config, project_url(config, "/rest/v1/rpc/kvisla_slett_konto"), "POST", &body,
                                         std::move(access_token));
  if (!answer) co_return base::err(std::move(answer).error());
  if (!is_success(answer->status)) co_return base::err(backend_error(answer->status, answer->text));
  co_return base::Result<void, BackendError>{};
}

// Holds `deleting` for the command. However the command ends, the mark goes; an end that has not
// said otherwise (abandoned half-way included) also tells the pages the unchanged state again.
struct DeletingMark {
  AccountState& state;
  AccountHooks hooks;
  bool announce = true;

  DeletingMark(AccountState& s, AccountHooks h) : state(s), hooks(std::move(h)) { (void)state.exchange_deleting(true); }
  DeletingMark(const DeletingMark&) = delete;
  DeletingMark& operator=(const DeletingMark&) = delete;
  ~DeletingMark() {
    (void)state.exchange_deleting(false);
    if (announce && hooks.announce_account_change)
      (void)state.runtime().spawn(hooks.announce_account_change(state.auth_status()));
  }
};

// A failure that leaves everything as it was: the mark goes, then the pages hear the unchanged state.
base::Task<SlettOutcome> end_unchanged(DeletingMark& mark, AuthError error) {
  mark.announce = false;
  (void)mark.state.exchange_deleting(false);
  if (mark.hooks.announce_account_change) co_await mark.hooks.announce_account_change(mark.state.auth_status());
  co_return base::err(error);
}

bool refused_401(const base::Result<void, BackendError>& r) {
  return !r && r.error().kind == BackendError::Kind::Rejected && r.error().status == 401;
}

std::function<RefreshOutcome()> apply_renewal(AccountState& state, std::uint64_t generation,
                                              base::Result<TokenResponse, BackendError> result) {
  auto kept = std::make_shared<base::Result<TokenResponse, BackendError>>(std::move(result));
  return [&state, generation, kept] { return state.apply_refresh_result(generation, *kept, state.now()); };
}

std::function<void()> purge_job(AccountHooks hooks, std::string user_id) {
  return [hooks = std::move(hooks), user_id = std::move(user_id)] {
    if (hooks.purge_owner_data) hooks.purge_owner_data(user_id);
  };
}

// What the renewal after a refusal came to.
struct Renewed {
  enum class Kind : std::uint8_t { Retry, KeepRefusal, Failed, Ended };
  Kind kind = Kind::KeepRefusal;
  std::string token;
};

// Under the refresh lock (the caller's): a token another task renewed meanwhile, or one renewal.
base::Task<Renewed> renew_after_refusal(AccountState& state, std::string refused) {
  base::Runtime& rt = state.runtime();
  const std::uint64_t generation = state.generation();
  if (auto account = state.current_account();
      account && account->access_token && *account->access_token != refused && !state.access_token_due(state.now()))
    co_return Renewed{Renewed::Kind::Retry, *account->access_token};
  auto picked = co_await rt.spawn_blocking([&state, generation] { return state.pick_refresh_token(generation); });
  if (!picked || !*picked) co_return Renewed{};
  auto result = co_await refresh_session(state.backend(), (*picked)->second);
  auto applied = co_await rt.spawn_blocking(apply_renewal(state, generation, std::move(result)));
  if (!applied) co_return Renewed{};
  state.set_last_refresh_outcome(*applied);
  switch (*applied) {
    case RefreshOutcome::Refreshed: {
      auto account = state.current_account();
      if (!account || !account->access_token) co_return Renewed{};
      co_return Renewed{Renewed::Kind::Retry, *account->access_token};
    }
    case RefreshOutcome::Failed: co_return Renewed{Renewed::Kind::Failed, {}};
    case RefreshOutcome::Ended: co_return Renewed{Renewed::Kind::Ended, {}};
    case RefreshOutcome::Stale: co_return Renewed{};
  }
  co_return Renewed{};
}

// The deletion of the signed-in account `user_id`, run by one command at a time.
base::Task<SlettOutcome> delete_signed_in(AccountState& state, AccountHooks hooks, std::string user_id,
                                          std::optional<std::string> token) {
  base::Runtime& rt = state.runtime();
  // Right after a start no token is held yet although the network may work: ask for one.
  if (!token) token = co_await fresh_access_token(state, hooks, std::nullopt);
  if (!token) co_return base::err(AuthError::Network);

  DeletingMark mark(state, hooks);
  auto deleted = co_await delete_account_on_server(state.backend(), *token);
  if (refused_401(deleted)) {
    auto held = co_await state.refresh_lock().lock();
    const Renewed renewed = co_await renew_after_refusal(state, *token);
    switch (renewed.kind) {
      case Renewed::Kind::Retry: deleted = co_await delete_account_on_server(state.backend(), renewed.token); break;
      case Renewed::Kind::KeepRefusal: break;
      case Renewed::Kind::Failed:
        held.unlock();
        co_return co_await end_unchanged(mark, AuthError::Network);
      case Renewed::Kind::Ended: {
        // The back end ended the session; the renewal has signed out. Nothing was deleted.
        mark.announce = false;
        (void)state.exchange_deleting(false);
        const AuthStatus status = state.auth_status();
        if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
        held.unlock();
        co_return status;
      }
    }
    held.unlock();
  }
  if (!deleted) {
    base::log::info(kKontoLogTarget, "konto: account not deleted ({})", deleted.error().debug_text());
    co_return co_await end_unchanged(mark, request_error_kind(deleted.error()));
  }
  base::log::info(kKontoLogTarget, "konto: account deleted on the server");
  mark.announce = false;

  // The purge's own lines tell its failures; the deletion goes on whatever it reports.
  (void)co_await rt.spawn_blocking(purge_job(hooks, user_id));
  // Only the deleted account's session is forgotten: one signed in while the server answered stays.
  auto forgot = co_await rt.spawn_blocking([&state, &user_id] { return state.forget_session_of(user_id, state.now()); });
  if (!forgot) co_return base::err(AuthError::Internal);
  std::optional<AuthError> failure = *forgot ? (*forgot)->error : std::nullopt;
  if (failure == AuthError::Keychain) {
    auto again = co_await rt.spawn_blocking([&state] { return delete_stored_session(state.store()); });
    if (!again) co_return base::err(AuthError::Internal);
    if (*again) {
      failure.reset();
    } else {
      base::log::warn(kKontoLogTarget, "konto: {}", again->error());
    }
  }
  const AuthStatus status = state.auth_status();
  if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
  if (failure) co_return base::err(*failure);
  co_return status;
}

// Frees the state's slot when the deletion that took it ends, however it ends.
struct RunSlot {
  AccountState& state;
  std::shared_ptr<DeletionRun> run;
  RunSlot(AccountState& s, std::shared_ptr<DeletionRun> r) : state(s), run(std::move(r)) {}
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  ~RunSlot() {
    auto slot = state.deletion_run().lock();
    if (*slot == run) slot->reset();
  }
};

base::Task<SlettOutcome> slett_steps(AccountState& state, AccountHooks hooks) {
  base::Runtime& rt = state.runtime();
  auto read = co_await rt.spawn_blocking([&state] {
    state.ensure_session_loaded(state.now());
    return state.current_account();
  });
  if (!read) co_return base::err(AuthError::Internal);
  if (!*read) co_return state.auth_status();
  const std::string user_id = (*read)->user_id;

  // Two deletions of one account at once send one request: the later one takes the first's outcome.
  // One of another account (signed in since) waits until the first has ended.
  for (;;) {
    std::shared_ptr<DeletionRun> run;
    std::optional<base::AsyncLockGuard> mine;
    {
      auto slot = state.deletion_run().lock();
      if (*slot) {
        run = *slot;
      } else {
        run = std::make_shared<DeletionRun>();
        run->user_id = user_id;
        mine = run->running.try_lock();
        *slot = run;
      }
    }
    if (mine) {
      RunSlot taken(state, run);
      auto outcome = co_await delete_signed_in(state, std::move(hooks), user_id, (*read)->access_token);
      run->outcome = outcome;
      co_return outcome;
    }
    auto ended = co_await run->running.lock();
    if (run->user_id != user_id) continue;
    if (run->outcome) co_return *run->outcome;
    co_return base::err(AuthError::Internal);  // the first was abandoned half-way
  }
}

}  // namespace

base::Task<base::Result<void, BackendError>> delete_account_on_server(const BackendConfig& config,
                                                                      std::string access_token) {
  return delete_steps(config, std::move(access_token));
}

base::Task<SlettOutcome> konto_slett(AccountState& state, AccountHooks hooks) { return slett_steps(state, std::move(hooks)); }

base::Task<SlettOutcome> kvisl_konto_slett(shell::App& app) { return konto_slett(account_state(), app_account_hooks(app)); }

}  // namespace kvisl::konto
