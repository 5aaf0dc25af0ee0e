#pragma once
// Hidden child processes tied to this process's lifetime, and the loopback facts a supervisor of
// such a child needs: a free port, and who listens on it.
//
// On Linux a child is forked and executed with the environment given, its standard streams on
// /dev/null, in a process group of its own, and with a death signal (SIGKILL) that the kernel
// sends when the spawning thread ends: the supervisor thread that spawns it lives as long as the
// child it watches, so a crash of the application takes the child with it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "result.hpp"

namespace platform {

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;         // after the program's own name
  std::vector<std::string> environment;  // whole "NAME=value" entries; nothing else is inherited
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

// Fails with the error of the fork, of the child's set-up or of the exec.
base::Result<SpawnedChild, std::error_code> spawn_hidden_child(const ChildSpec& request);

// A port that was free on 127.0.0.1 a moment ago (bound with port 0, read back, closed again).
base::Result<std::uint16_t, std::error_code> free_loopback_port();

// Whether a connection to 127.0.0.1:`port` can only reach `pid`: at least one socket listens
// there, and every one that does is among that process's open descriptors.
bool loopback_listener_owned_by(int pid, std::uint16_t port);

}  // namespace platform
