#pragma once
// What the two word lists from the hosted back end (the sync of the owner's list, the company's
// list) share: the limits of a row's spoken forms, what a run works with besides the data folder,
// and the start of a run, which checks both before anything is fetched.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "2_tools/konto/account.hpp"

namespace shell {
class App;
}

namespace kvisl::konto {
struct BackendConfig;
}

namespace kvisl {

// A row keeps at most this many spoken forms, each of at most this many characters.
inline constexpr std::size_t kMostSpokenForms = 20;
inline constexpr std::size_t kMostSpokenChars = 100;

struct WordListRunEnv {
  // The signed-in account after the stored session is loaded; called under the run's lock.
  std::function<std::optional<CurrentAccount>()> account;
  const konto::BackendConfig* backend = nullptr;
  const base::Clock* clock = nullptr;
  // Renews the access token when it is due, before the account is read; nothing where the run
  // does not renew it (the sync, tests).
  std::function<void()> refresh_token;
};

// The application's: its clock, the signed-in account, the build's back end; no renewal.
WordListRunEnv word_list_run_env(shell::App& app);

// What a run has once it may fetch.
struct WordListRun {
  std::filesystem::path data_dir;
  std::string user_id;
  std::string token;
  const konto::BackendConfig* backend = nullptr;
  const base::Clock* clock = nullptr;  // the env's, else the system clock
};

// Called under the run's lock: "data" without a data folder, else (after the token's renewal)
// "ikke_innlogget" without a signed-in account that has an access token.
base::Result<WordListRun, std::string_view> begin_word_list_run(
    const base::Result<std::filesystem::path, std::string>& data_dir, const WordListRunEnv& env);

}  // namespace kvisl
