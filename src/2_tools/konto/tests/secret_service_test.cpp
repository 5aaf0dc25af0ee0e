// The session store on a real Secret Service: each run starts its own session bus and keyring,
// with HOME and XDG_RUNTIME_DIR in a temporary folder, and the test runs again inside it. What
// the secret tool reads and writes stands for the user's view and for another process.
#include <gtest/gtest.h>

#include <string>

#include "platform/credentials.hpp"
#include "konto_fixture.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/log.hpp"
#include "platform/testing/keyring_session.hpp"
#include "platform/testing/run_command.hpp"

namespace kvisl::konto {
namespace {

#define KEYRING_TEST(name)                                                                   \
  if (auto missing = platform::testing::missing_keyring_program())                           \
    GTEST_SKIP() << *missing << " is not installed; the Secret Service is not tested";        \
  if (auto ran = platform::testing::run_inside_keyring(std::string("SecretService.") + name)) { \
    EXPECT_TRUE(*ran) << "the run inside the keyring failed";                                 \
    return;                                                                                   \
  }

using platform::testing::run_command;
using platform::testing::shell_quoted;

constexpr std::string_view kTarget = "no.brattelidan.dictation/konto";

std::string lookup(std::string_view target) {
  return run_command("secret-tool lookup target " + shell_quoted(std::string(target))).out;
}

TEST(SecretService, TheSessionLiesInItsItemsAndAnotherProcessesTokenIsTaken) {
  KEYRING_TEST("TheSessionLiesInItsItemsAndAnotherProcessesTokenIsTaken");
  auto service = platform::SecretServiceCredentialStore::connect();
  ASSERT_TRUE(service) << "the keyring of this run does not answer";
  auto entry = account_credential_store(service.get());

  // The user sees the compact record under the account's target.
  const StoredSession first{1, "s3cr-refresh-1", "user-1", "s3cr-ada@example.no", AuthProvider::Email};
  ASSERT_TRUE(save_stored_session(*entry, first));
  EXPECT_EQ(lookup(kTarget), stored_session_json(first));
  EXPECT_EQ(load_stored_session(*entry).value(), first);

  // A 3,000-byte value lies in two items.
  const std::string big(3000, 'q');
  ASSERT_TRUE(entry->write_secret(big));
  EXPECT_EQ(lookup(kTarget).size(), 2560u);
  EXPECT_EQ(lookup(std::string(kTarget) + "#1").size(), 440u);
  EXPECT_EQ(entry->read_secret().value(), big);
  ASSERT_TRUE(save_stored_session(*entry, first));
  EXPECT_EQ(lookup(std::string(kTarget) + "#1"), "");

  // Another process of the application rotates the token in the same entry.
  base::Runtime rt({.workers = 2});
  AccountState state(AccountEnv{account_credential_store(service.get()), {"http://127.0.0.1:9", "k", nullptr}, &rt});
  state.ensure_session_loaded(base::system_clock().wall());
  ASSERT_EQ(state.session()->stored.refresh_token, "s3cr-refresh-1");
  StoredSession rotated = first;
  rotated.refresh_token = "s3cr-refresh-2";
  const std::string other = "printf %s " + shell_quoted(stored_session_json(rotated)) +
                            " | secret-tool store --label='Kvisla konto' xdg:schema kvisla.Credential target " +
                            shell_quoted(std::string(kTarget));
  ASSERT_TRUE(run_command(other).ok());
  base::log::ScopedCapture log;
  auto picked = state.pick_refresh_token(state.generation());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->second, "s3cr-refresh-2");
  EXPECT_EQ(log.messages(kKontoLogTarget),
            std::vector<std::string>{"konto: a newer refresh token is in the Keychain; using it"});

  ASSERT_TRUE(delete_stored_session(*entry));
  EXPECT_EQ(entry->read_secret().value(), std::nullopt);
  EXPECT_EQ(lookup(kTarget), "");
}

}  // namespace
}  // namespace kvisl::konto
