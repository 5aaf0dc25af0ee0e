#pragma once
// Every child process of the program, and the loopback facts a supervisor of such a child needs:
// a free port, and who listens on it.
//
// One spawn starts them all: the child holds its three standard streams (the descriptors handed on,
// or /dev/null) and nothing else of the application's, whatever was open at the moment and
// whether or not it was marked close-on-exec, with no blocked signal (unless the caller asks for
// some) and SIGPIPE at its default.
// How it is tied to this process is the caller's: a hidden child gets a process group of its own
// and a death signal (SIGKILL) that the kernel sends when the spawning thread ends, so a crash of
// the application takes it with it; a detached one a session of its own, to outlive us.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace platform {

enum class ChildTie {
  // Its own process group, killed with the thread that spawned it.
  Hidden,
  // In this process's group; it ends by itself (when its input closes, say).
  Plain,
  // A session of its own, so it outlives this process and its terminal's signals.
  Detached,
};

// A stream the child starts without: its descriptor is closed (a test of how a program copes).
inline constexpr int kClosedStream = -2;

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;         // after the program's own name
  std::vector<std::string> environment;  // whole "NAME=value" entries; nothing else is inherited
  // The child's standard input, output and error: a descriptor of this process, -1 for /dev/null,
  // or kClosedStream. No other descriptor reaches the child.
  std::array<int, 3> streams{-1, -1, -1};
  // The signals the child starts with blocked; none unless asked (a test of a program that must
  // unblock what it handles).
  std::vector<int> blocked_signals;
  ChildTie tie = ChildTie::Hidden;
  // A program name without a slash is looked up in PATH.
  bool search_path = false;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // Without waiting: whether the child has ended (it is reaped then).
  virtual base::Result<bool, std::error_code> has_ended() = 0;
  // Kills the child and its process group. Does nothing once the child has been reaped, so a pid
  // that the system may have handed on is never signalled.
  virtual void terminate() = 0;
  // Blocks until the child has ended.
  virtual base::Result<void, std::error_code> wait() = 0;
  // Waits at most `timeout`; true once the child has ended.
  virtual bool wait_for(std::chrono::nanoseconds timeout) = 0;
  // Once the child has been reaped: its exit code, or 128 plus the signal that ended it.
  virtual std::optional<int> exit_code() const { return std::nullopt; }
};

struct SpawnedChild {
  std::unique_ptr<ChildProcess> child;
  // Set when the child runs but could not be tied to this process's lifetime.
  std::optional<std::error_code> not_tied;
};

// The one spawn: starts the child and answers its pid (the caller reaps it). Fails with the error
// of the fork, of the child's set-up or of the exec; a child that could not be tied as asked
// (Hidden) runs all the same and says so in `not_tied`.
struct SpawnedPid {
  int pid = -1;
  std::optional<std::error_code> not_tied;
};
base::Result<SpawnedPid, std::error_code> spawn_child(const ChildSpec& request);

// This process's environment as whole entries, for a child that inherits it.
std::vector<std::string> inherited_environment();

// For a child of spawn_child that may outlive the call that started it: a thread of its own,
// named `thread_name`, reaps it whenever it ends and hands its wait status to `on_ended`. Fails
// only when no thread could be started; the child then stays a zombie until this process ends.
base::Result<void, std::error_code> reap_when_ended(int pid, std::string thread_name,
                                                    std::function<void(int wait_status)> on_ended = {});

// spawn_child with a handle that waits for the child and ends it (its group too when it has one).
base::Result<SpawnedChild, std::error_code> spawn_hidden_child(const ChildSpec& request);

// From here on every file and folder this process creates is its user's alone (umask 077);
// children are given back the umask the process was started with.
void keep_created_files_private();

// Replaces this process's image (a restart) with no descriptor of this run left open: a failed
// exec answers its error and leaves every descriptor above 2 close-on-exec.
std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// A port that was free on 127.0.0.1 a moment ago (bound with port 0, read back, closed again).
base::Result<std::uint16_t, std::error_code> free_loopback_port();

// Whether a connection to 127.0.0.1:`port` can only reach `pid`: at least one socket listens
// there, and every one that does is among that process's open descriptors.
bool loopback_listener_owned_by(int pid, std::uint16_t port);

}  // namespace platform
