#include "child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

std::error_code errno_code(int e) { return std::error_code(e, std::system_category()); }

// What the child reports through its close-on-exec pipe before exec: the step and its errno.
enum class ChildStep : std::int32_t { Tie = 1, Setup = 2, Exec = 3 };
struct ChildReport {
  std::int32_t step;
  std::int32_t error;
};

void report_from_child(int fd, ChildStep step, int error) {
  const ChildReport r{static_cast<std::int32_t>(step), error};
  ssize_t n;
  do {
    n = ::write(fd, &r, sizeof r);
  } while (n < 0 && errno == EINTR);
}

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~LinuxChild() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  int pid() const override { return pid_; }

  base::Result<bool, std::error_code> has_ended() override {
    if (reaped_) return true;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::err(errno_code(errno));
    if (got == 0) return false;
    reaped(status);
    return true;
  }

  void terminate() override {
    if (reaped_) return;
    // The group first, so a helper the server started goes too; the pid is still ours while unreaped.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  base::Result<void, std::error_code> wait() override {
    if (reaped_) return {};
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::err(errno_code(errno));
    reaped(status);
    return {};
  }

  bool wait_for(std::chrono::nanoseconds timeout) override {
    if (reaped_) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto ended = has_ended();
      if (!ended || *ended) return true;  // a child that cannot be asked about is not waited for
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pidfd_ < 0) return false;
      pollfd p{pidfd_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
      if (n < 0 && errno != EINTR) return false;
    }
  }

  std::optional<int> exit_code() const override {
    if (!reaped_) return std::nullopt;
    return exit_code_.load();
  }

 private:
  void reaped(int status) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    reaped_ = true;
  }

  pid_t pid_;
  int pidfd_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> reaped_{false};
};

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void run_child(int report_fd, int null_fd, pid_t parent, const char* program, char* const* argv,
                            char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);

  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_from_child(report_fd, ChildStep::Tie, errno);
  // The parent may have ended before the death signal was set.
  if (::getppid() != parent) ::_exit(127);

  for (int fd = 0; fd <= 2; ++fd) {
    if (::dup2(null_fd, fd) < 0) {
      report_from_child(report_fd, ChildStep::Setup, errno);
      ::_exit(127);
    }
  }
  // Nothing of the application's but the three streams reaches the child.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(program, argv, envp);
  report_from_child(report_fd, ChildStep::Exec, errno);
  ::_exit(127);
}

}  // namespace

base::Result<SpawnedChild, std::error_code> spawn_hidden_child(const ChildSpec& request) {
  std::vector<std::string> args;
  args.push_back(request.program.string());
  args.insert(args.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env = request.environment;
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);
  const std::string program = request.program.string();

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return base::err(errno_code(errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(null_fd);
    return base::err(errno_code(e));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(null_fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return base::err(errno_code(e));
  }
  if (pid == 0) run_child(pipe_fds[1], null_fd, parent, program.c_str(), argv.data(), envp.data());

  ::close(null_fd);
  ::close(pipe_fds[1]);
  ::setpgid(pid, pid);  // also here, so the group exists before any kill of it
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto child = std::make_unique<LinuxChild>(pid, pidfd);

  // Reports until the pipe closes at exec (or at the child's end).
  SpawnedChild spawned;
  std::optional<std::error_code> fatal;
  ChildReport r{};
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.step == static_cast<std::int32_t>(ChildStep::Tie)) spawned.not_tied = errno_code(r.error);
    else fatal = errno_code(r.error);
  }
  ::close(pipe_fds[0]);
  if (fatal) {
    (void)child->wait();
    return base::err(*fatal);
  }
  spawned.child = std::move(child);
  return spawned;
}

base::Result<std::uint16_t, std::error_code> free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::err(errno_code(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    ::close(fd);
    return base::err(errno_code(e));
  }
  ::close(fd);
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

namespace {

// The inodes of the listening sockets in a /proc/net/tcp table that a connection to
// 127.0.0.1:port can reach: those bound to that address or to the wildcard.
void collect_listeners(const char* table, std::uint16_t port, bool v6, std::set<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column heads
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    if (state != "0A") continue;  // LISTEN
    const std::size_t colon = local.find(':');
    if (colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
    const std::string addr = local.substr(0, colon);
    const bool reaches = v6 ? (addr == "00000000000000000000000000000000" ||
                               addr == "0000000000000000FFFF00000100007F" ||
                               addr == "0000000000000000FFFF000000000000")
                            : (addr == "0100007F" || addr == "00000000");
    if (reaches) inodes.insert(inode);
  }
}

}  // namespace

bool loopback_listener_owned_by(int pid, std::uint16_t port) {
  std::set<std::string> listeners;
  collect_listeners("/proc/net/tcp", port, false, listeners);
  collect_listeners("/proc/net/tcp6", port, true, listeners);
  if (listeners.empty()) return false;
  std::set<std::string> owned;
  std::error_code ec;
  const std::filesystem::path fd_dir = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (std::filesystem::directory_iterator it(fd_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(it->path(), link_ec).string();
    if (link_ec || !target.starts_with("socket:[") || target.back() != ']') continue;
    owned.insert(target.substr(8, target.size() - 9));
  }
  for (const std::string& inode : listeners)
    if (!owned.contains(inode)) return false;
  return true;
}

}  // namespace platform
