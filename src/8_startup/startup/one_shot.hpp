#pragma once
// The one-shot tools: a single tool run from the command line, after which the process ends.
// Results go to standard output; progress notes and errors to standard error, every error line
// beginning with "error: ". Exit codes: 0 done, 1 a failure while working, 2 bad input.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "8_startup/startup/cli.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "3_managers/model/model_info.hpp"
#include "base/result.hpp"

namespace vimse {

// The tools' two streams. Every text is written and flushed at once; a failure panics with
// "failed printing to stdout: …" (or stderr), which the tool thread turns into exit code 1.
class ToolOutput {
 public:
  ToolOutput(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  void out(std::string_view text);
  void err(std::string_view text);
  // "error: " + text + a line feed, on standard error.
  void error_line(std::string_view text);
  // For the last words after a panic: standard error without a second panic, then both flushed.
  void err_quietly(std::string_view text);
  void flush_quietly();

 private:
  std::FILE* out_;
  std::FILE* err_;
};

// What the tools use of the rest of the program. An empty member is a service not built yet: the
// tool that needs it answers with an error line and exit code 1.
struct OneShotServices {
  std::function<base::Result<std::vector<DeviceInfo>, std::string>()> list_compute_devices;
  std::function<std::vector<model::ModelInfo>()> list_model_infos;
  // Everything after the listings: the dictionary and punctuation-partner switches, the piece
  // collection, the speed test, the meeting tools and the WAV transcription; the exit code.
  std::function<int(const CliArgs&, ToolOutput&)> run_tool_steps;
  // Unloads the transcription manager's model when there is one.
  std::function<void()> unload_model;
};

// "engine_binding compute devices:" and one indented line per device, or the note that there are
// none; every line ends with a line feed.
std::string format_device_list(const std::vector<DeviceInfo>& devices);
// "Available models (✓ = installed):" and one line per model with the ids padded to the longest,
// or "No models available."; every line ends with a line feed.
std::string format_model_list(const std::vector<model::ModelInfo>& models);
// The list as pretty-printed JSON (two-space indentation), with no line feed at the end.
base::Result<std::string, std::string> model_list_json(const std::vector<model::ModelInfo>& models);

// The dispatcher: the exit code of the tool the command line asks for.
int run_one_shot_tool(const CliArgs& cli, const OneShotServices& services, ToolOutput& output);

// The dispatcher under a panic guard, then the model unloaded and the streams flushed; the code
// the process ends with.
int run_one_shot_guarded(const CliArgs& cli, const OneShotServices& services, ToolOutput& output);

// The tool thread's body: ends the process with run_one_shot_guarded's code.
[[noreturn]] void run_headless_cli(CliArgs cli, OneShotServices services);

}  // namespace vimse
