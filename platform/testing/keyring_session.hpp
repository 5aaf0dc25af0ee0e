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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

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

// Whether a live process has `home` for its HOME: the keyring daemon detaches from the session
// and ends only once it sees the bus go, and meanwhile writes into the runtime folder.
inline bool keyring_process_left(const std::string& home) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    const std::string stat_text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = stat_text.rfind(')');
    if (close != std::string::npos && close + 2 < stat_text.size() && stat_text[close + 2] == 'Z') continue;
    std::ifstream environ_file(it->path() / "environ");
    const std::string environ_text((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
    if (environ_text.find(std::string("HOME=") + home + '\0') != std::string::npos) return true;
  }
  return false;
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
  // Removed once nothing of the session is left to write into it (bounded: a busy machine).
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (keyring_process_left(home) && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::testing
