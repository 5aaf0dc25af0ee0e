/*
 * Behaves as a program with nobody signed in: current_account gives none, so signed_in_owner does
 * too, and the network loop only sleeps.
 */
#include "kvisl/konto/account.hpp"

#include "kvisl/dict_store/synk.hpp"

namespace kvisl {

void ensure_session_loaded(base::WallTime) {}

std::optional<CurrentAccount> current_account() { return std::nullopt; }

std::optional<std::string> signed_in_owner(const base::Clock& clock) {
  // Must come first, since current_account does not load the session itself.
  ensure_session_loaded(clock.wall());
  auto account = current_account();
  if (!account) return std::nullopt;
  return std::move(account->user_id);
}

void nudge_word_list_sync() {
  auto sender = word_list_sync_sender().lock();
  // A closed channel has no worker left to wake.
  if (*sender) (void)(*sender)->send(WordListWake{});
}

void account_network_loop(shell::App&, const base::Clock& clock) {
  for (;;) clock.sleep_for(std::chrono::seconds(60));
}

void account_refresh_task(shell::App&) {}

}  // namespace kvisl
