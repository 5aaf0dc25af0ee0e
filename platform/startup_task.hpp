#pragma once
// A packaged program's startup task: the start at sign-in that the package declares, which the
// user or a policy may switch off, and which the program may only ask to switch on. Got by its id
// from the package; a plain program has none. On this system no package exists, so the default
// source has no task; tests put tasks in place, in any state, and make the calls fail.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/service_slot.hpp"

namespace platform {

// The system's numbering.
enum class StartupTaskState : std::uint8_t {
  Disabled = 0,
  DisabledByUser = 1,
  Enabled = 2,
  DisabledByPolicy = 3,
  EnabledByPolicy = 4,
};

class StartupTask {
 public:
  virtual ~StartupTask() = default;
  virtual base::Result<StartupTaskState, std::string> state() const = 0;
  // Asks to switch the task on; the state it ends in is the system's (and the user's) choice.
  virtual base::Result<StartupTaskState, std::string> request_enable() = 0;
  virtual base::Result<void, std::string> disable() = 0;
};

class StartupTasks {
 public:
  virtual ~StartupTasks() = default;
  // Waits for the lookup to complete.
  virtual base::Result<std::shared_ptr<StartupTask>, std::string> get(std::string_view task_id) = 0;
};

// A plain program: every lookup fails as the system's does without a package.
class NoStartupTasks final : public StartupTasks {
 public:
  base::Result<std::shared_ptr<StartupTask>, std::string> get(std::string_view task_id) override;
};

// Tasks held in memory. A request to enable moves Disabled to Enabled and leaves the other states;
// every call is recorded, and any call can be made to fail.
class MemoryStartupTasks final : public StartupTasks {
 public:
  enum class Op : std::uint8_t { Get, State, RequestEnable, Disable };

  base::Result<std::shared_ptr<StartupTask>, std::string> get(std::string_view task_id) override;

  void put(std::string task_id, StartupTaskState state);
  StartupTaskState state_of(std::string_view task_id) const;
  void fail(Op op, std::string error);
  // "get <id>", "state <id>", "request_enable <id>", "disable <id>", in call order.
  std::vector<std::string> calls() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_ = make_shared();
  static std::shared_ptr<Shared> make_shared();
};

// The source in use; never null (no tasks by default).
std::shared_ptr<StartupTasks> startup_tasks();
std::shared_ptr<StartupTasks> install_startup_tasks(std::shared_ptr<StartupTasks> tasks);

using ScopedStartupTasks = ScopedService<StartupTasks, install_startup_tasks>;

}  // namespace platform
