#include "2_tools/konto/account.hpp"

#include <fmt/core.h>

#include "2_tools/konto/mod.hpp"

namespace kvisl {

void ensure_session_loaded(base::WallTime now) { konto::account_state().ensure_session_loaded(now); }

std::optional<CurrentAccount> current_account() { return konto::account_state().current_account(); }

std::optional<std::string> signed_in_owner(const base::Clock& clock) {
  ensure_session_loaded(clock.wall());
  auto account = current_account();
  if (!account) return std::nullopt;
  return std::move(account->user_id);
}

bool belongs_to(const std::optional<std::string>& tag, const std::optional<std::string>& owner) { return tag == owner; }

// SQL's IS compares two NULLs as equal and texts byte for byte (the column has no collation of its
// own): the equality above.
std::string owner_condition(std::string_view column, int parameter) { return fmt::format("{} IS ?{}", column, parameter); }

}  // namespace kvisl
