// The test build's kvisla: the product's entry (main.cpp's) with the test build's start-up
// installed first (test_build.hpp).
#include "8_startup/startup/entry.hpp"
#include "8_startup/startup/test_desktop/test_build.hpp"

int main(int argc, char** argv) {
  vimse::test_desktop::install_test_build();
  vimse::program_main(argc, argv);
}
