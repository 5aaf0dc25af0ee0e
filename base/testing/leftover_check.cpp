// Compiled into every test executable (kv_tests), so that the leftover check of scratch_dir.hpp runs
// also where no test makes a scratch folder of its own: a folder made with mkdtemp, or by a child,
// fails that run as anywhere else.
#include "scratch_dir.hpp"
