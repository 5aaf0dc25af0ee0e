#pragma once
// The account as the rest of the program reads it: who is signed in, with the access token the
// synchronising workers send. The account state behind it is kvisl/konto/mod.hpp's.
#include <optional>
#include <string>

#include "clock.hpp"

namespace shell {
class App;
}

namespace kvisl {

struct CurrentAccount {
  std::string user_id;                      // also the owner key of the account's data
  std::optional<std::string> access_token;  // none until a renewal has given one
};

// Loads the stored sign-in session on first use in the process; later calls do nothing.
void ensure_session_loaded(base::WallTime now);

// The signed-in account, or none when nobody is signed in. No network, no disk; does not load.
std::optional<CurrentAccount> current_account();

// The signed-in owner after the stored session is loaded: the account's user id, or none.
std::optional<std::string> signed_in_owner(const base::Clock& clock = base::system_clock());

// The body of "kvisl-mote-vekk": every 60 s a round of the periodic network jobs, for the life of
// the process; never returns. No network job exists yet, so a round does nothing.
void account_network_loop(shell::App& app, const base::Clock& clock = base::system_clock());

// The account's background task at start (a stored sign-in restored); run on the shared runtime.
// The restore is not built yet.
void account_refresh_task(shell::App& app);

}  // namespace kvisl
