#pragma once
// Start at sign-in as the settings want it. A packaged installation uses its declared startup task;
// a plain one the framework's autostart facility and the `Run` value named after the product, whose
// command line carries --login-item. A development build leaves the machine alone unless
// KVISL_DEV_AUTOSTART is on.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace vimse {

// A replacement of the whole mechanism, managed as std::shared_ptr<AutostartService> (tests of the
// settings commands record the calls this way).
class AutostartService {
 public:
  virtual ~AutostartService() = default;
  virtual void apply_autostart(shell::App& app, bool enabled) = 0;
};

inline constexpr std::string_view kStartupTaskId = "KvislaStartup";
inline constexpr std::string_view kDevAutostartSwitch = "KVISL_DEV_AUTOSTART";

// The facts apply_autostart goes by; each left empty is this process's own. Managed for tests.
struct AutostartEnv {
  std::optional<std::string> identifier;
  std::optional<std::filesystem::path> executable;
  // Runs at the end of the startup task's thread.
  std::function<void()> task_done;
};

// Failures are logged.
void apply_autostart(shell::App& app, bool enabled);
// The packaged mechanism, one pass; apply_autostart runs it on a thread of its own.
void apply_startup_task(bool enabled);

// "\"<executable>\" --login-item"
std::string autostart_command_line(const std::filesystem::path& executable);

}  // namespace vimse
