#pragma once
// A session bus and a Secret Service keyring of a test's own: the test binary runs one of its
// tests again inside `dbus-run-session`, with an unlocked keyring daemon, HOME and XDG_RUNTIME_DIR
// in a temporary folder; the run outside only waits for it. Inside, DBUS_SESSION_BUS_ADDRESS names
// that bus, and `secret-tool` reads and writes that keyring.
//
//   TEST(Suite, Name) {
//     if (auto missing = platform::testing::missing_keyring_program()) GTEST_SKIP() << *missing << " is missing";
//     if (auto ran = platform::testing::run_inside_keyring("Suite.Name")) {
//       EXPECT_TRUE(*ran) << "the run inside the keyring failed";
//       return;
//     }
//     ... the test, inside ...
//   }
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/find_program.hpp"
#include "platform/testing/run_command.hpp"

namespace platform::testing {

// Set in the run inside.
inline constexpr const char* kInsideKeyring = "KVISL_TEST_INSIDE_KEYRING";

// The first program a keyring run needs that is not installed (none inside the run).
inline std::optional<std::string> missing_keyring_program() {
  if (std::getenv(kInsideKeyring) != nullptr) return std::nullopt;
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
    if (!find_program(program)) return std::string(program);
  return std::nullopt;
}

// Inside the run: none. Outside: runs the test `full_name` ("Suite.Name") of this binary inside
// a bus and keyring of its own and gives whether it passed.
inline std::optional<bool> run_inside_keyring(const std::string& full_name) {
  if (std::getenv(kInsideKeyring) != nullptr) return std::nullopt;
  char pattern[] = "/tmp/kvisl-keyring-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) return false;
  const std::string home = std::string(dir) + "/home", runtime = std::string(dir) + "/run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // An empty password would make the keyring ask a prompter that cannot open.
  const std::string inner = "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec " +
                            shell_quoted(self) + " --gtest_filter=" + shell_quoted(full_name);
  const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + shell_quoted(home) + " XDG_RUNTIME_DIR=" +
                              shell_quoted(runtime) + " " + kInsideKeyring + "=1 dbus-run-session -- sh -c " +
                              shell_quoted(inner);
  const int status = std::system(command.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::testing
