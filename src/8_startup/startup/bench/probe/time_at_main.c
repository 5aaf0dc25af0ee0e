// Preloaded by tests/e2e/bench_start.py into the program it times: when the program's main is
// about to run (every library loaded, relocated and initialised), it writes the monotonic clock in
// nanoseconds to standard output and ends the process, so the time from exec to main is measured
// without anything main does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

typedef int (*main_fn)(int, char**, char**);
typedef int (*start_fn)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);

static int at_main(int argc, char** argv, char** envp) {
  (void)argc;
  (void)argv;
  (void)envp;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  const int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  (void)!write(1, line, (size_t)n);
  _exit(0);
}

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  (void)main;
  start_fn real = (start_fn)dlsym(RTLD_NEXT, "__libc_start_main");
  return real(at_main, argc, argv, init, fini, rtld_fini, stack_end);
}
