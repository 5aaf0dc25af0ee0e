#include "platform/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "base/loopback.hpp"
#include "base/thread.hpp"

extern char** environ;  // reads the environment: inherited_environment's table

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
  LinuxChild(pid_t pid, int pidfd, bool own_group) : pid_(pid), pidfd_(pidfd), own_group_(own_group) {}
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
    if (own_group_) ::kill(-pid_, SIGKILL);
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
  bool own_group_;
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

// The umask this process was started with, once keep_created_files_private() has tightened its
// own; -1 until then.
std::atomic<int> g_inherited_umask{-1};

// What the child needs between fork and exec, all of it made before the fork.
struct ChildPlan {
  int report_fd;
  int umask;
  int null_fd;
  std::array<int, 3> streams;
  sigset_t blocked;
  ChildTie tie;
  pid_t parent;
  int max_fd;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// Marks every descriptor from 3 up close-on-exec; where the kernel lacks close_range, one by one.
void cloexec_above_std_fds(int max_fd) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int descriptor_limit() {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit < (1L << 20) ? static_cast<int>(limit) : (1 << 20);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void run_child(const ChildPlan& plan) {
  ::sigprocmask(SIG_SETMASK, &plan.blocked, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  if (plan.umask >= 0) ::umask(static_cast<mode_t>(plan.umask));

  switch (plan.tie) {
    case ChildTie::Hidden:
      ::setpgid(0, 0);
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_from_child(plan.report_fd, ChildStep::Tie, errno);
      // The parent may have ended before the death signal was set.
      if (::getppid() != plan.parent) ::_exit(127);
      break;
    case ChildTie::Detached:
      ::setsid();
      break;
    case ChildTie::Plain:
      break;
  }

  // Each stream is first copied above 2, so that a source among 0 to 2 survives the dup2 of an
  // earlier one; dup2 then clears close-on-exec on the three the child keeps.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = ::fcntl(plan.streams[i] >= 0 ? plan.streams[i] : plan.null_fd, F_DUPFD_CLOEXEC, 3);
    if (moved[i] < 0) {
      report_from_child(plan.report_fd, ChildStep::Setup, errno);
      ::_exit(127);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(moved[i], i) < 0) {
      report_from_child(plan.report_fd, ChildStep::Setup, errno);
      ::_exit(127);
    }
    if (plan.streams[i] == kClosedStream) ::close(i);
  }
  // Nothing of the application's but the three streams reaches the child; the report pipe stays
  // open until the exec succeeds.
  cloexec_above_std_fds(plan.max_fd);
  ::execve(plan.program, plan.argv, plan.envp);
  report_from_child(plan.report_fd, ChildStep::Exec, errno);
  ::_exit(127);
}

// The program as exec will find it: a name without a slash looked up in PATH, like a shell does.
base::Result<std::string, std::error_code> resolve_program(const ChildSpec& request) {
  const std::string program = request.program.string();
  if (!request.search_path || program.find('/') != std::string::npos) return program;
  if (program.empty()) return base::err(errno_code(ENOENT));
  // reads the environment: the program is looked up in the PATH the child inherits, as exec would.
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  int refused = ENOENT;
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      refused = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return base::err(errno_code(refused));
}

}  // namespace

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  // reads the environment: a child inherits it whole, every entry as it is now
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

base::Result<SpawnedPid, std::error_code> spawn_child(const ChildSpec& request) {
  const std::string program = TRY(resolve_program(request));
  std::vector<std::string> args;
  args.push_back(request.program.string());
  args.insert(args.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env = request.environment;
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = c_strings(env);

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return base::err(errno_code(errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(null_fd);
    return base::err(errno_code(e));
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : request.blocked_signals) sigaddset(&blocked, signal);
  const ChildPlan plan{pipe_fds[1], g_inherited_umask.load(), null_fd,  request.streams,
                       blocked,     request.tie,              ::getpid(), descriptor_limit(),
                       program.c_str(), argv.data(),          envp.data()};
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(null_fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return base::err(errno_code(e));
  }
  if (pid == 0) run_child(plan);

  ::close(null_fd);
  ::close(pipe_fds[1]);
  // Also here, so the group exists before any kill of it.
  if (request.tie == ChildTie::Hidden) ::setpgid(pid, pid);

  // Reports until the pipe closes at exec (or at the child's end).
  SpawnedPid spawned{pid, std::nullopt};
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return base::err(*fatal);
  }
  return spawned;
}

base::Result<void, std::error_code> reap_when_ended(int pid, std::string thread_name,
                                                    std::function<void(int wait_status)> on_ended) {
  auto waiter = base::spawn_thread(std::move(thread_name), 0, [pid, on_ended = std::move(on_ended)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (on_ended) on_ended(status);
  });
  if (!waiter) return base::err(waiter.error());
  return {};
}

base::Result<SpawnedChild, std::error_code> spawn_hidden_child(const ChildSpec& request) {
  const SpawnedPid started = TRY(spawn_child(request));
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0));
  SpawnedChild spawned;
  spawned.child = std::make_unique<LinuxChild>(started.pid, pidfd, request.tie == ChildTie::Hidden);
  spawned.not_tied = started.not_tied;
  return spawned;
}

void keep_created_files_private() {
  const mode_t inherited = ::umask(077);
  int expected = -1;
  g_inherited_umask.compare_exchange_strong(expected, static_cast<int>(inherited));
}

std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> strings = args;
  std::vector<char*> argv = c_strings(strings);
  cloexec_above_std_fds(descriptor_limit());
  // The new image starts as this one was started and tightens its umask itself.
  const int inherited = g_inherited_umask.load();
  const mode_t own = inherited >= 0 ? ::umask(static_cast<mode_t>(inherited)) : 0;
  ::execv(program.c_str(), argv.data());
  if (inherited >= 0) ::umask(own);
  return errno_code(errno);
}

base::Result<std::uint16_t, std::error_code> free_loopback_port() {
  auto listener = base::listen_loopback(0, 1);
  if (!listener) return base::err(listener.error());
  // The socket closes on return: the port stays free for the child that is told to take it.
  return base::bound_port(*listener);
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
