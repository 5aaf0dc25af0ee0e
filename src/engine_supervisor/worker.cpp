#include "engine_supervisor/worker.hpp"

#include <cstdio>

namespace vimse {

// The engine worker is not in this program yet: say so and fail.
int run_transcribe_worker() {
  std::fputs("kvisla: the transcribe worker mode is not built yet\n", stderr);
  return 1;
}

}  // namespace vimse
