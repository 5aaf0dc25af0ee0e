/*
 * Chains panic logging in front of the installed hook, which the returned closure owns and calls
 * last.
 */
#include "8_startup/startup/crash_hook.hpp"

#include "base/log.hpp"

namespace vimse {

base::PanicHook log_panic(base::PanicHook previous) {
  return [previous = std::move(previous)](const base::PanicInfo& info) {
    // Per thread, so one thread's logging never suppresses the log line of a panic on another.
    thread_local bool running = false;
    if (!running) {
      running = true;
      base::log::error("vimse_app_lib::kvisl::support", "{}", base::panic_log_line(info));
      running = false;
    }
    if (previous) previous(info);
  };
}

void install_crash_hook() {
  base::PanicHook previous = base::set_panic_hook(nullptr);
  base::set_panic_hook(log_panic(std::move(previous)));
}

}  // namespace vimse
