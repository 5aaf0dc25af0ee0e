#pragma once
// A test's command line, run through sh as the one spawn starts every child: what it printed on
// its standard output, and how it ended. Its input is /dev/null, its errors go where the test's
// go (a command line that wants them says `2>&1` or `2>/dev/null`), and no descriptor of the test
// reaches it, so a pipe the test holds open is not held open by the command as well.
//
//   const auto run = platform::testing::run_command("soxi -s " + shell_quoted(path.string()));
//   ASSERT_TRUE(run.ok()) << run.out;
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/child_process.hpp"

namespace platform::testing {

// The text quoted for sh.
inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CommandRun {
  // The exit code, 128 plus the signal that ended it, or -1 when the command did not start.
  int code = -1;
  std::string out;
  bool ok() const { return code == 0; }
};

// Runs `command` (fixed words and quoted paths of the test's own) and waits for its end.
inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  int pipe_fds[2] = {-1, -1};
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  ChildSpec shell_child;
  shell_child.program = "/bin/sh";
  shell_child.args = {"-c", command};
  shell_child.environment = inherited_environment();
  shell_child.streams = {-1, pipe_fds[1], STDERR_FILENO};
  shell_child.tie = ChildTie::Plain;
  auto spawned = spawn_child(shell_child);
  ::close(pipe_fds[1]);
  if (!spawned) {
    ::close(pipe_fds[0]);
    return run;
  }
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer.data(), buffer.size());
    if (n > 0) run.out.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(spawned->pid, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace platform::testing
