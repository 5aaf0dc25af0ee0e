#pragma once
// The process entry: one executable serves the desktop application, the engine worker, the MCP
// server and the one-shot tools; the entry picks the mode before anything else exists.
#include <filesystem>
#include <functional>
#include <optional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/env/env_flags.hpp"
#include "8_startup/startup/cli.hpp"

namespace vimse {

// Sets VK_LOADER_LAYERS_DISABLE to "~implicit~" when it is absent and
// VIMSE_KEEP_VULKAN_IMPLICIT_LAYERS is off, so no implicit graphics layer loads in this process or
// any child. Must run before any thread exists; a refused change ends the process.
void apply_graphics_loader_policy();

// The modes the entry hands over to.
struct EntryModes {
  std::function<int()> transcribe_worker;
  std::function<int(std::optional<std::filesystem::path>)> mcp_server;
  // Does not return in the real program; a test's stand-in may.
  std::function<void(CliArgs)> app;
};

// Steps after the graphics policy: the worker check on argument 1 only, the parse (help to out
// with 0, errors to err with 2), MCP mode, then the application. Returns the exit code; after
// `app` returns (only a test's stand-in does) the code is 0.
int select_mode(const std::vector<std::string>& argv, const EntryModes& modes, std::ostream& out, std::ostream& err);

// The real entry; ends the process.
[[noreturn]] void program_main(int argc, char** argv);

}  // namespace vimse
