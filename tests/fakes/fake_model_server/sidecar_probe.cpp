// An application stand-in for the lifetime test: starts a model server with the program given,
// writes the server's pid on standard output once it is ready, then waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "2_tools/polish/sidecar/sidecar.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto sidecar = kvisl::new_sidecar();
  kvisl::SidecarConfig config;
  config.program = argv[1];
  config.model = "/models/probe.gguf";
  kvisl::start_model_server_thread(sidecar, config);
  if (!kvisl::wait_for_sidecar_ready(*sidecar, std::chrono::seconds(100))) return 3;
  int pid = 0;
  {
    auto s = sidecar->state.lock();
    if (!s->running) return 4;
    pid = s->running->process->pid();
  }
  std::printf("%d\n", pid);
  std::fflush(stdout);
  while (true) ::pause();
}
