#pragma once
// The account layer as the rest of the program reads it: who is signed in, and the wake-up of
// the word-list sync after a local change. Sign-in itself is not built yet, so nobody is ever
// signed in and every owner-dependent path works on the list kept without an account.
#include <optional>
#include <string>

#include "clock.hpp"

namespace shell {
class App;
}

namespace kvisl {

struct CurrentAccount {
  std::string user_id;                      // also the owner key of the account's data
  std::optional<std::string> access_token;  // none when the account holds no usable token
};

// Loads the stored sign-in session on first use; later calls do nothing. There is no stored
// session to load yet.
void ensure_session_loaded(base::WallTime now);

// The signed-in account, or none when nobody is signed in. No network, no disk.
std::optional<CurrentAccount> current_account();

// The signed-in owner after the stored session is loaded: the account's user id, or none.
std::optional<std::string> signed_in_owner(const base::Clock& clock = base::system_clock());

// The body of "kvisl-mote-vekk": every 60 s a round of the periodic network jobs, for the life of
// the process; never returns. No network job exists yet, so a round does nothing.
void account_network_loop(shell::App& app, const base::Clock& clock = base::system_clock());

// The account's background task at start (a stored sign-in refreshed); run on the shared
// runtime. Sign-in is not built yet, so there is nothing to refresh.
void account_refresh_task(shell::App& app);

}  // namespace kvisl
