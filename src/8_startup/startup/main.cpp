/*
 * Passes the process arguments to `program_main`, which never returns here.
 */
#include "8_startup/startup/entry.hpp"

int main(int argc, char** argv) { vimse::program_main(argc, argv); }
