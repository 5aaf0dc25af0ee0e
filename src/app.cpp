#include "app.hpp"

#include <cstdio>
#include <cstdlib>

namespace vimse {

// The application build is not in this program yet: say so rather than pretend to start.
void run_app(CliArgs) {
  std::fputs("kvisla: the desktop application is not built yet\n", stderr);
  std::exit(1);
}

}  // namespace vimse
