#include "5_desktop/tray/autostart.hpp"

#include <fmt/format.h>

#include "shell/application.hpp"
#include "1_ground/context/config.hpp"
#include "1_ground/env/env_flags.hpp"
#include "1_ground/env/portable.hpp"
#include "base/log.hpp"
#include "platform/registry.hpp"
#include "shell/services.hpp"
#include "platform/startup_task.hpp"
#include "base/thread.hpp"
#include "5_desktop/tray/build_settings.hpp"
#include "5_desktop/tray/tray_menu.hpp"

namespace vimse {

namespace {

constexpr std::string_view kAutostartLogTarget = "vimse_app_lib::autostart";

base::Result<void, std::string> write_run_value(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return base::err(std::string("the executable's path is not available"));
  // Opened for setting values only; the key closes when it goes out of scope.
  auto key = platform::registry()->open_key(platform::RootKey::CurrentUser, shell::kRunKey);
  if (!key) return base::err(std::string(platform::registry_error_text(key.error())));
  auto set = (*key)->set_value(context::kProductName, platform::RegistryValue::sz(autostart_command_line(*executable)));
  if (!set) return base::err(std::string(platform::registry_error_text(set.error())));
  return {};
}

base::Result<void, std::string> apply_task(bool enabled) {
  auto task = TRY(platform::startup_tasks()->get(kStartupTaskId));
  const platform::StartupTaskState state = TRY(task->state());
  using S = platform::StartupTaskState;
  if (enabled && state == S::Disabled) {
    (void)TRY(task->request_enable());
  } else if (!enabled && state == S::Enabled) {
    TRY_VOID(task->disable());
  }
  // A task the user or a policy switched off is never switched on here, nor one a policy enabled off.
  return {};
}

}  // namespace

std::string autostart_command_line(const std::filesystem::path& executable) {
  return fmt::format("\"{}\" --login-item", executable.string());
}

void apply_startup_task(bool enabled) {
  if (auto applied = apply_task(enabled); !applied)
    base::log::warn(kAutostartLogTarget, "Failed to apply the MSIX startup task (enabled={}): {}", enabled, applied.error());
}

void apply_autostart(shell::App& app, bool enabled) {
  if (auto service = shell::service<AutostartService>(app)) return service->apply_autostart(app, enabled);
  const auto env = app.try_state<AutostartEnv>();
  const std::string identifier =
      env && env->identifier ? *env->identifier : std::string(tray::build_app_identifier());

  if (identifier == tray::kDevAppIdentifier && !env_flag_enabled(kDevAutostartSwitch)) return;

  if (tray::has_package_identity()) {
    std::function<void()> done = env ? env->task_done : nullptr;
    auto thread = base::spawn_thread("autostart-task", 0, [enabled, done = std::move(done)] {
      apply_startup_task(enabled);
      if (done) done();
    });
    if (thread)
      thread->detach();
    else
      base::log::warn(kAutostartLogTarget, "Failed to apply the MSIX startup task (enabled={}): {}", enabled,
                      thread.error().message());
    return;
  }

  if (auto facility = shell::service<shell::Autostart>(app)) {
    auto on = facility->is_enabled();
    if (!(on && !*on && !enabled)) {
      auto applied = enabled ? facility->enable() : facility->disable();
      if (!applied)
        base::log::warn(kAutostartLogTarget, "Failed to apply autostart setting (enabled={}): {}", enabled, applied.error());
    }
  } else if (!enabled) {
    return;
  }
  if (!enabled) return;

  const auto executable = env && env->executable ? env->executable : current_exe_path();
  if (auto written = write_run_value(executable); !written)
    base::log::warn(kAutostartLogTarget, "Failed to quote the autostart path: {}", written.error());
}

}  // namespace vimse
