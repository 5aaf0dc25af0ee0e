#pragma once
// This process's own command line, as the kernel holds it.
#include <string>
#include <vector>

namespace base {

// The arguments from /proc/self/cmdline, the program's name first; empty when it cannot be read.
std::vector<std::string> process_arguments();

}  // namespace base
