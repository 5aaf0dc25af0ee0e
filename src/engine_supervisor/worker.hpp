#pragma once

namespace vimse {

// The engine worker's main loop, entered when argument 1 is exactly "--transcribe-worker"; reads
// its own further arguments and environment; returns the process exit code.
int run_transcribe_worker();

}  // namespace vimse
