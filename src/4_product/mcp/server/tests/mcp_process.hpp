#pragma once
// The built kvisla run as an assistant application runs it: `--mcp` with pipes on its three
// standard streams and an environment given whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"

namespace kvisl::mcp::testing {

inline std::filesystem::path kvisla_binary() { return std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla"; }

class McpProcess {
 public:
  // `env` is the whole environment; `closed_stdout` gives a pipe whose reader is gone.
  McpProcess(std::vector<std::string> args, std::vector<std::string> env, bool closed_stdout = false)
      : McpProcess(kvisla_binary(), std::move(args), std::move(env), closed_stdout) {}
  // Another program, or kvisla under the path an assistant's configuration names.
  McpProcess(const std::filesystem::path& program, std::vector<std::string> args, std::vector<std::string> env,
             bool closed_stdout = false) {
    ::signal(SIGPIPE, SIG_IGN);  // the test writes into a server that may have ended
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    if (closed_stdout) ::close(out[0]);
    platform::ChildSpec child_request;
    child_request.program = program;
    child_request.args = std::move(args);
    child_request.environment = std::move(env);
    child_request.streams = {in[0], out[1], err[1]};
    child_request.tie = platform::ChildTie::Plain;
    auto spawned = platform::spawn_child(child_request);
    pid_ = spawned ? spawned->pid : -1;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = closed_stdout ? -1 : out[0];
    err_ = err[0];
  }
  ~McpProcess() {
    close_input();
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    for (int fd : {out_, err_})
      if (fd >= 0) ::close(fd);
  }
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // False once the server stopped reading.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next line of standard output with its line feed; empty at its end or after 20 s.
  std::string read_line() {
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl + 1);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (!read_more(out_, pending_)) return {};
    }
  }
  // Everything standard output still brings, to its end.
  std::string read_rest() {
    while (read_more(out_, pending_)) {
    }
    return std::exchange(pending_, {});
  }
  std::string read_stderr() {
    std::string all;
    while (read_more(err_, all)) {
    }
    return all;
  }
  // wait() once the process has ended within `limit`; nothing while it still runs then.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (code_) return code_;
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The exit code, or 128 plus the signal.
  int wait() {
    if (code_) return *code_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *code_;
  }

 private:
  // Appends what `fd` brings next to `into`; false at its end or after 20 s without a byte.
  bool read_more(int fd, std::string& into) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20'000) <= 0) return false;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;
  std::optional<int> code_;
};

}  // namespace kvisl::mcp::testing
