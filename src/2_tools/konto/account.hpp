#pragma once
// The account as the rest of the program reads it: who is signed in, with the access token the
// synchronising workers send. The account state behind it is 2_tools/konto/mod.hpp's.
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"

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

// The owner rule: data tagged `tag` (none: made while nobody was signed in) is `owner`'s to see,
// change and hear of (none: nobody signed in) exactly when both name the same account, byte for
// byte, or neither names one. Every road to a user's data asks it: a meeting's marker, a history
// row and its events, a recording, a path.
bool belongs_to(const std::optional<std::string>& tag, const std::optional<std::string>& owner);

// The same rule as a condition of SQL, for stores that keep the tag in a column (NULL: none) and
// take the owner as the parameter ?N (bound as NULL for nobody): "<column> IS ?N", which holds
// exactly where belongs_to does, byte for byte. The history's statements take their owner
// condition from here.
std::string owner_condition(std::string_view column, int parameter);

}  // namespace kvisl
