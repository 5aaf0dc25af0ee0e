#pragma once
// Runs the built kvisla as a user would, in a scratch home of its own: no display, no session
// bus, none of the caller's data folders; standard output and error captured, and the exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "file_text.hpp"

extern char** environ;

namespace vimse::test {

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The sentence the tools' tone-coded WAVs carry, and the words the tone model hears in it.
inline constexpr std::string_view kToneSentence = "hei, dette er en test.";
inline constexpr std::string_view kToneHeard = "hei dette er en test";

class ToolHome {
 public:
  explicit ToolHome(std::string_view name)
      : root_(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "run");
  }
  ~ToolHome() { std::filesystem::remove_all(root_); }
  ToolHome(const ToolHome&) = delete;
  ToolHome& operator=(const ToolHome&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // `env` adds NAME=VALUE entries; `stdout_to` is a file path, or "broken-pipe" for a pipe whose
  // reader is gone (standard output is then not read back).
  ToolRun run(std::vector<std::string> args, const std::vector<std::string>& env = {},
              const std::string& stdout_to = {}) const {
    const Started started = start(std::move(args), env, stdout_to);
    return started.pid < 0 ? ToolRun{-1, {}, "posix_spawn failed"} : wait(started);
  }

  struct Started {
    pid_t pid = -1;  // -1 when the tool could not be started
    std::string stdout_to;
  };
  // The tool started and left running, for a test that acts on it while it runs; wait() ends it.
  Started start(std::vector<std::string> args, const std::vector<std::string>& env = {},
                const std::string& stdout_to = {}) const {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG=") || v.starts_with("HF_HOME=") ||
          v.starts_with("KVISL_TRANSCRIBE_SIM="))
        continue;
      envs.emplace_back(v);
    }
    envs.push_back("HOME=" + root_.string());
    envs.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    envs.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    envs.insert(envs.end(), env.begin(), env.end());

    const std::filesystem::path out = root_ / "out.txt", err = root_ / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (stdout_to == "broken-pipe") {
      if (::pipe(pipe_fds) != 0) return Started{};
      ::close(pipe_fds[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
      const std::string target = stdout_to.empty() ? out.string() : stdout_to;
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), (std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla").string());
    std::vector<char*> argv, envp;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (spawned != 0) return Started{};
    return Started{pid, stdout_to};
  }

  // Waits for a started tool's end: its code and what it printed.
  ToolRun wait(const Started& started) const {
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ToolRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = started.stdout_to.empty() ? slurp(root_ / "out.txt") : std::string();
    r.err = slurp(root_ / "err.txt");
    return r;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace vimse::test
