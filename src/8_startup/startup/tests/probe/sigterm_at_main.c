// Loaded into the real executable by the start-up tests: the first thing the program's main reads
// is VK_LOADER_LAYERS_DISABLE, and this library sends the process a SIGTERM right then, at the
// earliest moment of main that a test can name. The processes the program starts do not load it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static int fired;

__attribute__((constructor)) static void drop_from_children(void) { unsetenv("LD_PRELOAD"); }

char* getenv(const char* name) {
  static char* (*real)(const char*);
  if (real == NULL) real = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
  if (!fired && name != NULL && strcmp(name, "VK_LOADER_LAYERS_DISABLE") == 0) {
    fired = 1;
    raise(SIGTERM);
  }
  return real(name);
}
