#pragma once
// The engine worker: this executable started by the application with "--transcribe-worker". It
// owns the speech engine library, reads request frames on standard input, answers each with one
// response frame on the standard output it claims at start, and logs to standard error as lines
// the supervisor can tell from the library's own output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace vimse {

inline constexpr std::string_view kWorkerLogTarget = "vimse_app_lib::engine_supervisor::worker";

// The engine worker's main loop, entered when argument 1 is exactly "--transcribe-worker"; reads
// its own further arguments and environment; returns the process exit code: 0 when its input
// closes, 1 after an answer it could not write, 2 when it could not start. Its reader thread ends
// the process itself: 0 at the end of input, 1 after a frame it cannot read.
int run_transcribe_worker();

// ---- the start-up choices, on their own for tests

// True when one argument is exactly "--cpu-only".
bool worker_cpu_only(const std::vector<std::string>& args);
// VIMSE_TRANSCRIBE_WORKER_LOG: "off", "error", "warn", "info", "debug" or "trace" in any ASCII
// case; anything else (or nothing) is info. nullopt means off.
std::optional<base::log::Level> worker_log_level(const char* raw);
// KVISL_ENGINE_THREADS: a decimal 32-bit number with an optional sign; above 0 it is the thread
// count, anything else leaves the count to the library (0).
std::uint32_t worker_engine_threads(const char* raw);

// The worker's log lines for one record: each line of the message as 0x01, the level name, a
// tab, the target, a tab, the line and "\n"; a "\r" before a "\n" goes, a final "\n" starts no
// empty line, an empty message gives nothing.
std::string worker_log_lines(base::log::Level level, std::string_view target, std::string_view message);

}  // namespace vimse
