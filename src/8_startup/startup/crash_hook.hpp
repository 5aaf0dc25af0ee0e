#pragma once
// The crash hook: a panic on any thread is logged (thread, place and the message's length, never
// the message) under `vimse_app_lib::kvisl::support`, and then handed to the hook that was there
// before.
#include "base/thread.hpp"

namespace vimse {

// The hook over a previous one. A panic raised while the hook logs on the same thread goes
// straight to the previous hook.
base::PanicHook log_panic(base::PanicHook previous);

// Takes the installed hook out and installs log_panic over it.
void install_crash_hook();

}  // namespace vimse
