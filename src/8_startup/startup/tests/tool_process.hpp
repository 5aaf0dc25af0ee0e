#pragma once
// Runs the built kvisla as a user would, in a scratch home of its own: no display, no session
// bus, none of the caller's data folders; standard output and error captured, and the exit code.
#include <fcntl.h>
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
#include "platform/child_process.hpp"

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
  // The program to run: the built kvisla unless given (a copy in a folder of a test's making).
  void use_program(std::filesystem::path program) { program_ = std::move(program); }

  // `env` adds NAME=VALUE entries; `stdout_to` is a file path, or "broken-pipe" for a pipe whose
  // reader is gone (standard output is then not read back).
  ToolRun run(std::vector<std::string> args, const std::vector<std::string>& env = {},
              const std::string& stdout_to = {}) const {
    const Started started = start(std::move(args), env, stdout_to);
    return started.pid < 0 ? ToolRun{-1, {}, "the tool could not be started"} : wait(started);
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
    int out_fd = -1;
    if (stdout_to == "broken-pipe") {
      int pipe_fds[2] = {-1, -1};
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Started{};
      ::close(pipe_fds[0]);
      out_fd = pipe_fds[1];
    } else {
      const std::string target = stdout_to.empty() ? out.string() : stdout_to;
      out_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::ChildSpec child_request;
    child_request.program = program_.empty() ? std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla" : program_;
    child_request.args = std::move(args);
    child_request.environment = std::move(envs);
    child_request.streams = {-1, out_fd, err_fd};
    child_request.tie = platform::ChildTie::Plain;
    auto spawned = out_fd >= 0 && err_fd >= 0 ? platform::spawn_child(child_request)
                                              : base::Result<platform::SpawnedPid, std::error_code>(
                                                    base::err(std::make_error_code(std::errc::bad_file_descriptor)));
    for (int fd : {out_fd, err_fd})
      if (fd >= 0) ::close(fd);
    if (!spawned) return Started{};
    return Started{spawned->pid, stdout_to};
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
  std::filesystem::path program_;
};

}  // namespace vimse::test
