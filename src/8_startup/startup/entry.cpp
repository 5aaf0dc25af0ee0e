#include "8_startup/startup/entry.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "8_startup/startup/app.hpp"
#include "8_startup/startup/exit_signals.hpp"
#include "2_tools/engine_supervisor/worker.hpp"
#include "4_product/mcp/server/stdio.hpp"
#include "base/log.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/env/variables.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace vimse {

void apply_graphics_loader_policy() {
  static constexpr const char* kVariable = env::kVulkanLayersDisable.data();
  static constexpr const char* kValue = "~implicit~";
  // Any value counts as present, an empty one too.
  if (env::is_set(env::kVulkanLayersDisable)) return;
  if (env_flag_enabled(env::kKeepVulkanImplicitLayers)) return;
  if (::setenv(kVariable, kValue, 1) != 0) {
    const int e = errno;
    base::fatal_startup(
        fmt::format("failed to set environment variable `\"{}\"` to `\"{}\"`: {}", kVariable, kValue, std::strerror(e)));
  }
}

int select_mode(const std::vector<std::string>& argv, const EntryModes& modes, std::ostream& out, std::ostream& err) {
  // Only argument 1, exactly: the worker's own switches never meet the parser.
  if (argv.size() > 1 && argv[1] == "--transcribe-worker") return modes.transcribe_worker();

  auto parsed = parse_command_line(argv);
  if (!parsed) {
    const cli::Exit& exit = parsed.error();
    std::ostream& stream = exit.stream == cli::Exit::Stream::Stdout ? out : err;
    stream << exit.text;
    stream.flush();
    return exit.code;
  }
  if (parsed->mcp) return modes.mcp_server(parsed->mcp_data);
  modes.app(std::move(*parsed));
  return 0;
}

void program_main(int argc, char** argv) {
  // First of all: a SIGINT or SIGTERM from here on waits for the desktop run's handler (or for the
  // mode that gives them back their default), so it never kills a start half-way.
  hold_exit_signals();
  apply_graphics_loader_policy();

  std::vector<std::string> args(argv, argv + argc);
  EntryModes modes;
  modes.transcribe_worker = [] {
    release_exit_signals();
    return run_transcribe_worker();
  };
  modes.mcp_server = [](std::optional<std::filesystem::path> data) {
    release_exit_signals();
    return kvisl::mcp::serve_mcp_stdio(std::move(data));
  };
  modes.app = [](CliArgs cli) {
    // Records raised while the application is built wait for the logger.
    logging::hold_early_records();
    run_app(std::move(cli));
  };
  const int code = select_mode(args, modes, std::cout, std::cerr);
  std::cout.flush();
  // A mode may leave threads behind; they must not meet the static destructors.
  base::exit_process(code);
}

}  // namespace vimse
