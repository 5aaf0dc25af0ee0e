#pragma once
// Account deletion: the account at the back end first, then its data on this computer, then the
// session here. Nothing local goes before the back end has confirmed; while the deletion runs,
// every other reader of the access token gets none.
#include <string>

#include "2_tools/konto/mod.hpp"
#include "base/runtime.hpp"

namespace kvisl::konto {

// POST "/rest/v1/rpc/kvisla_slett_konto" with the token as bearer and "{}"; a 2xx answer is done.
base::Task<base::Result<void, BackendError>> delete_account_on_server(const BackendConfig& config,
                                                                      std::string access_token);

base::Task<base::Result<AuthStatus, AuthError>> konto_slett(AccountState& state, AccountHooks hooks);

// The page command.
base::Task<base::Result<AuthStatus, AuthError>> kvisl_konto_slett(shell::App& app);

}  // namespace kvisl::konto
