/*
 * Prints one fixed line and exits with success, ignoring its arguments.
 */
#include <cstdio>

int main(int argc, char** argv) {
  std::puts("kvisla");
  return 0;
}
