// The session store on a real Secret Service: each run starts its own session bus and keyring,
// with HOME and XDG_RUNTIME_DIR in a temporary folder, and the test runs again inside it. What
// the secret tool reads and writes stands for the user's view and for another process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "credentials.hpp"
#include "konto_fixture.hpp"
#include "kvisl/konto/mod.hpp"
#include "log.hpp"

namespace kvisl::konto {
namespace {

constexpr const char* kInside = "KVISL_TEST_INSIDE_KEYRING";

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a command, and whether it succeeded.
std::pair<bool, std::string> capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, out};
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  return {::pclose(pipe) == 0, out};
}

// Runs this test again inside a bus and keyring of its own; true when it was run there.
bool run_inside_keyring(const char* test_name) {
  if (std::getenv(kInside) != nullptr) return false;
  char pattern[] = "/tmp/kvisl-keyring-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return true;
  }
  const std::string home = std::string(dir) + "/home", runtime = std::string(dir) + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // An empty password would make the keyring ask a prompter that cannot open.
  const std::string inner = "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec " +
                            quoted(self) + " --gtest_filter=" + quoted(std::string("SecretService.") + test_name);
  const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + quoted(home) + " XDG_RUNTIME_DIR=" +
                              quoted(runtime) + " " + kInside + "=1 dbus-run-session -- sh -c " + quoted(inner);
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run inside the keyring failed";
  return true;
}

#define KEYRING_TEST(name)                                                                  \
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})  \
    if (std::getenv(kInside) == nullptr && !on_path(program))                               \
      GTEST_SKIP() << program << " is not installed; the Secret Service is not tested";     \
  if (run_inside_keyring(name)) return

constexpr std::string_view kTarget = "no.brattelidan.dictation/konto";

std::string lookup(std::string_view target) {
  return capture("secret-tool lookup target " + quoted(std::string(target))).second;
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
  const std::string other = "printf %s " + quoted(stored_session_json(rotated)) +
                            " | secret-tool store --label='Kvisla konto' xdg:schema kvisla.Credential target " +
                            quoted(std::string(kTarget));
  ASSERT_TRUE(capture(other).first);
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
