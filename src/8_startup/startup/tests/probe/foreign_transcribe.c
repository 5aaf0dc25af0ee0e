/* A library under the engine library's name, for a folder that is not the program's: loaded in
   the engine library's place, it ends the process before main with a code of its own. */
#include <unistd.h>

__attribute__((constructor)) static void foreign_loaded(void) {
  static const char line[] = "a foreign libtranscribe.so was loaded\n";
  (void)!write(2, line, sizeof line - 1);
  _exit(97);
}
