#pragma once
#include "startup/cli.hpp"

namespace vimse {

// Builds and runs the desktop application (or the one-shot tool the command line asks for);
// ends the process when the application ends.
[[noreturn]] void run_app(CliArgs cli);

}  // namespace vimse
