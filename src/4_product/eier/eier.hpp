#pragma once
// Whom local data belongs to as who is signed in changes. Dictations and their counts, the word
// list, notes and meetings belong to the signed-in account or to nobody; a sign-in takes over what
// was made without an account (the owner migration, recorded in `eier.json`), every change is
// told to the pages and to the per-account workers, and a deleted account's data leaves this
// computer (the purge). Every failure is logged; nothing here fails towards its caller.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/konto/mod.hpp"
#include "3_managers/history/history_manager.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl {

inline constexpr std::string_view kEierLogTarget = "vimse_app_lib::kvisl::eier";
inline constexpr std::string_view kAccountChangedEvent = "kvisl-konto-endret";

// The sign-in state under the session lock; does not load the stored session.
konto::AuthStatus current_auth_status(konto::AccountState& state);

// After every change of who is signed in: the owner migration on the blocking pool, then
// `kvisl-konto-endret` with the status, and while signed in the wake-ups of the meetings waiting
// on the account, the word-list sync and the notes sync.
base::Task<void> announce_account_change(shell::App& app, konto::AuthStatus status);

// Where the owner migration and the purge find the data.
struct OwnerDataPlace {
  base::Result<std::filesystem::path, std::string> data_dir;
  // None: the process has no history store.
  const vimse::history::HistoryManager* history = nullptr;
};

// Gives what was made without an account to `account` (the signed-in one; none when nobody is),
// or once while signed out to the account the older sync files name; then makes the active word
// list and company list those of `account`, and records the state in `eier.json`.
void migrate_owner_data_in(const OwnerDataPlace& place, const std::optional<std::string>& account);
// The same for the application and its signed-in account (the stored session loaded first).
void migrate_owner_data(shell::App& app);

// Removes the account's dictations with their recordings and counts, its meetings (but one being
// recorded), its word-list files and its notes. Data of nobody and of other accounts stays.
void purge_owner_data_in(const OwnerDataPlace& place, const std::string& account_id);
void purge_owner_data(shell::App& app, const std::string& account_id);

// The account the MCP sync last ran for ("mcp/synk.json"), or none.
std::optional<std::string> mcp_sync_user_id(const std::filesystem::path& data_dir);

}  // namespace kvisl
